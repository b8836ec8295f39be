// Partition tables: hand-made sectors for the table rules and the damage a
// reader must survive, tables that sfdisk lays out checked against mmls, and
// mounting through the file system opener.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "ByteSpan.h"
#include "ExternalTool.h"
#include "FileSystemOpener.h"
#include "LocalImageSource.h"
#include "MemorySource.h"
#include "PartitionTableParser.h"
#include "PartitionVolume.h"
#include "PartitionedImage.h"
#include "ProblemRangeSource.h"
#include "TempDir.h"

using namespace orvane;
using orvane::testing::ProblemRangeSource;
using orvane::testing::TempDir;

namespace {

// Tests the partition table reader: PartitionTableParser's type mapping and CRC, and
// PartitionVolume's listing, mounting and file system choice. DiskBytes builds a disk in memory
// one 512-byte sector at a time, writing MBR entries, EBRs and GPT headers with correct CRCs.
// listPartitions hands a disk to a fresh PartitionVolume and collects the records, the reported
// problems and whether the table was read completely. Damage is made in two ways: by editing built
// bytes and resealing the header CRC, or by wrapping the source in ProblemRangeSource so that a
// byte range reads as Unreadable. Further cases compare tables written by sfdisk against mmls, and
// check which reader ChooseFileSystem picks from a partition's bytes and its type code.
constexpr size_t kSector = 512;

// The first field of a type GUID; the other fields are those of the published GUIDs.
constexpr uint32_t kBasicData = 0xEBD0A0A2, kLinuxData = 0x0FC63DAF, kEfiSystem = 0xC12A7328, kUnknown = 0x12345678;

struct GptEntry {
    uint32_t typeFirstField;          // 0: an unused entry (all-zero GUID)
    // first and last are inclusive LBAs, so an entry from 61 to 70 gives sectorCount 10.
    uint64_t first, last;
};
// By default the header is at LBA 1 and a 128-entry array of 128-byte entries is at LBA 2. That
// array is 128 * 128 = 16384 bytes and fills LBAs 2 through 33, so partitions must start at 34 or
// later.
struct GptShape {
    uint64_t headerLba = 1;
    uint64_t arrayLba = 2;
    uint32_t count = 128;
    uint32_t entrySize = 128;
};

// A disk built sector by sector in memory.
class DiskBytes {
public:
    // The disk starts zero-filled, so any sector left unwritten reads as zeros; the blank disk and
    // unused GPT entries rely on this.
    explicit DiskBytes(size_t sectors) : bytes_(sectors * kSector, 0) {}

    // lba must be below the sector count given to the constructor, since the span is formed
    // without checking.
    MutableByteSpan sector(uint64_t lba) { return MutableByteSpan(bytes_.data() + lba * kSector, kSector); }

    // Writes one of slots 0..3 of the 16-byte entries at 0x1BE of sector lba: type at +4, first
    // LBA at +8, sector count at +12. It also stamps the 0xAA55 signature at 510. The same layout
    // serves for the MBR at LBA 0 and for each EBR.
    void mbrEntry(uint64_t lba, size_t slot, uint8_t type, uint32_t first, uint32_t count)
    {
        MutableByteSpan s = sector(lba);
        const size_t at = 0x1BE + slot * 16;
        s.setU8(at + 4, type);
        s.setU32le(at + 8, first);
        s.setU32le(at + 12, count);
        s.setU16le(510, 0xAA55);
    }

    // The header at shape.headerLba and its array, both with correct CRCs.
    void gpt(const std::vector<GptEntry>& entries, const GptShape& shape = {})
    {
        // The array is count * entrySize bytes; the shape {1, 40, 16, 256} gives 4096 bytes, eight
        // sectors starting at LBA 40.
        const size_t arrayBytes = size_t(shape.count) * shape.entrySize;
        std::vector<uint8_t> array(arrayBytes, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            MutableByteSpan entry(array.data() + i * shape.entrySize, shape.entrySize);
            // An entry of type 0 keeps an all-zero GUID but still gets its LBAs written, so the
            // reader must recognise it as unused from the GUID alone.
            if (entries[i].typeFirstField != 0) {
                entry.setU32le(0, entries[i].typeFirstField);
                entry.setU32le(4, 0x11D2F81F);   // the rest of the GUID, not looked at
                entry.setU8(16, uint8_t(i + 1)); // a unique partition GUID
            }
            entry.setU64le(32, entries[i].first);
            entry.setU64le(40, entries[i].last);
        }
        // The caller must keep arrayLba * 512 + arrayBytes within the disk, because the array is
        // copied raw across as many sectors as it needs.
        std::copy(array.begin(), array.end(), bytes_.begin() + long(shape.arrayLba * kSector));
        MutableByteSpan h = sector(shape.headerLba);
        std::memcpy(h.data(), "EFI PART", 8);
        h.setU32le(8, 0x00010000);
        h.setU32le(12, 92);
        h.setU64le(24, shape.headerLba);
        // The alternate header LBA is set to the disk's last sector. This is where
        // DamagedPrimaryGptHeaderGivesWayToTheBackup puts the backup header: LBA 199 of a
        // 200-sector disk.
        h.setU64le(32, bytes_.size() / kSector - 1);
        h.setU64le(72, shape.arrayLba);
        h.setU32le(80, shape.count);
        h.setU32le(84, shape.entrySize);
        // The array CRC covers all count * entrySize bytes, unused entries included. It has to be
        // written before sealGptHeader, because the header CRC covers this field.
        h.setU32le(88, PartitionTableParser::Crc32(ByteSpan(array.data(), array.size())));
        sealGptHeader(shape.headerLba);
    }
    // The header CRC is taken over the first 92 bytes with its own field at 16 counted as zero, so
    // the field is cleared first. Any later edit to those bytes needs another call to this method;
    // otherwise the header reads as damaged.
    void sealGptHeader(uint64_t lba)
    {
        MutableByteSpan h = sector(lba);
        h.setU32le(16, 0);
        h.setU32le(16, PartitionTableParser::Crc32(ByteSpan(h.data(), 92)));
    }
    // Writes one entry of type 0xEE from LBA 1 to the disk's last sector, which sends the reader
    // on to the GPT instead of listing MBR entries.
    void protectiveMbr() { mbrEntry(0, 0, 0xEE, 1, uint32_t(bytes_.size() / kSector - 1)); }

    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Holds one listing; complete is false when some part of the table could not be read.
struct Listing {
    std::vector<PartitionRecord> records;
    std::vector<std::string> problems;
    bool complete = true;
};

// Runs one listing on a fresh volume, and on every call checks that the count readPartitions
// returns equals the number of records it appended.
Listing listPartitions(const ByteSource& disk)
{
    PartitionVolume volume(disk);
    Listing listing;
    const int count = volume.readPartitions(listing.records);
    EXPECT_EQ(count, int(listing.records.size()));
    listing.problems = volume.problems();
    listing.complete = volume.tableComplete();
    return listing;
}

// Wraps the built bytes for one listing; the MemorySource exists only for the duration of this
// call.
Listing listPartitions(DiskBytes& disk)
{
    const MemorySource source(disk.bytes());
    return listPartitions(source);
}

// True if any problem text contains part, so tests can match a fragment instead of a full message.
bool mentions(const std::vector<std::string>& problems, const std::string& part)
{
    return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; });
}

// Joins the problems one per line, for use in failure messages.
std::string allOf(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& p : problems)
        text += p + "\n";
    return text;
}

} // namespace

TEST(PartitionTableParser, MapsTypeGuidsByTheirFirstField)
{
    // Several different first fields can map to one code: 0xEBD0A0A2, 0xE3C9E316 and 0x1EBD0A00
    // all give 235. Unknown and all-zero fields give 0.
    const std::map<uint32_t, uint16_t> cases = {
        {0x0FC63DAF, 131}, {0xC12A7328, 239}, {0x48465300, 175}, {0x7C3457EF, 171}, {0xEBD0A0A2, 235},
        {0xE3C9E316, 235}, {0xE6D6D379, 142}, {0x12345678, 0},   {0x00000000, 0},   {0x1EBD0A00, 235},   // the text is searched for, anywhere
    };
    for (const auto& [field, code] : cases) {
        uint8_t guid[16] = {};
        MutableByteSpan(guid, 16).setU32le(0, field);
        EXPECT_EQ(PartitionTableParser::GptTypeCode(ByteSpan(guid, 16)), code) << std::hex << field;
    }
}

TEST(PartitionTableParser, NamesTheTypesItKnows)
{
    const std::map<uint16_t, const char*> named = {
        {7, "Microsoft Basic Data"}, {131, "Linux"}, {235, "Microsoft Basic Data"}, {238, "EFI System partition"},
        {142, "Linux LVM"}, {256, "LVM logical volume"}};
    // Every code that has a name must return true and set that name.
    for (const auto& [code, name] : named) {
        std::string text;
        ASSERT_TRUE(PartitionVolume::typeName(code, text)) << code;
        EXPECT_EQ(text, name);
    }
    // An unknown code returns false and leaves text as it was, so a caller can preload a fallback.
    // 239, 175 and 171 are codes that GptTypeCode produces but that have no name here.
    for (uint16_t code : {0, 239, 175, 171, 12}) {
        std::string text = "left";
        EXPECT_FALSE(PartitionVolume::typeName(code, text)) << code;
        EXPECT_EQ(text, "left");
    }
}

TEST(PartitionTableParser, Crc32IsTheOneGptUses)
{
    // "123456789" is the standard check input for CRC-32, and 0xCBF43926 is the reflected CRC-32
    // result for it.
    const char text[] = "123456789";
    EXPECT_EQ(PartitionTableParser::Crc32(ByteSpan(text, 9)), 0xCBF43926u);
}

TEST(PartitionVolume, MbrEntriesArePackedInSlotOrder)
{
    // Only slot 2 is filled, yet it comes out as record 0: records are packed together, not
    // indexed by slot.
    DiskBytes onlySlot2(64);
    onlySlot2.mbrEntry(0, 2, 7, 2048, 4096);
    Listing listing = listPartitions(onlySlot2);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].typeCode, 7);
    EXPECT_EQ(listing.records[0].firstLba, 2048u);
    EXPECT_EQ(listing.records[0].sizeOrLastLba, 4096u);
    EXPECT_FALSE(listing.records[0].holdsLastLba);
    // For MBR records sizeOrLastLba holds a count (holdsLastLba is false), so sectorCount returns
    // that count unchanged.
    EXPECT_EQ(listing.records[0].sectorCount(), 4096u);

    DiskBytes two(64);
    two.mbrEntry(0, 1, 7, 2048, 100);
    two.mbrEntry(0, 3, 0x83, 4096, 200);
    // With a count of 0 this slot is dropped, leaving slot 1 and then slot 3, in slot order,
    // whatever order they were written in.
    two.mbrEntry(0, 2, 0x83, 9999, 0);   // sector count 0: not used
    listing = listPartitions(two);
    ASSERT_EQ(listing.records.size(), 2u);
    EXPECT_EQ(listing.records[0].typeCode, 7);
    // MBR type 0x83 comes back as 131, its decimal value.
    EXPECT_EQ(listing.records[1].typeCode, 131);
    EXPECT_EQ(listing.records[1].firstLba, 4096u);
}

TEST(PartitionVolume, ProtectiveMbrLeadsToTheGptEntries)
{
    DiskBytes disk(128);
    disk.protectiveMbr();
    // On a 128-sector disk the default array ends at LBA 33, so entries from 34 fit. The kUnknown
    // entry is left out of the records without adding a problem, and the EFI entry after it is
    // still listed.
    disk.gpt({{kBasicData, 34, 40}, {kLinuxData, 41, 50}, {kUnknown, 51, 60}, {kEfiSystem, 61, 70}});
    const Listing listing = listPartitions(disk);
    ASSERT_EQ(listing.records.size(), 3u) << allOf(listing.problems);
    EXPECT_EQ(listing.records[0].typeCode, 235);
    EXPECT_EQ(listing.records[1].typeCode, 131);
    EXPECT_EQ(listing.records[2].typeCode, 239);
    EXPECT_EQ(listing.records[2].firstLba, 61u);
    // GPT records hold the inclusive last LBA, so sectorCount is 70 - 61 + 1 = 10.
    EXPECT_EQ(listing.records[2].sizeOrLastLba, 70u);
    EXPECT_TRUE(listing.records[2].holdsLastLba);
    EXPECT_EQ(listing.records[2].sectorCount(), 10u);
    EXPECT_TRUE(listing.problems.empty()) << allOf(listing.problems);
}

// Entries are taken from wherever the header puts the array, past the first
// four, over unused entries, and past an entry that cannot be a partition.
TEST(PartitionVolume, GptListsEveryUsedEntryOfTheArrayTheHeaderNames)
{
    struct Case {
        const char* name;
        std::vector<GptEntry> entries;
        GptShape shape;
        std::vector<uint64_t> firstLbas;      // of the records expected
        const char* problem;                  // a problem expected, or nullptr
    };
    // An entry with first LBA 0, or with last below first, drops only that entry and adds a
    // problem naming its index; the entries after it are still listed. The shape {1, 40, 16, 256}
    // puts the array at LBA 40, where it runs through LBA 47, well short of the partitions at 300.
    const std::vector<Case> cases = {
        {"six entries", {{kBasicData, 300, 309}, {kLinuxData, 310, 319}, {kLinuxData, 320, 329}, {kBasicData, 330, 339},
                         {kLinuxData, 340, 349}, {kEfiSystem, 350, 359}},
         {}, {300, 310, 320, 330, 340, 350}, nullptr},
        {"an unused entry between used ones", {{kBasicData, 300, 309}, {0, 0, 0}, {kLinuxData, 310, 319}}, {}, {300, 310}, nullptr},
        {"first LBA 0 in the middle", {{kBasicData, 300, 309}, {kLinuxData, 0, 20}, {kLinuxData, 310, 319}}, {}, {300, 310},
         "GPT entry 1"},
        {"ends before it starts", {{kBasicData, 309, 300}, {kLinuxData, 310, 319}}, {}, {310}, "GPT entry 0"},
        {"array at LBA 40, entries of 256 bytes", {{kLinuxData, 300, 309}, {kBasicData, 310, 319}},
         {1, 40, 16, 256}, {300, 310}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 400 sectors, so the partitions between 300 and 359 lie inside the disk.
        DiskBytes disk(400);
        disk.protectiveMbr();
        disk.gpt(c.entries, c.shape);
        const Listing listing = listPartitions(disk);
        std::vector<uint64_t> firsts;
        for (const auto& r : listing.records)
            firsts.push_back(r.firstLba);
        EXPECT_EQ(firsts, c.firstLbas) << allOf(listing.problems);
        if (c.problem)
            EXPECT_TRUE(mentions(listing.problems, c.problem)) << allOf(listing.problems);
        else
            EXPECT_TRUE(listing.problems.empty()) << allOf(listing.problems);
    }
}

TEST(PartitionVolume, GptHeaderThatAsksForTooMuchListsNothing)
{
    struct Case {
        const char* name;
        size_t field;
        uint64_t value;
        bool wide;
        const char* problem;
    };
    // Each case changes one header field after the array CRC was written, then reseals the header.
    // The reader can therefore reject only the field's value, not a CRC mismatch. UINT64_MAX - 2
    // wraps when the array size is added to it, and is reported as past the disk's end.
    const Case cases[] = {
        {"entry count", 80, 5000000, false, "entry count 5000000"},
        {"entry size not a multiple of 128", 84, 200, false, "entry size 200"},
        {"entry size of 1 MiB", 84, 1 << 20, false, "entry size 1048576"},
        {"entry size 0", 84, 0, false, "entry size 0"},
        {"array past the disk's end", 72, 1000000, true, "past the end of the disk"},
        {"array at LBA 0", 72, 0, true, "LBA 0"},
        {"array whose end wraps", 72, UINT64_MAX - 2, true, "past the end of the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBytes disk(200);
        disk.protectiveMbr();
        disk.gpt({{kLinuxData, 100, 120}}, {1, 2, 128, 128});
        // The same damage in the backup header would hand it the listing: there is none.
        MutableByteSpan header = disk.sector(1);
        // wide selects a 64-bit write for the array LBA at 72, and a 32-bit write for the entry
        // count at 80 and the entry size at 84.
        c.wide ? header.setU64le(c.field, c.value) : header.setU32le(c.field, uint32_t(c.value));
        disk.sealGptHeader(1);
        const Listing listing = listPartitions(disk);
        EXPECT_TRUE(listing.records.empty());
        EXPECT_TRUE(mentions(listing.problems, c.problem)) << allOf(listing.problems);
    }
}

TEST(PartitionVolume, DamagedPrimaryGptHeaderGivesWayToTheBackup)
{
    DiskBytes disk(200);
    disk.protectiveMbr();
    // First the backup header is written at LBA 199, with its array at 150 holding a Linux entry
    // at 100. Then the primary is written at LBA 1 with a different entry at 40, so the listed
    // first LBA shows which header was used.
    disk.gpt({{kLinuxData, 100, 120}}, {199, 150, 128, 128});   // the backup copy at the last LBA
    disk.gpt({{kBasicData, 40, 50}}, {1, 2, 128, 128});
    disk.sector(1).setU32le(80, 64);                              // a change the header's CRC does not cover

    // The primary is rejected, the one record comes from the backup, and a problem names the
    // backup's LBA.
    Listing listing = listPartitions(disk);
    ASSERT_EQ(listing.records.size(), 1u) << allOf(listing.problems);
    EXPECT_EQ(listing.records[0].firstLba, 100u);
    EXPECT_TRUE(mentions(listing.problems, "backup header at LBA 199")) << allOf(listing.problems);

    std::memset(disk.sector(1).data(), 0, kSector);               // no primary header at all
    listing = listPartitions(disk);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].firstLba, 100u);
}

TEST(PartitionVolume, FollowsTheExtendedPartitionsChainOfLogicalPartitions)
{
    // Extended partition at 100; EBRs at 100, 200 and 300; each logical
    // partition starts 10 sectors after its EBR.
    DiskBytes disk(400);
    // The primaries are: type 7 at 20, an extended partition (0x0F) at 100 covering 290 sectors up
    // to LBA 389, and a Linux partition at 390 just after it.
    disk.mbrEntry(0, 0, 7, 20, 50);
    disk.mbrEntry(0, 1, 0x0F, 100, 290);
    disk.mbrEntry(0, 2, 0x83, 390, 5);
    const uint64_t ebrs[] = {100, 200, 300};
    for (size_t i = 0; i < 3; ++i) {
        // Each EBR's slot 0 start is relative to that EBR, so 100 + 10 = 110. Its slot 1 link is
        // relative to the extended partition's start, so 200 - 100 = 100 leads to the EBR at LBA
        // 200.
        disk.mbrEntry(ebrs[i], 0, i == 1 ? 7 : 0x83, 10, 50);
        if (i + 1 < 3)
            disk.mbrEntry(ebrs[i], 1, 0x05, uint32_t(ebrs[i + 1] - 100), 80);
    }
    Listing listing = listPartitions(disk);
    ASSERT_EQ(listing.records.size(), 5u) << allOf(listing.problems);
    // The logical partitions follow all the primaries, even though the extended entry sits in slot
    // 1, ahead of the Linux primary in slot 2.
    const uint64_t firsts[] = {20, 390, 110, 210, 310};   // primaries in slot order, then the chain
    const PartitionScheme schemes[] = {PartitionScheme::Mbr, PartitionScheme::Mbr, PartitionScheme::MbrLogical,
                                       PartitionScheme::MbrLogical, PartitionScheme::MbrLogical};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(listing.records[i].firstLba, firsts[i]) << i;
        EXPECT_EQ(listing.records[i].scheme, schemes[i]) << i;
    }
    // records[3] is the logical partition at 210, taken from the middle EBR, whose entry was given
    // type 7.
    EXPECT_EQ(listing.records[3].typeCode, 7);
    EXPECT_TRUE(listing.problems.empty()) << allOf(listing.problems);

    // The last EBR links back to the first: the chain ends, what it listed stays.
    disk.mbrEntry(300, 1, 0x05, 0, 80);
    // A link of 0 from the extended start points back at LBA 100, the first EBR. The loop is
    // reported, and the five records already found are kept.
    listing = listPartitions(disk);
    EXPECT_EQ(listing.records.size(), 5u);
    EXPECT_TRUE(mentions(listing.problems, "loops back to LBA 100")) << allOf(listing.problems);

    // An EBR whose sector cannot be read ends the chain, and the listing is incomplete.
    const MemorySource whole(disk.bytes());
    // The whole sector at LBA 200, which is the second EBR, reads as Unreadable.
    const ProblemRangeSource failing(whole, 200 * kSector, 201 * kSector, ReadProblem::Unreadable, true);
    listing = listPartitions(failing);
    // What remains is the two primaries and the logical partition from the EBR at 100.
    EXPECT_EQ(listing.records.size(), 3u);
    EXPECT_FALSE(listing.complete);
    EXPECT_TRUE(mentions(listing.problems, "LBA 200 cannot be read")) << allOf(listing.problems);
}

TEST(PartitionVolume, LongChainsAreCutAtTheRecordLimit)
{
    // 200 EBRs, one sector apart, each with a one-sector logical partition.
    DiskBytes disk(2 + 2 * 200 + 10);
    // The extended partition starts at LBA 2. EBR i sits at 2 + 2i, with its logical partition one
    // sector after it, and its link 2(i + 1) is relative to LBA 2, so it reaches the next EBR.
    disk.mbrEntry(0, 0, 0x05, 2, 2 * 200);
    for (uint32_t i = 0; i < 200; ++i) {
        disk.mbrEntry(2 + 2 * i, 0, 0x83, 1, 1);
        if (i + 1 < 200)
            disk.mbrEntry(2 + 2 * i, 1, 0x05, 2 * (i + 1), 2);
    }
    const Listing listing = listPartitions(disk);
    // The chain would give 200 records; the listing stops at kMaxRecords, and the problem reports
    // more than 128 partitions.
    EXPECT_EQ(listing.records.size(), PartitionVolume::kMaxRecords);
    EXPECT_TRUE(mentions(listing.problems, "more than 128 partitions")) << allOf(listing.problems);
}

TEST(PartitionVolume, TableThatCannotBeReadListsNothing)
{
    DiskBytes disk(64);
    disk.mbrEntry(0, 0, 7, 2, 10);
    // The MBR's bytes are in the buffer, but the read said they are not the disk's.
    const MemorySource whole(disk.bytes());
    // Only byte 0 is marked Unreadable, yet the whole MBR read fails, so nothing from sector 0 is
    // used even though its bytes were in the buffer.
    const ProblemRangeSource failing(whole, 0, 1, ReadProblem::Unreadable, true);
    Listing listing = listPartitions(failing);
    EXPECT_TRUE(listing.records.empty());
    EXPECT_FALSE(listing.complete);
    EXPECT_TRUE(mentions(listing.problems, "cannot be read")) << allOf(listing.problems);

    // A disk shorter than a sector.
    const MemorySource tiny(std::vector<uint8_t>(300, 0x55));
    listing = listPartitions(tiny);
    EXPECT_TRUE(listing.records.empty());
    EXPECT_FALSE(listing.problems.empty());

    // A GPT entry array that cannot be read.
    DiskBytes gpt(100);
    gpt.protectiveMbr();
    gpt.gpt({{kLinuxData, 50, 60}});
    const MemorySource gptDisk(gpt.bytes());
    // Sector 5 lies inside the default array (LBAs 2..33), so the entry array cannot be read, no
    // entry is listed, and the listing is incomplete.
    const ProblemRangeSource badArray(gptDisk, 5 * kSector, 6 * kSector, ReadProblem::Unreadable, true);
    listing = listPartitions(badArray);
    EXPECT_TRUE(listing.records.empty());
    EXPECT_FALSE(listing.complete);
}

TEST(PartitionVolume, FileSystemAtLbaZeroIsTheWholeDisk)
{
    // The OEM ID at byte 3 marks an NTFS boot sector, so the 77 at 0x1BE + 12 is taken as boot
    // code, not as a partition of 77 sectors.
    DiskBytes ntfs(100);
    std::memcpy(ntfs.sector(0).data() + 3, "NTFS    ", 8);
    ntfs.sector(0).setU16le(510, 0xAA55);
    ntfs.sector(0).setU32le(0x1BE + 12, 77);   // boot code where an MBR has entries
    Listing listing = listPartitions(ntfs);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].typeCode, 7);
    EXPECT_EQ(listing.records[0].scheme, PartitionScheme::WholeDisk);
    EXPECT_EQ(listing.records[0].firstLba, 0u);
    // A WholeDisk record starts at LBA 0 and spans every sector of the disk, 100 here.
    EXPECT_EQ(listing.records[0].sectorCount(), 100u);

    DiskBytes ext(100);
    // Byte 56 of sector 2 is disk offset 1080, where the magic of an ext superblock starting at
    // byte 1024 sits.
    ext.sector(2).setU16le(56, 0xEF53);
    listing = listPartitions(ext);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].typeCode, 131);

    DiskBytes blank(100);
    listing = listPartitions(blank);
    EXPECT_TRUE(listing.records.empty());
    // An all-zero disk gives no records, and a problem says no partition table was found.
    EXPECT_TRUE(mentions(listing.problems, "no partition table")) << allOf(listing.problems);
}

namespace {

// A file system whose root is node 5. Every node read succeeds and only node 5 is a folder, so
// mount and readRoot can be checked without a real reader.
class FakeVolume : public FileSystemVolume {
public:
    uint64_t rootNode() const override { return 5; }
    ReadResult readNode(uint64_t number, NodeRecord& node) override
    {
        node = NodeRecord();
        node.nodeNumber = number;
        node.isFolder = number == 5;
        return ReadResult::Ok(0);
    }
};

} // namespace

TEST(PartitionVolume, MountsOnlyTheTypesThatHoldAFileSystem)
{
    DiskBytes disk(100);
    const MemorySource source(disk.bytes());
    PartitionVolume volume(source);
    std::vector<std::pair<FileSystemKind, uint64_t>> opened;
    // The opener records the kind and first LBA it is asked for. The disk is all zeros, so no
    // reader claims the bytes and the type code alone picks the kind.
    volume.setOpener([&](FileSystemKind kind, const ByteSource&, uint64_t firstLba) -> MountedVolume {
        opened.push_back({kind, firstLba});
        return std::unique_ptr<FileSystemVolume>(std::make_unique<FakeVolume>());
    });
    // Type 239 has no reader, so mount fails with this message before the opener is called, and
    // nothing is mounted.
    EXPECT_EQ(volume.mount(10, 239).what, "partition type 239 holds no file system this reader opens");
    EXPECT_FALSE(volume.mounted());
    // LBA 200 lies past the end of the 100-sector disk, so this mount fails too.
    EXPECT_FALSE(volume.mount(200, 7).ok()) << "starts past the disk's end";

    EXPECT_TRUE(volume.mount(10, 7).ok());
    EXPECT_TRUE(volume.mount(11, 235).ok());
    EXPECT_TRUE(volume.mount(12, 131).ok());
    const std::vector<std::pair<FileSystemKind, uint64_t>> expected = {
        {FileSystemKind::Ntfs, 10}, {FileSystemKind::Ntfs, 11}, {FileSystemKind::Ext, 12}};
    EXPECT_EQ(opened, expected);
    NodeRecord root;
    // The root comes from the most recent mount, the one at LBA 12, and the mount sets that
    // partition's first LBA on the root record.
    EXPECT_TRUE(volume.readRoot(root).ok());
    EXPECT_EQ(root.nodeNumber, 5u);
    EXPECT_EQ(root.partitionFirstLba, 12u);
}

// Tables sfdisk writes, read back and held against what was asked and
// against mmls.
TEST(PartitionVolume, ReadsTablesThatSfdiskWritesAsMmlsDoes)
{
    // The test is skipped, not failed, when either tool is missing, so its coverage depends on the
    // machine running it.
    if (!orvane::testing::HaveProgram("sfdisk") || !orvane::testing::HaveProgram("mmls"))
        GTEST_SKIP() << "sfdisk or mmls (sleuthkit) is not installed";
    struct Asked {
        uint64_t start, size;
        uint16_t code;
    };
    struct Case {
        const char* name;
        std::string script;
        std::vector<Asked> asked;     // in the order the records come
    };
    // In the MBR case the extended entry (type 5) yields no record of its own. The Linux primary
    // at 51200 comes before the three logical partitions, which lie inside the extended range
    // 10240..50239. In the GPT case E3C9E316 maps to 235, the same as EBD0A0A2.
    const std::vector<Case> cases = {
        {"MBR with an extended partition of three logical ones",
         "label: dos\nstart=2048, size=8192, type=7\nstart=10240, size=40000, type=5\nstart=51200, size=4096, type=83\n"
         "start=12288, size=4096, type=83\nstart=18432, size=4096, type=7\nstart=24576, size=2048, type=83\n",
         {{2048, 8192, 7}, {51200, 4096, 131}, {12288, 4096, 131}, {18432, 4096, 7}, {24576, 2048, 131}}},
        {"GPT of six entries",
         "label: gpt\nstart=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
         "start=8192, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
         "start=16384, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
         "start=24576, size=4096, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n"
         "start=32768, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
         "start=40960, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
         {{2048, 4096, 239}, {8192, 4096, 235}, {16384, 4096, 131}, {24576, 4096, 235}, {32768, 4096, 131}, {40960, 8192, 235}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = dir.file("disk.img");
        // The image is 64 << 20 bytes, which is 131072 sectors.
        ASSERT_TRUE(orvane::testing::MakePartitionedImage(image, 64 << 20, c.script));
        LocalImageSource source;
        ASSERT_EQ(source.open(image).Text(), "ok");
        const Listing listing = listPartitions(source);
        EXPECT_TRUE(listing.problems.empty()) << allOf(listing.problems);
        ASSERT_EQ(listing.records.size(), c.asked.size());
        for (size_t i = 0; i < c.asked.size(); ++i) {
            EXPECT_EQ(listing.records[i].firstLba, c.asked[i].start) << i;
            EXPECT_EQ(listing.records[i].sectorCount(), c.asked[i].size) << i;
            EXPECT_EQ(listing.records[i].typeCode, c.asked[i].code) << i;
        }
        // mmls lists the same partitions (in disk order).
        std::vector<std::pair<uint64_t, uint64_t>> ours, theirs;
        for (const auto& r : listing.records)
            ours.push_back({r.firstLba, r.sectorCount()});
        for (const auto& p : orvane::testing::MmlsPartitions(image))
            theirs.push_back({p.start, p.length});
        // Our records come in table order, with logical partitions after the primaries; sorting by
        // start puts them in mmls's disk order.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, theirs);
    }
}

namespace {

// A partition's first sectors: an NTFS boot sector's OEM ID, an ext
// superblock's magic (block size 1 KiB), or both at once, which neither
// reader's own layout forbids.
std::vector<uint8_t> ProbedBytes(bool ntfs, bool ext)
{
    // Eight zeroed sectors. When asked, the NTFS ID goes at byte 3 of sector 0 and the ext magic
    // at byte 56 of sector 2, so both can be in one buffer.
    DiskBytes disk(8);
    if (ntfs)
        disk.sector(0).setBytes(3, "NTFS    ", 8);
    if (ext)
        disk.sector(2).setU16le(56, 0xEF53);
    return disk.bytes();
}

} // namespace

// The bytes choose the reader; the type code only when no reader claims them.
TEST(FileSystemProbing, ChoosesTheReaderThatClaimsThePartition)
{
    struct Case {
        const char* name;
        bool ntfs, ext;
        uint16_t typeCode;
        FileSystemKind expected;       // None: the choice fails
        const char* error;
    };
    // The bytes win over the type: ext bytes under type 7 still choose Ext. The type code decides
    // only when no reader claims the bytes, and two claims fail with a message naming both readers
    // and the LBA.
    const Case cases[] = {
        {"NTFS bytes, NTFS type", true, false, 7, FileSystemKind::Ntfs, ""},
        {"ext bytes under an NTFS type", false, true, 7, FileSystemKind::Ext, ""},
        {"NTFS bytes under the Linux type", true, false, 131, FileSystemKind::Ntfs, ""},
        {"ext bytes under an EFI type", false, true, 239, FileSystemKind::Ext, ""},
        {"no claim: the type decides", false, false, 131, FileSystemKind::Ext, ""},
        {"no claim, a type without a reader", false, false, 239, FileSystemKind::None,
         "partition type 239 holds no file system this reader opens"},
        {"both claim", true, true, 7, FileSystemKind::None,
         "the partition at LBA 0 is claimed by more than one file system reader (NTFS and ext): which one it holds "
         "cannot be told, so none is mounted"},
    };
    for (const Case& c : cases) {
        const MemorySource disk(ProbedBytes(c.ntfs, c.ext));
        // The partition is at LBA 0 of the buffer, which is the LBA the error text names.
        const ReadOutcome<FileSystemKind> chosen = ChooseFileSystem(disk, 0, c.typeCode);
        if (c.expected == FileSystemKind::None) {
            EXPECT_FALSE(chosen.ok()) << c.name;
            EXPECT_EQ(chosen.what(), c.error) << c.name;
        } else {
            ASSERT_TRUE(chosen.ok()) << c.name << ": " << chosen.what();
            EXPECT_EQ(chosen.value(), c.expected) << c.name;
        }
    }
}

TEST(FileSystemProbing, APartitionTwoReadersClaimIsNotMounted)
{
    const MemorySource disk(ProbedBytes(true, true));
    PartitionVolume volume(disk);
    bool opened = false;
    volume.setOpener([&](FileSystemKind, const ByteSource&, uint64_t) -> MountedVolume {
        opened = true;
        return std::unique_ptr<FileSystemVolume>(std::make_unique<FakeVolume>());
    });
    // mount must refuse before calling the opener, so opened stays false and no volume is mounted.
    const ReadResult mounted = volume.mount(0, 7);
    EXPECT_NE(mounted.what.find("claimed by more than one file system reader (NTFS and ext)"), std::string::npos)
        << mounted.Text();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(volume.mounted());
}

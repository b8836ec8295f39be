// The NTFS reader's decoders on hand-made bytes: run lists, the update
// sequence, the attribute walk, index nodes, streams spread over several
// pieces, names and times. Damaged input gives an empty result or a fault
// that names it, never a read outside the bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteSpan.h"
#include "NtfsFixup.h"
#include "NtfsFolderListing.h"
#include "NtfsFormat.h"
#include "NtfsRecord.h"
#include "NtfsRunList.h"
#include "NtfsStream.h"
#include "Utf16Text.h"

using namespace orvane;

namespace {

using Bytes = std::vector<uint8_t>;

// complete is false when the decoder is expected to stop with a fault. runs holds what it should
// have kept up to that point.
struct RunListCase {
    const char* what;
    Bytes bytes;
    uint64_t volumeClusters;
    std::vector<NtfsRun> runs;
    bool complete;
};

// Turns the runs into text so a mismatch shows the decoded list readably instead of only a count.
std::string Describe(const std::vector<NtfsRun>& runs)
{
    std::string text;
    for (const NtfsRun& run : runs)
        text += run.sparse ? "[" + std::to_string(run.clusterCount) + " sparse]"
                           : "[" + std::to_string(run.clusterCount) + " at " + std::to_string(run.firstCluster) + "]";
    return text;
}

} // namespace

TEST(NtfsRunList, DecodesRunsAndEndsAtTheFirstRunThatDoesNotFit)
{
    // The failing cases show that runs decoded before the bad one are kept. The below-zero and
    // 64-bit-wrap cases keep their first run, and "no end marker" keeps its only run yet still
    // counts as incomplete. A bad first run leaves the list empty.
    const RunListCase cases[] = {
        {"one run: 32 clusters at 4096", {0x31, 0x20, 0x00, 0x10, 0x00, 0x00}, 100000, {{32, 4096, false}}, true},
        {"a following run 16 clusters back",
         {0x31, 0x20, 0x00, 0x10, 0x00, 0x21, 0x08, 0xF0, 0xFF, 0x00},
         100000,
         {{32, 4096, false}, {8, 4080, false}},
         true},
        {"a sparse run between them does not move the current cluster",
         {0x31, 0x20, 0x00, 0x10, 0x00, 0x01, 0x10, 0x21, 0x08, 0xF0, 0xFF, 0x00},
         100000,
         {{32, 4096, false}, {16, 0, true}, {8, 4080, false}},
         true},
        {"a file that starts with a hole", {0x01, 0x40, 0x11, 0x02, 0x07, 0x00}, 100, {{64, 0, true}, {2, 7, false}}, true},
        {"a delta of exactly -1 counts as sparse",
         {0x11, 0x04, 0x10, 0x11, 0x02, 0xFF, 0x11, 0x01, 0x02, 0x00},
         100,
         {{4, 16, false}, {2, 0, true}, {1, 18, false}},
         true},
        {"an empty list", {0x00}, 100, {}, true},
        {"a run past the volume's end", {0x21, 0x10, 0x00, 0x10, 0x00}, 4100, {}, false},
        {"a run reaching one cluster past the end", {0x11, 0x10, 0x64, 0x00}, 115, {}, false},
        {"a delta that goes below cluster 0", {0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00}, 100, {{4, 16, false}}, false},
        {"a delta that wraps 64 bits",
         {0x11, 0x04, 0x10, 0x81, 0x04, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         100,
         {{4, 16, false}},
         false},
        {"a length of eight bytes past any volume",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         100,
         {},
         false},
        {"sparse runs adding up past any file",
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
         100,
         {{(uint64_t(1) << 40) - 1, 0, true}},
         false},
        {"a zero length", {0x11, 0x00, 0x05, 0x00}, 100, {}, false},
        {"a header with nine length bytes", {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 100, {}, false},
        {"a run cut off by the attribute's end", {0x31, 0x20, 0x00}, 100000, {}, false},
        {"no end marker", {0x11, 0x02, 0x05}, 100, {{2, 5, false}}, false},
    };
    for (const RunListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NtfsRunList list = DecodeNtfsRunList(ByteSpan(c.bytes.data(), c.bytes.size()), c.volumeClusters);
        EXPECT_EQ(Describe(list.runs), Describe(c.runs));
        // The fault text is printed on failure, so a case that stops for the wrong reason shows
        // why.
        EXPECT_EQ(list.complete(), c.complete) << list.fault;
    }
}

namespace {

// A record of `strides` 512-byte strides with an update sequence at 0x30 whose
// number is 0x0707; each stride's true last two bytes are 0xA0+i, 0xB0+i.
Bytes RecordWithSequence(size_t strides)
{
    // The body is filled with 0x11 so any byte the fixup should not touch is easy to recognise.
    // The array sits at 0x30, and its count is strides+1: one slot for the sequence number, then
    // one per stride.
    Bytes record(strides * 512, 0x11);
    MutableByteSpan out(record.data(), record.size());
    out.setU32le(0, ntfs::record::kMagic);
    out.setU16le(ntfs::multi_sector::kUpdateSequenceOffset, 0x30);
    out.setU16le(ntfs::multi_sector::kUpdateSequenceCount, uint16_t(strides + 1));
    out.setU16le(0x30, 0x0707);
    // Slot i+1, at 0x32+2i, keeps the stride's true last two bytes, and the stride's own last two
    // bytes are stamped with the sequence number. Fixup has to check each stamp and then copy the
    // slot back.
    for (size_t i = 0; i < strides; ++i) {
        out.setU8(0x32 + 2 * i, uint8_t(0xA0 + i));
        out.setU8(0x33 + 2 * i, uint8_t(0xB0 + i));
        out.setU16le((i + 1) * 512 - 2, 0x0707);
    }
    return record;
}

} // namespace

TEST(NtfsFixup, RestoresEveryStrideOrChangesNothing)
{
    Bytes good = RecordWithSequence(2);
    // After a successful fixup, the ends of both strides (bytes 510-511 and 1022-1023) hold the
    // values saved in the array.
    ASSERT_TRUE(ApplyNtfsFixup(good.data(), good.size()));
    EXPECT_EQ(good[510], 0xA0);
    EXPECT_EQ(good[511], 0xB0);
    EXPECT_EQ(good[1022], 0xA1);
    EXPECT_EQ(good[1023], 0xB1);

    struct Damage {
        const char* what;
        size_t offset;
        uint16_t value;
    };
    // A count of 4 asks for three 512-byte strides, 1536 bytes, in a 1024-byte record. At offset
    // 1020 the three-slot array would run to byte 1026. An odd offset cannot hold the u16 array.
    const Damage damages[] = {
        {"second stride written in part", 1022, 0x0708},
        {"first stride written in part", 510, 0x0000},
        {"count for three strides", ntfs::multi_sector::kUpdateSequenceCount, 4},
        {"count of zero", ntfs::multi_sector::kUpdateSequenceCount, 0},
        {"odd array offset", ntfs::multi_sector::kUpdateSequenceOffset, 0x31},
        {"array past the record", ntfs::multi_sector::kUpdateSequenceOffset, 1020},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes record = RecordWithSequence(2);
        MutableByteSpan(record.data(), record.size()).setU16le(d.offset, d.value);
        const Bytes before = record;
        EXPECT_FALSE(ApplyNtfsFixup(record.data(), record.size()));
        // A failed check must leave every byte as it was. That includes any stride that would have
        // passed before the bad one was found.
        EXPECT_EQ(record, before);
    }
    Bytes shortRecord = RecordWithSequence(2);
    // With 1000 bytes the second stride, which ends at 1023, does not fit. With zero bytes not
    // even the header fits.
    EXPECT_FALSE(ApplyNtfsFixup(shortRecord.data(), 1000));
    EXPECT_FALSE(ApplyNtfsFixup(shortRecord.data(), 0));
}

namespace {

// A 1024-byte file record whose attributes start at 0x38: one resident
// attribute of `length` bytes, then the end marker.
Bytes RecordWithAttribute(uint32_t length, uint16_t firstAttribute = 0x38)
{
    // The used size of 0x100 covers the attribute at 0x38 and the end marker at 0x80. The magic,
    // the first-attribute offset and the sizes are what the walk checks before it reads anything.
    Bytes record(1024, 0);
    MutableByteSpan out(record.data(), record.size());
    out.setU32le(0, ntfs::record::kMagic);
    out.setU16le(ntfs::record::kFirstAttribute, firstAttribute);
    out.setU32le(ntfs::record::kUsedSize, 0x100);
    out.setU32le(ntfs::record::kAllocatedSize, 1024);
    out.setU32le(0x38, ntfs::attribute::kFileName);
    out.setU32le(0x38 + ntfs::attribute::kLength, length);
    out.setU32le(0x38 + 0x48, ntfs::attribute::kEnd);
    return record;
}

} // namespace

TEST(NtfsRecord, WalksTheAttributesAndStopsAtOneThatDoesNotFit)
{
    // A length of 0x48 places the next header exactly on the end marker, so the walk finds one
    // attribute and ends cleanly.
    const Bytes good = RecordWithAttribute(0x48);
    const NtfsRecord::Attributes walk = NtfsRecord(ByteSpan(good.data(), good.size())).attributes();
    EXPECT_TRUE(walk.fault.empty()) << walk.fault;
    ASSERT_EQ(walk.list.size(), 1u);
    EXPECT_EQ(walk.list[0].type(), ntfs::attribute::kFileName);

    struct Case {
        const char* what;
        Bytes record;
    };
    // Each damaged record must give an empty list and a fault. The walk must not keep a partial
    // attribute or read beyond the used size or the 1024 bytes.
    const Case cases[] = {
        {"length past the used size", RecordWithAttribute(0x2000)},
        {"length of zero", RecordWithAttribute(0)},
        {"length shorter than a header", RecordWithAttribute(0x10)},
        {"first attribute inside the header", RecordWithAttribute(0x48, 0x10)},
        {"first attribute past the record", RecordWithAttribute(0x48, 0xFFF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NtfsRecord::Attributes damaged = NtfsRecord(ByteSpan(c.record.data(), c.record.size())).attributes();
        EXPECT_TRUE(damaged.list.empty());
        EXPECT_FALSE(damaged.fault.empty());
    }
    Bytes noEnd = RecordWithAttribute(0x48);
    // Overwriting the end marker with type 0 means the walk meets neither an end nor a whole
    // attribute, and that must be a fault.
    MutableByteSpan(noEnd.data(), noEnd.size()).setU32le(0x38 + 0x48, 0);
    EXPECT_FALSE(NtfsRecord(ByteSpan(noEnd.data(), noEnd.size())).attributes().fault.empty());
}

TEST(NtfsAttribute, PartsThatRunPastTheAttributeComeBackEmpty)
{
    Bytes bytes(0x30, 0);
    MutableByteSpan out(bytes.data(), bytes.size());
    out.setU32le(ntfs::attribute::kLength, 0x30);
    out.setU8(ntfs::attribute::kNameLength, 4);
    out.setU16le(ntfs::attribute::kNameOffset, 0x2C);      // 8 bytes from 0x2C: past the end
    out.setU32le(ntfs::attribute::kValueLength, 0x20);
    out.setU16le(ntfs::attribute::kValueOffset, 0x18);     // 0x18 + 0x20 > 0x30
    const NtfsAttribute attribute(ByteSpan(bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(attribute.name().empty());
    EXPECT_TRUE(attribute.value().empty());
    // valueFits is what callers can check to tell an empty value apart from one that runs past the
    // attribute.
    EXPECT_FALSE(attribute.valueFits());
}

namespace {

struct Entry {
    uint64_t child;
    std::u16string name;
    // Entries default to the Win32 namespace, so only the cases that test namespaces need to set
    // one.
    uint8_t nameSpace = ntfs::file_name::kWin32;
    uint32_t attributes = 0;
};

// An index node as an index root holds it: the node header at 0, the entries
// after it, the last-entry marker at the end.
Bytes IndexNode(const std::vector<Entry>& entries)
{
    Bytes node(ntfs::index_node::kSize, 0);
    for (const Entry& e : entries) {
        const size_t keyLength = ntfs::file_name::kName + 2 * e.name.size();
        // Entry lengths are rounded up to a multiple of 8.
        const size_t length = (ntfs::index_entry::kKey + keyLength + 7) / 8 * 8;
        Bytes entry(length, 0);
        MutableByteSpan out(entry.data(), entry.size());
        // The record number goes in the low 48 bits and a sequence number of 3 in the top 16.
        // Listings expect node == child, so the reader must drop the sequence number.
        out.setU64le(ntfs::index_entry::kFileReference, e.child | (uint64_t(3) << 48));
        out.setU16le(ntfs::index_entry::kLength, uint16_t(length));
        out.setU16le(ntfs::index_entry::kKeyLength, uint16_t(keyLength));
        const size_t key = ntfs::index_entry::kKey;
        out.setU64le(key + ntfs::file_name::kCreated, 116444736000000000ULL);   // 1970-01-01
        // The data size is child × 10, so each entry's size shows which key it was read from.
        out.setU64le(key + ntfs::file_name::kDataSize, e.child * 10);
        out.setU32le(key + ntfs::file_name::kAttributes, e.attributes);
        out.setU8(key + ntfs::file_name::kNameLength, uint8_t(e.name.size()));
        out.setU8(key + ntfs::file_name::kNameSpace, e.nameSpace);
        for (size_t i = 0; i < e.name.size(); ++i)
            out.setU16le(key + ntfs::file_name::kName + 2 * i, e.name[i]);
        node.insert(node.end(), entry.begin(), entry.end());
    }
    // The last entry is a bare header of kKey bytes with the last flag and no key. The walk must
    // stop there instead of decoding a name.
    Bytes last(ntfs::index_entry::kKey, 0);
    MutableByteSpan(last.data(), last.size()).setU16le(ntfs::index_entry::kLength, uint16_t(last.size()));
    MutableByteSpan(last.data(), last.size()).setU16le(ntfs::index_entry::kFlags, ntfs::index_entry::kLast);
    node.insert(node.end(), last.begin(), last.end());
    MutableByteSpan header(node.data(), node.size());
    // Both offsets are measured from the start of this buffer: entries begin right after the
    // kSize-byte header and end at the buffer's end.
    header.setU32le(ntfs::index_node::kEntriesOffset, ntfs::index_node::kSize);
    header.setU32le(ntfs::index_node::kEntriesEnd, uint32_t(node.size()));
    return node;
}

std::vector<std::string> NamesOf(const std::vector<NodeEntry>& entries)
{
    std::vector<std::string> names;
    for (const NodeEntry& entry : entries)
        names.push_back(entry.name + "=" + std::to_string(entry.node));
    return names;
}

} // namespace

TEST(NtfsFolderListing, ListsLongNamesOnceAndLeavesDosNamesOut)
{
    const Bytes node = IndexNode({
        {5, u".", ntfs::file_name::kWin32AndDos, ntfs::file_attribute::kFolder | ntfs::file_attribute::kSystem},
        {64, u"Long file name.txt", ntfs::file_name::kWin32},
        {64, u"LONGFI~1.TXT", ntfs::file_name::kDos},
        {65, u"posix", ntfs::file_name::kPosix},
    });
    // The 5 is the folder being listed. It becomes every entry's parent, which is why self.parent
    // is 5.
    NtfsFolderListing listing(5);
    // An empty string means the node was read without a fault. Any other text describes the fault.
    EXPECT_EQ(listing.addNode(ByteSpan(node.data(), node.size()), 0), "");
    // A stale index record repeating the same entries adds nothing.
    EXPECT_EQ(listing.addNode(ByteSpan(node.data(), node.size()), 0), "");
    // The DOS-only short name for 64 is left out because its Win32 name already lists that file.
    // The combined Win32-and-DOS entry and the POSIX name are kept.
    EXPECT_EQ(NamesOf(listing.entries()), (std::vector<std::string>{".=5", "Long file name.txt=64", "posix=65"}));
    const NodeEntry& self = listing.entries()[0];
    EXPECT_TRUE(self.isFolder);
    EXPECT_TRUE(self.isSystem);
    EXPECT_EQ(self.parent, 5u);
    // 50 is child 5 × 10, the data size IndexNode writes, and created is 0 because the key's
    // creation tick is the epoch.
    EXPECT_EQ(self.size, 50u);
    EXPECT_EQ(self.created, 0);
}

TEST(NtfsFolderListing, DamagedEntriesEndTheNodeWithAFault)
{
    const Bytes good = IndexNode({{64, u"a"}, {65, u"b"}});
    const size_t second = ntfs::index_node::kSize + 0x58;   // the first entry is 0x10 + 0x44 rounded to 0x58
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
        size_t width;
        std::vector<std::string> kept;
    };
    const Damage damages[] = {
        {"second entry of length 0", second + ntfs::index_entry::kLength, 0, 2, {"a=64"}},
        {"second entry past the node", second + ntfs::index_entry::kLength, 0x4000, 2, {"a=64"}},
        {"second key longer than its entry", second + ntfs::index_entry::kKeyLength, 0x200, 2, {"a=64"}},
        {"second name longer than its key", second + ntfs::index_entry::kKey + ntfs::file_name::kNameLength, 200, 1, {"a=64"}},
        {"entries starting past the node", ntfs::index_node::kEntriesOffset, 0x10000, 4, {}},
        {"node end before the first entry is whole", ntfs::index_node::kEntriesEnd, 0x20, 4, {}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes node = good;
        MutableByteSpan out(node.data(), node.size());
        // width picks how many bytes the damage overwrites (1, 2 or 4), matching the field being
        // broken.
        if (d.width == 1)
            out.setU8(d.offset, uint8_t(d.value));
        else if (d.width == 2)
            out.setU16le(d.offset, uint16_t(d.value));
        else
            out.setU32le(d.offset, d.value);
        NtfsFolderListing listing(5);
        EXPECT_NE(listing.addNode(ByteSpan(node.data(), node.size()), 0), "");
        // Damage in the second entry keeps the first entry, "a=64". Damage in the node header
        // leaves nothing, because no entry can be located safely.
        EXPECT_EQ(NamesOf(listing.entries()), d.kept);
    }
    NtfsFolderListing listing(5);
    // Eight bytes are too few for the node header, so addNode must fail before reading any
    // entries.
    EXPECT_NE(listing.addNode(ByteSpan(good.data(), 8), 0), "");
}

namespace {

// A non-resident $DATA piece covering clusters from `firstVcn`.
Bytes DataPiece(uint64_t firstVcn, const Bytes& runs, uint64_t dataSize = 0, uint64_t initializedSize = 0, uint16_t flags = 0)
{
    // The run list goes right after the non-resident header, and the attribute length is rounded
    // up to a multiple of 8. Sizes left at 0 are for pieces after the first, whose size fields are
    // not used in these cases.
    const size_t length = (ntfs::attribute::kNonResidentHeaderSize + runs.size() + 7) / 8 * 8;
    Bytes piece(length, 0);
    MutableByteSpan out(piece.data(), piece.size());
    out.setU32le(ntfs::attribute::kType, ntfs::attribute::kData);
    out.setU32le(ntfs::attribute::kLength, uint32_t(length));
    out.setU8(ntfs::attribute::kNonResident, 1);
    out.setU16le(ntfs::attribute::kFlags, flags);
    out.setU64le(ntfs::attribute::kFirstVcn, firstVcn);
    out.setU16le(ntfs::attribute::kRunListOffset, ntfs::attribute::kNonResidentHeaderSize);
    out.setU64le(ntfs::attribute::kDataSize, dataSize);
    out.setU64le(ntfs::attribute::kInitializedSize, initializedSize);
    out.setBytes(ntfs::attribute::kNonResidentHeaderSize, runs.data(), runs.size());
    return piece;
}

NtfsAttribute View(const Bytes& bytes) { return NtfsAttribute(ByteSpan(bytes.data(), bytes.size()), 0x38); }

// Writes each extent as firstLba+sectorCount or as a hole of sectorCount, all in 512-byte sectors.
std::string Describe(const std::vector<DiskExtent>& extents)
{
    std::string text;
    for (const DiskExtent& e : extents)
        text += e.hole ? "[hole " + std::to_string(e.sectorCount) + "]"
                       : "[" + std::to_string(e.firstLba) + "+" + std::to_string(e.sectorCount) + "]";
    return text;
}

} // namespace

TEST(NtfsStream, PutsPiecesInClusterOrderAndMapsSparseRunsAsHoles)
{
    NtfsGeometry geometry;
    geometry.partitionFirstLba = 2048;
    // A 4096-byte cluster is 8 sectors, and the partition starts at LBA 2048.
    geometry.clusterBytes = 4096;
    geometry.volumeClusters = 100000;
    // Clusters 0-31 at 4096, 32-47 sparse, 48-55 at 4080 (first piece); 56-57 at 10 (second piece).
    const Bytes first = DataPiece(0, {0x31, 0x20, 0x00, 0x10, 0x00, 0x01, 0x10, 0x21, 0x08, 0xF0, 0xFF, 0x00}, 58 * 4096, 58 * 4096);
    const Bytes second = DataPiece(56, {0x11, 0x02, 0x0A, 0x00});
    // The pieces are passed in reverse, so the stream must sort them by first VCN rather than by
    // argument order.
    const NtfsStream stream = AssembleNtfsStream({View(second), View(first)}, geometry);
    EXPECT_TRUE(stream.problem.ok()) << stream.problem.Text();
    EXPECT_EQ(stream.size, 58u * 4096);
    // Clusters 0-31 at cluster 4096 give LBA 2048+4096×8 = 34816 for 32×8 = 256 sectors. 16 sparse
    // clusters give a 128-sector hole. Cluster 4080 gives 2048+32640 = 34688 for 64 sectors, and
    // cluster 10 gives 2048+80 = 2128 for 16 sectors.
    EXPECT_EQ(Describe(stream.extents), "[34816+256][hole 128][34688+64][2128+16]");
}

TEST(NtfsStream, SaysWhatIsMissingOrOverlapsAndHolesWhatLiesPastTheInitializedSize)
{
    NtfsGeometry geometry;
    geometry.clusterBytes = 4096;
    geometry.volumeClusters = 1000;
    const Bytes first = DataPiece(0, {0x11, 0x04, 0x0A, 0x00}, 12 * 4096, 12 * 4096);
    const Bytes later = DataPiece(8, {0x11, 0x04, 0x14, 0x00});
    // The first piece covers clusters 0-3 and the later one starts at 8. The gap is reported as
    // Corrupt, yet it is still filled with a 32-sector hole, so the later data keeps its place.
    const NtfsStream gap = AssembleNtfsStream({View(first), View(later)}, geometry);
    EXPECT_EQ(gap.problem.problem, ReadProblem::Corrupt);
    EXPECT_NE(gap.problem.what.find("clusters 4 to 7"), std::string::npos) << gap.problem.what;
    EXPECT_EQ(Describe(gap.extents), "[80+32][hole 32][160+32]");

    // The same piece given twice overlaps itself. The copy is dropped, and only the first piece's
    // extents remain.
    const NtfsStream overlap = AssembleNtfsStream({View(first), View(first)}, geometry);
    EXPECT_EQ(overlap.problem.problem, ReadProblem::Corrupt);
    EXPECT_EQ(Describe(overlap.extents), "[80+32]");

    // With no piece starting at cluster 0 nothing can be placed, so no extents are produced at
    // all.
    const NtfsStream headless = AssembleNtfsStream({View(later)}, geometry);
    EXPECT_EQ(headless.problem.problem, ReadProblem::Corrupt);
    EXPECT_TRUE(headless.extents.empty());

    // 5000 bytes written of 16384: sectors from the tenth on read as zeros.
    const Bytes partly = DataPiece(0, {0x11, 0x04, 0x0A, 0x00}, 4 * 4096, 5000);
    // 5000 bytes need ceil(5000/512) = 10 sectors of real data. The remaining 32−10 = 22 sectors
    // of the four clusters become a hole.
    EXPECT_EQ(Describe(AssembleNtfsStream({View(partly)}, geometry).extents), "[80+10][hole 22]");

    const Bytes compressed = DataPiece(0, {0x11, 0x04, 0x0A, 0x00}, 4096, 4096, 0x0001);
    EXPECT_TRUE(AssembleNtfsStream({View(compressed)}, geometry).compressed);
    // A sparse attribute has a compression unit too, and is not compressed.
    Bytes sparse = DataPiece(0, {0x11, 0x04, 0x0A, 0x00}, 4096, 4096, ntfs::attribute::kSparse);
    MutableByteSpan(sparse.data(), sparse.size()).setU16le(ntfs::attribute::kCompressionUnit, 4);
    // The sparse flag, not the presence of a compression unit, decides the result: the stream is
    // marked sparse and not compressed.
    const NtfsStream sparseStream = AssembleNtfsStream({View(sparse)}, geometry);
    EXPECT_FALSE(sparseStream.compressed);
    EXPECT_TRUE(sparseStream.sparse);
}

TEST(Utf16Text, CombinesSurrogatePairsAndReplacesLoneHalves)
{
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"plain.txt", "plain.txt"},
        {u"caf\u00e9 \u00fcber", "caf\xc3\xa9 \xc3\xbc" "ber"},
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},
        {std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        // Each unit is written low byte first, which is the UTF-16LE layout the decoder reads.
        for (char16_t unit : c.units) {
            bytes.push_back(uint8_t(unit));
            bytes.push_back(uint8_t(unit >> 8));
        }
        // A high surrogate followed by a normal unit, or a low surrogate standing alone, each
        // becomes one replacement character. A valid pair becomes one four-byte character.
        EXPECT_EQ(Utf16leToUtf8(ByteSpan(bytes.data(), bytes.size())), c.utf8);
    }
}

TEST(NtfsTime, ConvertsPast2038Without32BitWrap)
{
    EXPECT_EQ(NtfsTimeToUnix(116444736000000000ULL), 0);
    // NTFS counts 100 ns ticks, so seconds are multiplied by 10^7. The result must not wrap the
    // way a 32-bit seconds count would after 2038.
    EXPECT_EQ(NtfsTimeToUnix(116444736000000000ULL + 4102444800ULL * 10000000ULL), 4102444800);   // 2100-01-01
    // NTFS time 0 falls 11644473600 seconds before the Unix epoch, so the result is negative and
    // needs a signed 64-bit type.
    EXPECT_EQ(NtfsTimeToUnix(0), -11644473600);
}

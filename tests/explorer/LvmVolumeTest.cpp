// LVM2 volume groups made by the real tools (pvcreate, vgcreate, and
// vgcfgrestore for the logical volumes, on loop devices over the image) read
// back: the logical volumes `lvs` lists, each with an ext4 file system whose
// files read as written, through linear, two-segment and striped mappings.
// Then the same disk damaged: every fault named, nothing read from garbage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "ByteSpan.h"
#include "ExtImage.h"
#include "LvmChecksum.h"
#include "LvmConfigParser.h"
#include "LvmFormat.h"
#include "LvmImage.h"
#include "MemorySource.h"
#include "NodeData.h"
#include "NodeTree.h"
#include "PartitionVolume.h"
#include "TempDir.h"
#include "TestContainers.h"

namespace {

using namespace orvane;
using orvane::testing::LvmDisk;
using orvane::testing::LvmDiskLayout;
using orvane::testing::LvmVolume;
using orvane::testing::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;

// Two LVM partitions; three volumes over them: one linear, one of two
// segments on both physical volumes, one striped over both in 64 KiB chunks.
LvmDiskLayout ThreeVolumes(const std::string& group)
{
    // The damage test below takes the physical volumes to start at LBA 2048 and LBA 45056, so
    // these numbers and that test must change together.
    LvmDiskLayout layout = orvane::testing::TwoLvmPartitions(group, 48 * kMiB, 40960, 45056, 49152);
    // Each volume is a list of segments, each written as {extent count, stripes of {physical
    // volume index, first extent}, chunk in sectors}. So lin takes pv0 extents 0-3. two takes pv0
    // extents 4-6, then pv1 extents 0-2. str splits 4 extents over pv0 from extent 8 and pv1 from
    // extent 4, in chunks of 128 sectors (64 KiB).
    layout.volumes = {{"lin", {{4, {{0, 0}}}}},
                      {"two", {{3, {{0, 4}}}, {3, {{1, 0}}}}},
                      {"str", {{4, {{0, 8}, {1, 4}}, 128}}}};
    return layout;
}

// Numbered lines, larger than a stripe chunk and an extent so that the
// file crosses both.
std::string LargeContent(const std::string& name)
{
    std::string large;
    // The loop stops at the first line that brings the size to at least 2 MiB + 777 bytes. The
    // length is then not a round number, and the file runs past two 1 MiB extents and many 64 KiB
    // chunks.
    for (size_t i = 0; large.size() < 2 * kMiB + 777; ++i)
        large += name + ":" + std::to_string(i) + "\n";
    return large;
}

// An ext4 image of `bytes` whose files name the volume.
std::string ExtContent(const TempDir& scratch, const std::string& name, uint64_t bytes)
{
    const std::string tree = scratch.file("tree-" + name);
    orvane::testing::WriteTreeFile(tree + "/name.txt", "volume " + name + "\n");
    orvane::testing::WriteTreeFile(tree + "/deep/large.bin", LargeContent(name));
    orvane::testing::ExtImageOptions options;
    // The size is given to the image maker in KiB. A 4-extent volume with 1024 KiB extents is
    // passed 4194304 bytes, which becomes "4096K", so the file system fills the volume exactly.
    options.size = std::to_string(bytes / 1024) + "K";
    options.blockSize = 1024;
    const std::string image = scratch.file("ext-" + name);
    const std::string made = orvane::testing::MakeExtImage(tree, image, options);
    // An empty string from MakeExtImage means success; any text is its error, and throwing it ends
    // the test with that text.
    if (!made.empty())
        throw std::runtime_error(made);
    const auto content = orvane::testing::ReadWholeFile(image);
    return std::string(content.begin(), content.end());
}

// Opens the mounted volume's file system, resolves the path and reads the whole file from offset
// 0. A failure comes back as its message in parentheses, so a failed EXPECT_EQ shows why the
// content is missing.
std::string FileOf(PartitionVolume& volume, const std::string& path)
{
    NodeTree tree(*volume.volume());
    NodeTree::Found found;
    std::string error;
    if (!tree.Resolve(path, found, error))
        return "(" + error + ")";
    NodeRecord node;
    tree.Read(found.node, node);
    std::string bytes(node.size, '\0');
    // The data is read through volume.disk(), so a logical volume's bytes pass through its mapping
    // onto the physical volumes.
    const ReadResult read = ReadNodeData(volume.disk(), node, 0, bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return read.ok() ? bytes : "(" + read.Text() + ")";
}

// What `lvs` prints for the records: "vg lv bytes" lines, sorted.
std::string LvsOf(const std::vector<PartitionRecord>& records)
{
    // Records that are not logical volumes are dropped. A name "vg/lv" is split at its first
    // slash, and the size is sectorCount × 512. For example, "orvlvmthree/lin" with 8192 sectors
    // gives "orvlvmthree lin 4194304".
    std::vector<std::string> lines;
    for (const PartitionRecord& record : records)
        if (record.scheme == PartitionScheme::LogicalVolume) {
            const size_t slash = record.name.find('/');
            lines.push_back(record.name.substr(0, slash) + " " + record.name.substr(slash + 1) + " "
                            + std::to_string(record.sectorCount() * 512));
        }
    // Sorting makes the comparison with the tools' listing independent of the order in which
    // records come back.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Each test calls make() first and then checks disk_.skipped. When the disk could not be made,
// bytes_ stays empty and the test skips with disk_.problem.
class LvmDisks : public ::testing::Test {
protected:
    // Makes the disk and fills every volume with its ext4 file system.
    void make(const LvmDiskLayout& layout)
    {
        layout_ = layout;
        image_ = scratch_.file("disk.img");
        disk_ = orvane::testing::MakeLvmDisk(image_, layout_, scratch_.path());
        if (disk_.skipped)
            return;
        ASSERT_EQ(disk_.problem, "");
        for (const LvmVolume& volume : layout_.volumes) {
            // A volume's size is the sum of its segments' extents, whether a segment is linear or
            // striped.
            uint64_t extents = 0;
            for (const auto& segment : volume.segments)
                extents += segment.extents;
            orvane::testing::WriteLogicalVolume(image_, layout_, disk_, volume,
                                                ExtContent(scratch_, volume.name, extents * layout_.extentKiB * 1024));
        }
        // The image is read back only after every volume is written, so bytes_ is the finished
        // disk; cases copy it before damaging it.
        bytes_ = orvane::testing::ReadWholeFile(image_);
    }

    // A fresh PartitionVolume is used per call, so problems reported for one damaged copy never
    // carry over to the next.
    std::vector<std::string> problemsOf(const std::vector<uint8_t>& bytes, std::vector<PartitionRecord>& records)
    {
        MemorySource source(bytes);
        PartitionVolume volume(source);
        volume.readPartitions(records);
        return volume.problems();
    }

    TempDir scratch_;
    LvmDiskLayout layout_;
    LvmDisk disk_;
    std::string image_;
    std::vector<uint8_t> bytes_;
};

// Every line gets its own newline, and an empty list gives "", so comparing with "" asserts that
// there were no problems.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

} // namespace

TEST_F(LvmDisks, LinearTwoSegmentAndStripedVolumesReadAsLvsListsThem)
{
    make(ThreeVolumes("orvlvmthree"));
    if (disk_.skipped)
        GTEST_SKIP() << disk_.problem;
    MemorySource source(bytes_);
    PartitionVolume volume(source);
    std::vector<PartitionRecord> records;
    // The 5 records are the two partitions holding the physical volumes plus the three logical
    // volumes. The loop below starts at index 2 because the partitions come first.
    ASSERT_EQ(volume.readPartitions(records), 5);
    EXPECT_EQ(Joined(volume.problems()), "");
    EXPECT_EQ(LvsOf(records), disk_.lvs);
    // 0x8E is partition type 142, the type named in the final expectation of this test.
    EXPECT_EQ(records[0].typeCode, 0x8E);
    // two is expected as "linear" even though it has two segments; only str is "striped".
    const std::map<std::string, std::string> kinds = {
        {"orvlvmthree/lin", "linear"}, {"orvlvmthree/two", "linear"}, {"orvlvmthree/str", "striped"}};
    for (size_t i = 2; i < records.size(); ++i) {
        const PartitionRecord& record = records[i];
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.kind, kinds.at(record.name));
        EXPECT_EQ(record.unreadable, "");
        ASSERT_EQ(volume.mount(record).Text(), "ok");
        const std::string lv = record.name.substr(record.name.find('/') + 1);
        EXPECT_EQ(FileOf(volume, "/name.txt"), "volume " + lv + "\n");
        const std::string large = FileOf(volume, "/deep/large.bin");
        EXPECT_TRUE(large == LargeContent(lv)) << large.substr(0, 80);
        // The window mounts by the volume's first LBA, as a partition's.
        PartitionVolume again(source);
        // The second PartitionVolume gets only the LBA and the type code, not the record. Its root
        // must report that same LBA as its partition's first.
        ASSERT_EQ(again.mount(record.firstLba, record.typeCode).Text(), "ok");
        NodeRecord root;
        ASSERT_EQ(again.readRoot(root).Text(), "ok");
        EXPECT_EQ(root.partitionFirstLba, record.firstLba);
    }
    // The partitions that hold the physical volumes hold no file system.
    EXPECT_EQ(volume.mount(records[0]).what, "partition type 142 holds no file system this reader opens");
}

// A physical volume is found by its label wherever it is: a partition of a
// GPT disk typed Linux LVM, one typed Linux data, and a disk with no table.
TEST_F(LvmDisks, PhysicalVolumesAreFoundByTheirLabelInGptPartitionsAndOnAWholeDisk)
{
    // script is the sfdisk input (empty for no table), offset is the physical volume's byte
    // position on the disk, and typeCode is the type its partition record must report.
    struct Case {
        const char* script;
        uint64_t offset;
        uint16_t typeCode;
    };
    const Case cases[] = {
        {"label: gpt\nstart=2048, size=30720, type=E6D6D379-F507-44C2-A23C-238F2A3DF928\n", 2048 * 512, 0x8E},
        {"label: gpt\nstart=4096, size=28672, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n", 4096 * 512, 131},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        LvmDiskLayout layout;
        layout.diskBytes = 24 * kMiB;
        layout.sfdiskScript = c.script;
        // With a table, the region starts at the partition's first byte; without one, it starts at
        // byte 0 of the disk.
        layout.pvRegions = {{c.offset, c.offset ? 28672 * 512 : 0}};
        layout.group = "orvlvmwhere";
        // A single volume of 5 extents, beginning at extent 2 of the only physical volume.
        layout.volumes = {{"data", {{5, {{0, 2}}}}}};
        make(layout);
        if (disk_.skipped)
            GTEST_SKIP() << disk_.problem;
        std::vector<PartitionRecord> records;
        EXPECT_EQ(Joined(problemsOf(bytes_, records)), "");
        ASSERT_FALSE(records.empty());
        // The logical volume is taken as the last record, after the partition that holds it, if
        // there is one.
        const PartitionRecord& lv = records.back();
        EXPECT_EQ(lv.name, "orvlvmwhere/data");
        // A bare disk yields only the logical volume; a partitioned one also yields the partition
        // record.
        EXPECT_EQ(records.size(), c.offset ? 2u : 1u);
        if (c.offset) {
            EXPECT_EQ(records.front().typeCode, c.typeCode);
        }
        EXPECT_EQ(LvsOf(records), disk_.lvs);
        MemorySource source(bytes_);
        PartitionVolume volume(source);
        ASSERT_EQ(volume.mount(lv).Text(), "ok");
        EXPECT_EQ(FileOf(volume, "/name.txt"), "volume data\n");
    }
}

namespace {

// Where a physical volume's current metadata text lies, as its label,
// header and metadata area header say (all little-endian).
struct TextPlace {
    uint64_t header = 0;   // the metadata area header, bytes from the disk's start
    // The absolute byte offset of the text: the header's position plus the offset of the first raw
    // location.
    uint64_t text = 0;
    // The text length as the header records it. RewriteText writes this length including the
    // terminating NUL.
    uint64_t size = 0;
};

// Follows the LVM2 on-disk layout. It steps sector by sector from pv to the "LABELONE" label, then
// to the physical volume header at the offset read from label byte 20. It skips that header's
// 32-byte uuid and 8-byte size, then the zero-terminated list of 16-byte data areas. The first
// metadata area's offset, taken relative to pv, locates the header.
TextPlace TextPlaceOf(const std::vector<uint8_t>& disk, uint64_t pv)
{
    const ByteSpan bytes(disk.data(), disk.size());
    uint64_t label = pv;
    while (std::memcmp(disk.data() + label, "LABELONE", 8) != 0)
        label += 512;
    uint64_t at = label + bytes.u32le(label + 20) + 40;
    while (bytes.u64le(at) != 0 || bytes.u64le(at + 8) != 0)   // the data areas
        at += 16;
    TextPlace place;
    place.header = pv + bytes.u64le(at + 16);
    // Within the metadata area header, the first raw location holds the text's offset at byte 40
    // and its size at byte 48; its checksum is at byte 56.
    place.text = place.header + bytes.u64le(place.header + 40);
    place.size = bytes.u64le(place.header + 48);
    return place;
}

// Replaces the current text of every physical volume in `pvs` by what `edit`
// makes of it, with its size and checksums made to match.
void RewriteText(std::vector<uint8_t>& disk, const std::vector<uint64_t>& pvs,
                 const std::function<std::string(std::string)>& edit)
{
    for (uint64_t pv : pvs) {
        const TextPlace place = TextPlaceOf(disk, pv);
        std::string text(reinterpret_cast<const char*>(disk.data() + place.text), size_t(place.size));
        // The text is cut at its first NUL before editing, and one NUL is put back after it.
        // Nothing past the new terminator is cleared.
        text = edit(text.substr(0, text.find('\0'))) + std::string(1, '\0');
        std::memcpy(disk.data() + place.text, text.data(), text.size());
        auto put32 = [&](uint64_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i)
                disk[at + i] = uint8_t(value >> (8 * i));
        };
        for (int i = 0; i < 8; ++i)
            disk[place.header + 48 + i] = uint8_t(uint64_t(text.size()) >> (8 * i));
        put32(place.header + 56, LvmChecksum(ByteSpan(text.data(), text.size())));
        // The header checksum covers bytes 4-511, which include the size and the text checksum
        // written just above. It must therefore be computed last, or the header would fail its own
        // check.
        put32(place.header, LvmChecksum(ByteSpan(disk.data() + place.header + 4, 508)));
    }
}

// Only the first occurrence is replaced. A missing `from` throws, so a case whose edit matches
// nothing fails instead of silently testing an intact disk.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the metadata text holds no " + from);
    return text.replace(at, from.size(), to);
}

// The volume `lv` of the three's text: its section up to its end.
std::string SectionOf(const std::string& text, const std::string& lv)
{
    // The match includes the leading newline, so "lin {" does not match inside a longer name. The
    // returned section starts with that newline.
    const size_t start = text.find("\n" + lv + " {");
    if (start == std::string::npos)
        return {};
    int open = 0;
    for (size_t at = start; at < text.size(); ++at) {
        // Braces are counted from the section's opening one, so nested segment sections are kept.
        // The section ends at the '}' that brings the count back to 0.
        open += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
        if (text[at] == '}' && open == 0)
            return text.substr(start, at + 1 - start);
    }
    // An unterminated section gives an empty string, just as a missing one does.
    return {};
}

} // namespace

TEST_F(LvmDisks, DamageIsNamedAndNothingIsReadFromIt)
{
    make(ThreeVolumes("orvlvmdamage"));
    if (disk_.skipped)
        GTEST_SKIP() << disk_.problem;
    // Byte offsets of the two physical volumes: LBA 2048 and LBA 45056, times 512.
    const uint64_t pv0 = 2048 * 512, pv1 = 45056 * 512;
    const std::vector<uint64_t> both = {pv0, pv1};
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // The edit is applied to both copies of the metadata, so no unedited copy is left for the
    // reader to use.
    auto text = [both](std::function<std::string(std::string)> edit) -> Damage {
        return [both, edit](std::vector<uint8_t>& disk) { RewriteText(disk, both, edit); };
    };
    // The replacement is confined to one volume's section, because strings such as "extent_count =
    // 4" appear in lin and in str alike. A plain Replaced would hit whichever volume comes first.
    auto inSection = [](const std::string& lv, const std::string& from, const std::string& to) {
        return [lv, from, to](std::string t) {
            const std::string section = SectionOf(t, lv);
            return Replaced(t, section, Replaced(section, from, to));
        };
    };
    struct Case {
        const char* what;
        // Changes a copy of the finished disk in place.
        Damage damage;
        const char* problem;                 // in the listing's problems or a volume's reason
        std::vector<std::string> readable;   // the volumes still read
    };
    const std::vector<Case> cases = {
        {"label checksum", [&](std::vector<uint8_t>& d) { d[pv0 + 512 + 40] ^= 1; },
         "partition 0 (LBA 2048): LVM physical volume: the LVM label in sector 1 fails its checksum", {}},
        {"metadata area header checksum", [&](std::vector<uint8_t>& d) { d[TextPlaceOf(d, pv0).header + 100] ^= 1; },
         "partition 0 (LBA 2048): LVM physical volume: the metadata area at byte 4096: its header fails its checksum",
         {"lin", "two", "str"}},
        {"text checksum", [&](std::vector<uint8_t>& d) {
             for (uint64_t pv : both)
                 d[TextPlaceOf(d, pv).text + 10] ^= 1;
         }, "fails its checksum", {}},
        {"truncated text", text([](std::string t) { return t.substr(0, t.size() / 2); }), "the text ends inside", {}},
        {"integer past 64 bits", text([](std::string t) { return Replaced(t, "seqno = ", "seqno = 99999999999999999999"); }),
         "does not fit in 64 bits", {}},
        {"sections nested too deep", text([](std::string t) {
             std::string deep;
             for (int i = 0; i < 40; ++i)
                 deep += "s" + std::to_string(i) + " {\n";
             return Replaced(t, "physical_volumes {", deep + std::string(40, '}') + "\nphysical_volumes {");
         }), "sections nest deeper than 16", {}},
        {"extents past the physical volume", text(inSection("two", "\"pv1\", 0", "\"pv1\", 21")),
         "extents 21-23 lie past the end of physical volume pv1", {"lin", "str"}},
        {"segments that overlap", text(inSection("two", "start_extent = 3", "start_extent = 0")),
         "its segments overlap at extent 0", {"lin", "str"}},
        {"segments that leave a gap", text(inSection("two", "start_extent = 3", "start_extent = 5")),
         "its segments leave a gap at extent 3", {"lin", "str"}},
        {"huge extent count", text(inSection("lin", "extent_count = 4", "extent_count = 9223372036854775807")),
         "its 9223372036854775807 extents of 2048 sectors do not fit in 64 bits", {"two", "str"}},
        {"huge segment count", text(inSection("lin", "segment_count = 1", "segment_count = 99999999")),
         "it declares 99999999 segments and holds 1", {"two", "str"}},
        {"stripes that do not agree", text(inSection("str", "stripe_count = 2", "stripe_count = 3")),
         "its stripe_count and stripes do not agree", {"lin", "two"}},
        {"a kind not read", text(inSection("lin", "type = \"striped\"", "type = \"thin\"")), "not supported", {"two", "str"}},
        {"a missing physical volume", [&](std::vector<uint8_t>& d) {
             // Zeroing pv1's first 4096 bytes erases its label in sector 1. Only lin, which lies
             // wholly on pv0, can still be read.
             std::fill(d.begin() + long(pv1), d.begin() + long(pv1 + 4096), uint8_t(0));
         }, "physical volume pv1 (uuid ", {"lin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy of bytes_, so damage never accumulates across cases.
        std::vector<uint8_t> damaged = bytes_;
        c.damage(damaged);
        std::vector<PartitionRecord> records;
        const std::string problems = Joined(problemsOf(damaged, records));
        std::vector<std::string> readable;
        std::string reasons;
        MemorySource source(damaged);
        for (const PartitionRecord& record : records) {
            if (record.scheme != PartitionScheme::LogicalVolume)
                continue;
            // A volume's reason is collected alongside the listing's problems, because a case's
            // expected text may appear in either.
            reasons += record.name + ": " + record.unreadable + "\n";
            PartitionVolume volume(source);
            const ReadResult mounted = volume.mount(record);
            // A volume mounts exactly when its record carries no reason it is unreadable.
            EXPECT_EQ(mounted.ok(), record.unreadable.empty()) << record.name << ": " << mounted.Text();
            // When several records share this type code and first LBA, an LBA alone cannot single
            // out this volume. The by-LBA check below is then skipped.
            const bool sharesItsLba = std::count_if(records.begin(), records.end(), [&record](const PartitionRecord& other) {
                                          return other.typeCode == record.typeCode && other.firstLba == record.firstLba;
                                      }) > 1;
            if (!record.unreadable.empty()) {
                EXPECT_NE(mounted.what.find(record.unreadable), std::string::npos) << mounted.what;
                // The window mounts by the first LBA: the reason is the same.
                if (!sharesItsLba) {
                    EXPECT_NE(volume.mount(record.firstLba, record.typeCode).what.find(record.unreadable), std::string::npos);
                }
                continue;
            }
            const std::string lv = record.name.substr(record.name.find('/') + 1);
            readable.push_back(lv);
            EXPECT_EQ(FileOf(volume, "/name.txt"), "volume " + lv + "\n");
        }
        // The expected text is looked up as a substring, so the cases name only the telling part
        // of a message.
        EXPECT_NE((problems + reasons).find(c.problem), std::string::npos) << problems << reasons;
        // Both lists are sorted, so the order in which records are listed does not matter.
        std::vector<std::string> expected = c.readable;
        std::sort(expected.begin(), expected.end());
        std::sort(readable.begin(), readable.end());
        EXPECT_EQ(readable, expected) << problems << reasons;
    }
}

// The text form as LVM writes it: comments, strings with escapes, lists,
// nested sections, negative and real numbers; and what it refuses, by line.
TEST(LvmConfigParser, ReadsTheTextFormAndNamesTheLineOfWhatItRefuses)
{
    LvmConfigSection top;
    std::string problem;
    // The input covers a comment line, a trailing comment, a string with escaped quote and
    // backslash, a negative integer and a real number. It also has a list spread over two lines,
    // an empty list, a section inside a section, and a top-level value after the section.
    ASSERT_TRUE(LvmConfigParser::Parse("# a comment\nvg {\n id = \"a\\\"b\\\\c\" # trailing\n n = -12\n r = 1.5\n"
                                       " l = [\"x\", 3,\n \"y\"]\n e = []\n inner { k = 1 }\n}\nversion = 1\n",
                                       top, problem))
        << problem;
    // Only vg is a section at the top level; version is a value there.
    ASSERT_EQ(top.sections.size(), 1u);
    const LvmConfigSection& vg = top.sections[0];
    std::string text;
    int64_t number = 0;
    EXPECT_TRUE(vg.text("id", text));
    EXPECT_EQ(text, "a\"b\\c");
    EXPECT_TRUE(vg.integer("n", number));
    EXPECT_EQ(number, -12);
    EXPECT_EQ(vg.find("r")->kind, LvmConfigValue::Kind::Real);
    EXPECT_EQ(vg.find("l")->items.size(), 3u);
    EXPECT_TRUE(vg.listHolds("l", "y"));
    EXPECT_TRUE(vg.find("e")->items.empty());
    ASSERT_NE(vg.section("inner"), nullptr);
    EXPECT_TRUE(top.integer("version", number));

    const std::pair<const char*, const char*> refused[] = {
        {"a {\n b = 1\n", "line 3: the text ends inside section a"},
        {"a = \"open\n", "line 2: the text ends inside a string"},
        {"a = [1, [2]]", "line 1: a list inside a list"},
        {"a = [1 2]", "line 1: ',' or ']' was expected in a list"},
        {"\n\n}", "line 3: '}' without a section to close"},
        {"a b", "line 1: '=' or '{' was expected after a"},
        {"a = ", "line 1: the text ends where a value was expected"},
        {"a = -", "line 1: a digit was expected after '-'"},
        {"a = 9223372036854775808", "line 1: the integer 9223372036854775808 does not fit in 64 bits"},
        {"= 1", "line 1: a name was expected, not '='"},
    };
    for (const auto& [input, expected] : refused) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(LvmConfigParser::Parse(input, top, problem));
        EXPECT_EQ(problem, expected);
    }
    // The text ends at its first NUL, as the metadata area's text does.
    ASSERT_TRUE(LvmConfigParser::Parse(std::string("a = 1\n\0garbage {", 17), top, problem)) << problem;
}

// Of the copies of the group's text on its physical volumes, the one with the
// highest sequence number describes it, wherever it lies.
TEST_F(LvmDisks, TheNewestCopyOfTheMetadataDescribesTheGroup)
{
    make(ThreeVolumes("orvlvmnewest"));
    if (disk_.skipped)
        GTEST_SKIP() << disk_.problem;
    std::vector<uint8_t> disk = bytes_;
    // Only pv1's copy is rewritten. For example, "seqno = 5" becomes "seqno = 6", and lin is
    // renamed, so the listed names show which copy was read.
    RewriteText(disk, {45056 * 512}, [](std::string t) {
        const size_t at = t.find("seqno = ") + 8;
        const std::string newer = std::to_string(std::stoll(t.substr(at)) + 1);
        // The number is replaced up to the end of its line, whatever its width was.
        t.replace(at, t.find('\n', at) - at, newer);
        return Replaced(t, "\nlin {", "\nnewer {");
    });
    std::vector<PartitionRecord> records;
    EXPECT_EQ(Joined(problemsOf(disk, records)), "");
    std::vector<std::string> names;
    for (const PartitionRecord& record : records)
        names.push_back(record.name);
    // The two partition records have empty names. The volumes follow in the order of their
    // sections in pv1's text, with lin's section now named newer.
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "orvlvmnewest/newer", "orvlvmnewest/two", "orvlvmnewest/str"}));
}

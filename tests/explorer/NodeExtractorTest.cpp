// Walking a mounted file system and extracting its files, on a file system
// made up in memory: the walk's guards, path lookup, and extraction that
// stays inside its destination whatever the image's names, streams data
// through holes, and names what it could not read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "MemorySource.h"
#include "NodeExtractor.h"
#include "NodeTree.h"
#include "ProblemRangeSource.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ProblemRangeSource;
using orvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// parent is left unset here; FakeFileSystem::folder fills it in.
NodeEntry entry(const std::string& name, uint64_t node, bool folder, uint64_t size = 0)
{
    NodeEntry e;
    e.name = name;
    e.node = node;
    e.isFolder = folder;
    e.size = size;
    return e;
}

// Nodes held in a map; counts the reads of each.
class FakeFileSystem : public FileSystemVolume {
public:
    uint64_t rootNode() const override { return 2; }
    ReadResult readNode(uint64_t number, NodeRecord& node) override
    {
        ++reads[number];
        // The record is reset first, so a failed read leaves no field from an earlier node.
        node = NodeRecord();
        const auto found = nodes.find(number);
        if (found == nodes.end()) {
            // An unknown node number reads as a corrupt record. The problem is both stored in the
            // record and returned.
            node.problem = ReadResult::Failed(ReadProblem::Corrupt, "record " + std::to_string(number) + " fails its check");
            return node.problem;
        }
        node = found->second;
        return ReadResult::Ok(0);
    }

    void folder(uint64_t number, std::vector<NodeEntry> entries)
    {
        NodeRecord& n = nodes[number];
        // Every entry's parent becomes this folder's number, whatever the entry points to.
        n.isFolder = true;
        n.nodeNumber = number;
        for (NodeEntry& e : entries)
            e.parent = number;
        n.entries = std::move(entries);
    }
    // A reference is returned so that a test can attach a read problem to the file. std::map keeps
    // references valid as more nodes are added.
    NodeRecord& file(uint64_t number, uint64_t size, std::vector<DiskExtent> extents = {})
    {
        NodeRecord& n = nodes[number];
        n.nodeNumber = number;
        n.size = size;
        n.extents = std::move(extents);
        // Fixed modified and accessed times, so that extraction has times to give the files it
        // writes.
        n.modified = 1700000000;
        n.accessed = 1700000100;
        return n;
    }

    std::map<uint64_t, NodeRecord> nodes;
    std::map<uint64_t, int> reads;
};

std::set<std::string> treeOf(const std::string& root)
{
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(item.path(), root).string() + (fs::is_directory(item.symlink_status()) ? "/" : ""));
    return paths;
}

// A file that cannot be opened reads as "", so an expectation on a missing file fails on its
// content.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Extraction {
    NodeExtractor::Result result;
    std::vector<std::string> notices;
};

class NodeExtraction : public ::testing::Test {
protected:
    // An 8 MiB in-memory disk of PatternData, so bytes read from different offsets differ.
    NodeExtraction() : disk_(orvane::testing::PatternData(8 * kMiB, 3)) {}

    Extraction extractFolder(uint64_t folder, const std::string& destination, const ByteSource* disk = nullptr)
    {
        return extract(true, folder, destination, disk);
    }
    Extraction extractFile(uint64_t node, const std::string& destination, const ByteSource* disk = nullptr)
    {
        return extract(false, node, destination, disk);
    }
    Extraction extract(bool folder, uint64_t node, const std::string& destination, const ByteSource* disk)
    {
        Extraction e;
        // Each extraction builds a new NodeTree over the shared fake file system, so no cached
        // node carries over between calls.
        NodeTree tree(fs_);
        // Every notice line goes into the Extraction. The disk defaults to disk_ unless a test
        // supplies a source that reports problem ranges.
        NodeExtractor extractor(tree, disk ? *disk : disk_, {[&](const std::string& line) { e.notices.push_back(line); }, {}});
        // "/" and "/file" are the image paths that the notices name.
        e.result = folder ? extractor.ExtractFolder(node, "/", destination) : extractor.ExtractFile(node, "/file", destination);
        return e;
    }
    // A small file whose data is `length` bytes of the disk at `lba`.
    void smallFile(uint64_t number, uint64_t lba, uint64_t length) { fs_.file(number, length, {DiskExtent::Data(lba, 8)}); }
    // Expected content is read from disk_ itself, never through a problem-range source.
    std::string diskBytes(uint64_t offset, uint64_t length) const
    {
        std::vector<uint8_t> bytes(length);
        disk_.read(offset, length, bytes.data());
        return std::string(bytes.begin(), bytes.end());
    }

    FakeFileSystem fs_;
    MemorySource disk_;
    TempDir dir_;
};

bool anyMentions(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace

TEST(NodeTree, WalksEveryFolderOnceAndReadsEachOnce)
{
    FakeFileSystem fs;
    // ".", ".." and "loop" point back at the root, and "docs/up" points to it as well. "again"
    // points to folder 11, which "deep" reaches too.
    fs.folder(2, {entry(".", 2, true), entry("..", 2, true), entry("docs", 10, true), entry("loop", 2, true),
                  entry("file", 20, false, 5)});
    fs.folder(10, {entry(".", 10, true), entry("..", 2, true), entry("up", 2, true), entry("deep", 11, true),
                   entry("again", 11, true)});
    fs.folder(11, {entry("x", 21, false, 7)});
    NodeTree tree(fs);
    std::vector<std::string> paths, problems;
    EXPECT_TRUE(tree.Walk(2, [&](const NodeTree::WalkItem& item) { paths.push_back(item.path); }, problems));
    // "." and ".." are not listed. "loop", "docs/up" and "docs/again" are listed but not entered,
    // because their folders were already walked, so there is no "docs/again/x".
    const std::vector<std::string> expected = {"docs", "docs/up", "docs/deep", "docs/deep/x", "docs/again", "loop", "file"};
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(problems.empty());
    // A second walk and a lookup read nothing again.
    tree.Walk(10, [](const NodeTree::WalkItem&) {}, problems);
    NodeTree::Found found;
    std::string error;
    EXPECT_TRUE(tree.Resolve("docs/deep/x", found, error));
    EXPECT_EQ(fs.reads, (std::map<uint64_t, int>{{2, 1}, {10, 1}, {11, 1}}));
}

TEST(NodeTree, ResolvesPathsFromTheRoot)
{
    FakeFileSystem fs;
    fs.folder(2, {entry("docs", 10, true), entry("file", 20, false), entry("Twin", 30, false), entry("twin", 31, false)});
    fs.folder(10, {entry("Deep", 11, true)});
    fs.folder(11, {entry("x", 21, false)});
    NodeTree tree(fs);
    struct Case {
        std::string path;
        uint64_t node;              // 0: not found
        const char* error;
    };
    const Case cases[] = {
        {"", 2, nullptr},           {"/", 2, nullptr},           {"/docs/Deep/x", 21, nullptr},
        {"DOCS/deep", 11, nullptr}, {"docs//Deep/./x", 21, nullptr}, {"docs/../file", 20, nullptr},
        {"Twin", 30, nullptr},      {"TWIN", 0, "/TWIN: no such file"},   // two entries differ only by case
        {"docs/nothing", 0, "/docs/nothing: no such file or folder"},
        {"file/x", 0, "/file is a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        NodeTree::Found found;
        std::string error;
        EXPECT_EQ(tree.Resolve(c.path, found, error), c.node != 0);
        if (c.node != 0)
            EXPECT_EQ(found.node, c.node);
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(NodeTree, NamesFoldersThatCannotBeReadAndGoesOn)
{
    FakeFileSystem fs;
    fs.folder(2, {entry("lost", 99, true), entry("kept", 10, true)});
    fs.folder(10, {entry("a", 20, false)});
    NodeTree tree(fs);
    std::vector<std::string> paths, problems;
    // Walk returns false, yet still lists "lost" and goes on into "kept". The single problem names
    // the path, the node and the read error.
    EXPECT_FALSE(tree.Walk(2, [&](const NodeTree::WalkItem& item) { paths.push_back(item.path); }, problems));
    EXPECT_EQ(paths, (std::vector<std::string>{"lost", "kept", "kept/a"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("lost: node 99 cannot be read: damaged: record 99 fails its check"), std::string::npos)
        << problems[0];
}

TEST_F(NodeExtraction, NamesFromTheImageNeverLeaveTheDestination)
{
    fs_.folder(2, {entry(".", 2, true), entry("..", 2, true), entry("..", 20, false, 10), entry(".", 21, false, 10),
                   entry("", 22, false, 10), entry("a/b", 23, false, 10), entry("/etc", 24, false, 10),
                   entry("Same", 25, false, 10), entry("same", 26, false, 10), entry("sub", 10, true)});
    fs_.folder(10, {entry("../../escape", 27, false, 10), entry("..", 28, false, 10)});
    // Nodes 20-28 are the nine files. Each reads 10 bytes at the LBA equal to its node number, so
    // written content shows which node it came from.
    for (uint64_t node = 20; node <= 28; ++node)
        smallFile(node, node, 10);
    const std::string destination = dir_.file("out");
    const Extraction e = extractFolder(2, destination);
    EXPECT_FALSE(e.result.destinationFailed) << e.result.destinationError;
    EXPECT_EQ(e.result.files, 9u);
    EXPECT_EQ(e.result.folders, 1u);
    EXPECT_EQ(e.result.skipped, 0u);
    // Names are numbered per folder: sub's ".." becomes "_" again, without a number. "same" takes
    // "(2)" because "Same" differs only by case.
    const std::set<std::string> expected = {"_", "_ (2)", "_ (3)", "a_b", "_etc", "Same", "same (2)", "sub/",
                                            "sub/.._.._escape", "sub/_"};
    EXPECT_EQ(treeOf(destination), expected);
    EXPECT_EQ(treeOf(dir_.path()).size(), expected.size() + 1) << "nothing beside the destination";
    // Eight of the nine file names are rewritten, each with one notice; only "Same" is written as
    // stored.
    EXPECT_EQ(e.notices.size(), 8u);
    EXPECT_TRUE(anyMentions(e.notices, "/a/b: written as \"a_b\" (holds a slash)"));
    // "same (2)" holds node 26's bytes: the rewrite gave it a new name instead of overwriting
    // "Same".
    EXPECT_EQ(fileText(destination + "/same (2)"), diskBytes(26 * 512, 10));
    EXPECT_EQ(fileText(destination + "/sub/.._.._escape"), diskBytes(27 * 512, 10));
}

TEST_F(NodeExtraction, LinksAndFilesAlreadyInTheDestinationAreNotWrittenThrough)
{
    fs_.folder(2, {entry("sub", 10, true), entry("file", 20, false, 10), entry("plain", 21, false, 10)});
    fs_.folder(10, {entry("inside", 22, false, 10)});
    for (uint64_t node = 20; node <= 22; ++node)
        smallFile(node, node, 10);
    const std::string outside = dir_.file("outside");
    fs::create_directory(outside);
    std::ofstream(outside + "/target") << "keep";
    const std::string destination = dir_.file("out");
    fs::create_directory(destination);
    // A folder link and a file link are placed in the destination, where the extracted "sub" and
    // "file" would go.
    fs::create_directory_symlink(outside, destination + "/sub");
    fs::create_symlink(outside + "/target", destination + "/file");

    const Extraction e = extractFolder(2, destination);
    EXPECT_EQ(treeOf(outside), (std::set<std::string>{"target"}));
    EXPECT_EQ(fileText(outside + "/target"), "keep");
    // Only "plain" is written. The two skips are "sub", through which "inside" would have gone,
    // and "file".
    EXPECT_EQ(e.result.files, 1u);
    EXPECT_EQ(e.result.skipped, 2u);
    EXPECT_TRUE(anyMentions(e.notices, "/sub: cannot open the folder made for it: is a symbolic link; not followed"));
    EXPECT_TRUE(anyMentions(e.notices, "/file: cannot be written: exists already"));

    // The destination itself a link: refused.
    fs::create_directory_symlink(outside, dir_.file("linked"));
    const Extraction linked = extractFolder(2, dir_.file("linked"));
    EXPECT_TRUE(linked.result.destinationFailed);
    EXPECT_EQ(treeOf(outside), (std::set<std::string>{"target"}));
    // A single file's destination that is a link: refused, not followed.
    const Extraction single = extractFile(20, destination + "/file");
    EXPECT_TRUE(single.result.destinationFailed);
    EXPECT_EQ(fileText(outside + "/target"), "keep");
}

TEST_F(NodeExtraction, FileDataFollowsItsExtentsThroughHolesAndIsCutToItsSize)
{
    // 1 MiB at LBA 100, a 1 MiB hole, then 1.5 MiB at LBA 6000 of which the file uses 1 MiB + 100 bytes.
    const uint64_t size = 3 * kMiB + 100;
    // 2048 sectors at LBA 100 make 1 MiB and the hole is 1 MiB. The 3072 sectors at LBA 6000 make
    // 1.5 MiB, of which the size leaves 1 MiB + 100 bytes, so the last extent is cut.
    fs_.file(20, size, {DiskExtent::Data(100, 2048), DiskExtent::Hole(2048), DiskExtent::Data(6000, 3072)});
    const std::string destination = dir_.file("big.bin");
    const Extraction e = extractFile(20, destination);
    EXPECT_FALSE(e.result.destinationFailed) << e.result.destinationError;
    EXPECT_TRUE(e.notices.empty());
    // The hole must come out as 1 MiB of zero bytes.
    const std::string expected = diskBytes(100 * 512, kMiB) + std::string(kMiB, '\0') + diskBytes(6000 * 512, kMiB + 100);
    const std::string written = fileText(destination);
    ASSERT_EQ(written.size(), size);
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(e.result.bytes, size);
    EXPECT_EQ(fs::last_write_time(destination).time_since_epoch().count() != 0, true);
}

TEST_F(NodeExtraction, DataThatCannotBeReadIsNamedPerFile)
{
    fs_.folder(2, {entry("absent.bin", 20, false), entry("damaged.bin", 21, false), entry("compressed.bin", 22, false),
                   entry("lost.bin", 99, false), entry("fine.bin", 23, false)});
    // absent.bin's 2 MiB lie at LBA 0-4095. damaged.bin's one extent starts at LBA 4096, right
    // after it.
    fs_.file(20, 2 * kMiB, {DiskExtent::Data(0, 4096)});
    fs_.file(21, 1000, {DiskExtent::Data(4096, 8)});
    fs_.file(22, 1000, {DiskExtent::Data(5000, 8)}).problem =
        ReadResult::Failed(ReadProblem::Unsupported, "compressed data (LZNT1)");
    smallFile(23, 6000, 1000);
    // The second MiB of absent.bin is not in the backup; damaged.bin's sector is damaged.
    const ProblemRangeSource absent(disk_, kMiB, 2 * kMiB, ReadProblem::Absent);
    // The two sources are stacked: bytes 1-2 MiB read as absent, and the sector at byte 2097152
    // reads as corrupt.
    const ProblemRangeSource disk(absent, 4096 * 512, 4097 * 512, ReadProblem::Corrupt);
    const std::string destination = dir_.file("out");
    const Extraction e = extractFolder(2, destination, &disk);
    EXPECT_EQ(treeOf(destination), (std::set<std::string>{"absent.bin", "damaged.bin", "fine.bin"}));
    // absent.bin and damaged.bin are still written and counted by their problem. The two skips are
    // compressed.bin and lost.bin, which is node 99, not in the map.
    EXPECT_EQ(e.result.absentFiles, 1u);
    EXPECT_EQ(e.result.damagedFiles, 1u);
    EXPECT_EQ(e.result.skipped, 2u);
    // The offset counts bytes of the disk, not of the file: damaged.bin's notice gives 4096 × 512
    // = 2097152, though its data starts at file offset 0.
    EXPECT_TRUE(anyMentions(e.notices, "/absent.bin: absent: block at offset 1048576 (1 of its 2 MiB)"));
    EXPECT_TRUE(anyMentions(e.notices, "/damaged.bin: damaged: block at offset 2097152"));
    EXPECT_TRUE(anyMentions(e.notices, "/compressed.bin: not supported yet: compressed data (LZNT1); not written"));
    EXPECT_TRUE(anyMentions(e.notices, "/lost.bin: node 99 cannot be read"));
    // The absent half of the file is written as zeros after the first MiB that could be read.
    EXPECT_EQ(fileText(destination + "/absent.bin"), diskBytes(0, kMiB) + std::string(kMiB, '\0'));
}

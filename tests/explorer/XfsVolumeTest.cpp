// XFS images made by mkfs.xfs from a prototype of a folder tree, version 5
// and version 4: every folder lists what xfs_db lists (names, inode numbers,
// files, folders and links), every file reads back byte for byte, every link
// gives its target. xfs_db then cuts a large file into extents out of order,
// with a hole and an unwritten extent, and the file reads as those extents
// say. The damaged cases are in XfsVolumeDamageTest.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ExtImage.h"
#include "FileSystemOpener.h"
#include "LocalImageSource.h"
#include "NodeData.h"
#include "TempDir.h"
#include "TestContainers.h"
#include "XfsImage.h"
#include "XfsVolume.h"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
// With 4 KiB blocks big.bin is 6144 blocks, 768 per chunk. With the version 4 case's 1 KiB blocks
// it is 24576 blocks, 3072 per chunk. Both divide evenly by kChunks, as the extents test requires.
constexpr uint64_t kBigSize = 24 * kMiB;
constexpr uint64_t kChunks = 8;   // the big file is cut into this many extents

// The same length and seed always give the same bytes. This is how the extents test rebuilds
// big.bin's content without reading the tree.
std::string Pattern(size_t length, uint32_t seed)
{
    const std::vector<uint8_t> bytes = PatternData(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

// The number is padded to five digits, so every name has one length. For example,
// "entry-with-a-rather-long-name-00042.txt" is 39 bytes.
std::string ManyName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "entry-with-a-rather-long-name-%05d.txt", i);
    return name;
}

const std::string kUtf8Name = "\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9-\xE5\x90\x8D\xE5\x89\x8D.txt";
// 251 'L's plus ".txt" make a name of 255 bytes.
const std::string kLongName = std::string(251, 'L') + ".txt";
// "far/" plus 700 't's gives a 704-byte target. It points at nothing in the tree; the checks only
// compare its stored text.
const std::string kLongTarget = "far/" + std::string(700, 't');

// Folders of each form: short (in the inode), block (one block), leaf (a few
// data blocks) and node (thousands of entries, their blocks between the
// files' data).
void WriteTree(const std::string& root)
{
    WriteTreeFile(root + "/a/b/c/d/e/f/g/h/i/j/deep.txt", "deep inside\n");
    WriteTreeFile(root + "/empty", "");
    WriteTreeFile(root + "/tiny.txt", "hi\n");
    WriteTreeFile(root + "/names/" + kUtf8Name, "utf-8 names\n");
    WriteTreeFile(root + "/names/" + kLongName, "a name of 255 bytes\n");
    // File i of /block holds 7 * i bytes, so sizes run from 0 (file 0) to 273 (file 39).
    for (int i = 0; i < 40; ++i)
        WriteTreeFile(root + "/block/" + std::to_string(i), Pattern(size_t(i) * 7, uint32_t(i)));
    // Leaf files hold 3 * i bytes. Their seeds start at 1000, so they do not repeat the /block
    // seeds.
    for (int i = 0; i < 300; ++i)
        WriteTreeFile(root + "/leaf/" + ManyName(i), Pattern(size_t(i) * 3, uint32_t(i + 1000)));
    // Every fifth entry (i % 5 == 0) is empty. The rest hold (i % 700) * 11 bytes, at most 699 *
    // 11 = 7689.
    for (int i = 0; i < 4000; ++i)
        WriteTreeFile(root + "/many/" + ManyName(i), i % 5 == 0 ? std::string() : Pattern(size_t(i % 700) * 11, uint32_t(i)));
    WriteTreeFile(root + "/medium.bin", Pattern(300 * kKiB + 17, 5));
    WriteTreeFile(root + "/big.bin", Pattern(kBigSize, 6));
    // The targets are relative: link-short names a sibling file and link-to-folder names a/b. The
    // checks read the target text and never follow it.
    fs::create_symlink("tiny.txt", root + "/link-short");
    fs::create_symlink(kLongTarget, root + "/link-long");
    fs::create_directory_symlink("b", root + "/a/link-to-folder");
}

// label names the test instance and is what PrintTo prints. checksums selects a version 5 image
// when true. extra goes to MakeXfsImage as further mkfs.xfs arguments.
struct ImageCase {
    const char* label;
    bool checksums;
    std::vector<std::string> extra;
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.label; }

class XfsVolumeImage : public ::testing::TestWithParam<ImageCase> {
protected:
    // This runs before every test, so each test gets a fresh tree and image and the xfs_db writes
    // of the extents test reach no other test. MakeXfsImage returns an empty string on success.
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.xfs") || !ToolAvailable("xfs_db"))
            GTEST_SKIP() << "mkfs.xfs and xfs_db (xfsprogs) are needed to make XFS images";
        tree_ = scratch_.file("tree");
        image_ = scratch_.file("image");
        WriteTree(tree_);
        XfsImageOptions options;
        options.checksums = GetParam().checksums;
        options.extraArguments = GetParam().extra;
        ASSERT_EQ(MakeXfsImage(tree_, image_, options), "");
    }

    // The extents test calls this only after xfs_db has rewritten the image, so the volume sees
    // the cut extents.
    void mount()
    {
        ASSERT_EQ(disk_.open(image_).Text(), "ok");
        ASSERT_EQ(volume_.mount(0).Text(), "ok");
    }

    // Reads the node's record, then its whole content from offset 0 through ReadNodeData into a
    // buffer sized by the record. Failures are EXPECTs, so the caller goes on and the bytes then
    // compare unequal.
    std::string fileBytes(uint64_t number, NodeRecord& node)
    {
        EXPECT_TRUE(volume_.readNode(number, node).ok());
        std::string bytes(size_t(node.size), '\0');
        const ReadResult read = ReadNodeData(disk_, node, 0, node.size, reinterpret_cast<uint8_t*>(&bytes[0]));
        EXPECT_TRUE(read.ok()) << read.Text();
        return bytes;
    }

    // Checks the folder against xfs_db and the tree, then every child.
    void checkFolder(uint64_t number, const std::string& path, int depth = 0)
    {
        SCOPED_TRACE("/" + path);
        // Bounds the recursion. The deepest folder, a/b/c/d/e/f/g/h/i/j, sits at depth 10, so 20
        // trips only if entries lead back into a folder already walked.
        ASSERT_LT(depth, 20);
        NodeRecord folder;
        ASSERT_TRUE(volume_.readNode(number, folder).ok());
        EXPECT_TRUE(folder.problem.ok()) << folder.problem.Text();
        ASSERT_TRUE(folder.isFolder);
        // xfs_db's entries are keyed by name. The counts must agree, and each entry read must
        // appear exactly once, so any extra or missing entry fails.
        const auto shown = XfsDbListing(image_, "/" + path);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(folder.entries.size(), shown.size());
        for (const NodeEntry& entry : folder.entries) {
            const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
            SCOPED_TRACE(child);
            ASSERT_EQ(shown.count(entry.name), 1u) << "not listed by xfs_db";
            const XfsDbEntry& theirs = shown.at(entry.name);
            EXPECT_EQ(entry.node, theirs.inode);
            // Every entry must record the folder it was read from as its parent.
            EXPECT_EQ(entry.parent, number);
            const fs::path source = fs::path(tree_) / child;
            // Without file types in the folders xfs_db shows "unknown": the tree says.
            const fs::file_status status = fs::symlink_status(source);
            const std::string type = theirs.type != "unknown" ? theirs.type
                                     : fs::is_symlink(status)  ? "symlink"
                                     : fs::is_directory(status) ? "directory"
                                                                : "regular";
            EXPECT_EQ(entry.isFolder, type == "directory");
            EXPECT_EQ(entry.isLink, type == "symlink");
            // Only folders recurse. Links are checked as links and never followed, so
            // link-to-folder does not lead back into a/b.
            if (entry.isFolder) {
                checkFolder(entry.node, child, depth + 1);
            } else if (entry.isLink) {
                NodeRecord link;
                ASSERT_TRUE(volume_.readNode(entry.node, link).ok());
                EXPECT_TRUE(link.problem.ok()) << link.problem.Text();
                EXPECT_TRUE(link.isLink);
                EXPECT_EQ(link.linkTarget, fs::read_symlink(source).string());
                // 0xF000 masks the file-type bits of the mode, and 0xA000 is the symbolic-link
                // type.
                EXPECT_EQ(link.mode & 0xF000, 0xA000u);
            } else if (child != "big.bin") {
                NodeRecord file;
                const std::string bytes = fileBytes(entry.node, file);
                EXPECT_TRUE(file.problem.ok()) << file.problem.Text();
                EXPECT_EQ(entry.size, fs::file_size(source));
                const std::vector<uint8_t> want = ReadWholeFile(source.string());
                EXPECT_TRUE(bytes == std::string(want.begin(), want.end())) << "not the source's bytes";
                // 0100644 is a regular file with rw-r--r--. One link is expected because the tree
                // makes no hard links.
                EXPECT_EQ(file.mode, 0100644u);
                EXPECT_EQ(file.linkCount, 1u);
                ++filesChecked_;
            }
        }
    }

    // xfs_db's name for the inode's extent list differs by inode version: u3.bmx with checksums,
    // u.bmx without.
    std::string fieldPrefix() const { return GetParam().checksums ? "u3.bmx" : "u.bmx"; }

    TempDir scratch_;
    std::string tree_, image_;
    LocalImageSource disk_;
    XfsVolume volume_{disk_};
    int filesChecked_ = 0;
};

TEST_P(XfsVolumeImage, EveryFolderListsAsXfsDbListsItAndEveryFileReadsBackWhole)
{
    mount();
    EXPECT_EQ(volume_.geometry().version5, GetParam().checksums);
    checkFolder(volume_.rootNode(), "");
    // Besides big.bin the tree has 4346 regular files: deep.txt, empty, tiny.txt, 2 names, 40 +
    // 300 + 4000, and medium.bin. More than 4300 shows the large folders were walked.
    EXPECT_GT(filesChecked_, 4300);
    NodeRecord root;
    ASSERT_TRUE(volume_.readNode(volume_.rootNode(), root).ok());
    EXPECT_EQ(root.mode, 040755u);
    EXPECT_GT(root.modified, 1600000000);   // made today: the times decode

    // The folders come in every form the reader knows.
    bool ok = false;
    // Prints core.format of /a, /block and /many. The three finds below only ask that each of
    // local, extents and btree appears somewhere in the output.
    const std::string forms = XfsDb(image_, {"path /a", "print core.format", "path /block", "print core.format",
                                             "path /many", "print core.format core.nextents"},
                                    false, ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(forms.find("core.format = 1 (local)"), std::string::npos) << forms;
    EXPECT_NE(forms.find("core.format = 2 (extents)"), std::string::npos) << forms;
    EXPECT_NE(forms.find("core.format = 3 (btree)"), std::string::npos) << forms;
}

// The prototype writes each file in one extent; xfs_db cuts big.bin into
// kChunks extents mapped in reverse order, drops chunk 2 and the last (holes)
// and marks chunk 5 unwritten (zeros).
TEST_P(XfsVolumeImage, CutExtentsReadInTheirOrderWithHolesAndUnwrittenExtentsAsZeros)
{
    bool ok = false;
    // big.bin's inode number as xfs_db lists it in the root folder.
    const std::string number = std::to_string(XfsDbListing(image_, "/").at("big.bin").inode);
    const std::string printed = XfsDb(image_, {"inode " + number, "print " + fieldPrefix()}, false, ok);
    std::smatch match;
    // Captures startblock and blockcount of extent record 0, laid out as [startoff, startblock,
    // blockcount, flag] with startoff 0 and flag 0. This record covers the whole of big.bin.
    ASSERT_TRUE(std::regex_search(printed, match, std::regex("0:\\[0,([0-9]+),([0-9]+),0\\]"))) << printed;
    const uint64_t start = std::stoull(match[1]);
    const uint64_t blocks = std::stoull(match[2]);
    // The chunk size in blocks. For example, 6144 / 8 = 768 with 4 KiB blocks.
    ASSERT_EQ(blocks % kChunks, 0u);
    const uint64_t chunk = blocks / kChunks;
    std::vector<std::string> commands = {"inode " + number};
    uint64_t slot = 0;
    // Chunks 2 and 7 get no record, which leaves holes; the other six take slots 0 to 5 in file
    // order. Chunk i is pointed at chunk 7 - i of the old extent. With 768-block chunks, i = 3
    // goes to slot 2 with startoff 2304 and startblock start + 4 * 768.
    for (uint64_t i = 0; i < kChunks; ++i) {
        if (i == 2 || i == kChunks - 1)
            continue;
        const std::string field = fieldPrefix() + "[" + std::to_string(slot++) + "].";
        // nextents is raised to the slot count before each record is written, ending at 6.
        commands.push_back("write core.nextents " + std::to_string(slot));
        commands.push_back("write " + field + "startoff " + std::to_string(i * chunk));
        commands.push_back("write " + field + "startblock " + std::to_string(start + (kChunks - 1 - i) * chunk));
        commands.push_back("write " + field + "blockcount " + std::to_string(chunk));
        // Chunk 5 keeps its blocks mapped but is flagged unwritten, so it must read as zeros.
        commands.push_back("write " + field + "extentflag " + std::string(i == 5 ? "1" : "0"));
    }
    // ok now reflects this writing call, not the print above, whose ok was never checked.
    XfsDb(image_, commands, true, ok);
    ASSERT_TRUE(ok);
    mount();

    const std::string source = Pattern(kBigSize, 6);
    const uint64_t chunkBytes = kBigSize / kChunks;
    // Expected bytes: zeros for chunks 2, 5 and 7. Every other chunk i holds the source's chunk 7
    // - i, since its startblock points there.
    std::string expected(kBigSize, '\0');
    for (uint64_t i = 0; i < kChunks; ++i)
        if (i != 2 && i != 5 && i != kChunks - 1)
            expected.replace(i * chunkBytes, chunkBytes, source, (kChunks - 1 - i) * chunkBytes, chunkBytes);
    NodeRecord file;
    const std::string bytes = fileBytes(std::stoull(number), file);
    EXPECT_TRUE(file.problem.ok()) << file.problem.Text();
    // Cutting changes no size; the dropped tail chunk still lies inside kBigSize.
    EXPECT_EQ(file.size, kBigSize);
    EXPECT_TRUE(bytes == expected) << "not the extents' bytes in file order";
    uint64_t holes = 0;
    for (const DiskExtent& extent : file.extents)
        holes += extent.hole ? 1 : 0;
    EXPECT_EQ(holes, 3u);   // the dropped chunk, the unwritten one and the tail
}

TEST_P(XfsVolumeImage, TheOpenerKnowsTheFileSystemByItsBytes)
{
    mount();
    // Detection from the image's own bytes must name XFS, and opening the volume as XFS must then
    // succeed.
    const ReadOutcome<FileSystemKind> kind = ChooseFileSystem(disk_, 0, 131);
    ASSERT_TRUE(kind.ok()) << kind.problem().Text();
    EXPECT_EQ(kind.value(), FileSystemKind::Xfs);
    MountedVolume opened = OpenFileSystem(FileSystemKind::Xfs, disk_, 0);
    ASSERT_TRUE(opened.ok()) << opened.problem().Text();
}

// Each case becomes its own test instance, named by its label through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Versions, XfsVolumeImage,
    ::testing::Values(ImageCase{"version5", true, {}},
                      // 1 KiB blocks with 4 KiB folder blocks, 256-byte inodes, no file types in folders
                      ImageCase{"version4", false, {"-b", "size=1024", "-n", "size=4096,ftype=0", "-i", "size=256"}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.label); });

} // namespace

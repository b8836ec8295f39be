// Damaged XFS images: a version 5 image made by mkfs.xfs, then changed in one
// place, by hand (with the checksum put right where the damage is not the
// checksum itself) or by xfs_db in expert mode (which keeps the inode's
// checksum right). Each refuses the mount or gives a problem naming its
// place; none crashes, loops or lists a block's entries twice.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "Crc32c.h"
#include "ExtImage.h"
#include "LocalImageSource.h"
#include "TempDir.h"
#include "XfsImage.h"
#include "XfsVolume.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Reads `length` bytes starting at `offset`. Any bytes the stream does not deliver stay zero,
// because the vector starts zero-filled.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t length)
{
    std::vector<uint8_t> bytes(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length));
    return bytes;
}

void WriteAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Opening with both in and out changes bytes in place. The file keeps its length and
    // everything around the patch, where out alone would truncate it.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the low `size` bytes of `value` most significant first. For example, PutBe(b, 0x68, 3072,
// 2) stores 0x0C then 0x00.
void PutBe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * (size - 1 - i)));
}

// Rewrites `length` bytes at `offset` through `change`, then stores the
// block's CRC-32C at `crcOffset` as version 5 keeps it.
void Patch(const std::string& image, uint64_t offset, size_t length, size_t crcOffset,
           const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::vector<uint8_t> bytes = ReadAt(image, offset, length);
    change(bytes);
    // kNoCrc leaves the block's stored checksum as it was, so the change itself makes the checksum
    // fail.
    if (crcOffset != SIZE_MAX) {
        // The checksum field is zeroed before computing, because the CRC covers the whole block
        // with its own field counted as zeros.
        for (int i = 0; i < 4; ++i)
            bytes[crcOffset + size_t(i)] = 0;
        const uint32_t crc = Crc32c::Compute(bytes.data(), bytes.size());
        // The CRC is stored low byte first, unlike the big-endian fields PutBe writes around it.
        for (int i = 0; i < 4; ++i)
            bytes[crcOffset + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    WriteAt(image, offset, bytes);
}

// Offsets of the CRC field inside each kind of block: the superblock, a folder data block, an
// inode and a B+tree block.
constexpr size_t kSuperblockCrc = 0xE0;
constexpr size_t kFolderCrc = 4;
constexpr size_t kInodeCrc = 0x64;
constexpr size_t kTreeCrc = 0x40;
// Passed as crcOffset to say the block is not resealed after the change.
constexpr size_t kNoCrc = SIZE_MAX;

class XfsVolumeDamage : public ::testing::Test {
protected:
    // Builds one pristine image per test. Every case then damages its own copy of it, so no case
    // sees another's damage.
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.xfs") || !ToolAvailable("xfs_db"))
            GTEST_SKIP() << "mkfs.xfs and xfs_db (xfsprogs) are needed to make XFS images";
        const std::string tree = scratch_.file("tree");
        WriteTreeFile(tree + "/tiny.txt", "hi\n");
        WriteTreeFile(tree + "/medium.bin", std::string(300000, 'm'));
        // Forty entries take /block's listing out of the inode into a data block.
        // firstDataBlockOffset and the 40-entry expectation below both depend on this.
        for (int i = 0; i < 40; ++i)
            WriteTreeFile(tree + "/block/entry-" + std::to_string(i), "x");
        // Its blocks fall between the files' data: its fork is an extent B+tree.
        for (int i = 0; i < 2000; ++i)
            WriteTreeFile(tree + "/many/entry-with-a-long-name-" + std::to_string(i), std::string(size_t(i % 5) * 1000, 'e'));
        // The symlink gives the link-target case a node whose stored size can be inflated.
        std::filesystem::create_symlink("tiny.txt", tree + "/link");
        pristine_ = scratch_.file("pristine");
        XfsImageOptions options;
        options.size = "48M";
        ASSERT_EQ(MakeXfsImage(tree, pristine_, options), "");
        bool ok = false;
        // Confirms that /many's fork really is a B+tree. Otherwise the tree cases would patch a
        // block that is not a tree node.
        const std::string format = XfsDb(pristine_, {"path /many", "print core.format"}, false, ok);
        ASSERT_NE(format.find("(btree)"), std::string::npos) << format;
    }

    // A fresh copy of the pristine image to damage.
    std::string copy(const std::string& name)
    {
        const std::string image = scratch_.file(name);
        // The copy keeps the image's holes sparse, so each 48M copy costs little disk space.
        EXPECT_EQ(RunTool("cp --sparse=always " + ShellQuoted(pristine_) + " " + ShellQuoted(image)).status, 0);
        return image;
    }

    uint64_t inodeOf(const std::string& image, const std::string& folder, const std::string& name)
    {
        // Inode numbers are taken from xfs_db's listing of the folder, not from the reader under
        // test.
        return XfsDbListing(image, folder).at(name).inode;
    }

    // The byte offset of a folder's first data block, as xfs_db maps it
    // ("startblock 32808 (1/40)": allocation group 1, block 40 in it).
    uint64_t firstDataBlockOffset(const std::string& image, const std::string& path, const XfsGeometry& geometry)
    {
        bool ok = false;
        const std::string bmap = XfsDb(image, {"path " + path, "bmap"}, false, ok);
        // The match gives group and block-in-group. For an agBlocks of 3072 and 4096-byte blocks,
        // "(1/40)" gives (3072 + 40) × 4096 = 12,746,752.
        std::smatch match;
        EXPECT_TRUE(std::regex_search(bmap, match, std::regex("startblock [0-9]+ \\(([0-9]+)/([0-9]+)\\)"))) << bmap;
        // With no match the expectation above has already failed, and 0 is returned so the case
        // can end.
        if (match.empty())
            return 0;
        return (std::stoull(match[1]) * geometry.agBlocks + std::stoull(match[2])) * geometry.blockSize;
    }

    // The split number and byte offset of the first block under /many's B+tree root.
    uint64_t treeBlock(const std::string& image, const XfsGeometry& geometry, uint64_t& offset)
    {
        bool ok = false;
        // Index 1 is the root's first pointer in xfs_db's numbering, which counts array entries
        // from 1.
        const std::string printed = XfsDb(image, {"path /many", "print u3.bmbt.ptrs[1]"}, false, ok);
        std::smatch match;
        EXPECT_TRUE(std::regex_search(printed, match, std::regex("= ([0-9]+)"))) << printed;
        const uint64_t split = match.empty() ? 0 : std::stoull(match[1]);
        uint64_t linear = 0;
        // The pointer holds a split number that packs the group with the block in it. linearBlock
        // turns it into a block count from the start of the device.
        EXPECT_TRUE(geometry.linearBlock(split, linear));
        offset = linear * geometry.blockSize;
        return split;
    }

    TempDir scratch_;
    std::string pristine_;
};

// Each case damages the first 512 bytes of the image, which hold the primary superblock.
TEST_F(XfsVolumeDamage, SuperblocksThatCannotBeReadAreRefusedByName)
{
    struct Case {
        const char* label;
        size_t crcOffset;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"bad magic", kNoCrc, [](auto& b) { b[3] = 'C'; }, "no XFS superblock: magic 0x58465343"},
        {"bad checksum", kNoCrc, [](auto& b) { b[0xF0] ^= 0x40; }, "the superblock fails its checksum"},
        {"unknown incompatible feature", kSuperblockCrc, [](auto& b) { b[0xD8] |= 0x80; }, "incompatible features 0x80000000"},
        {"realtime device", kSuperblockCrc, [](auto& b) { PutBe(b, 0x10, 4096, 8); }, "realtime device"},
        {"version 6", kSuperblockCrc, [](auto& b) { b[0x65] = uint8_t((b[0x65] & 0xF0) | 6); }, "XFS version 6 is not read"},
        {"no allocation groups", kSuperblockCrc, [](auto& b) { PutBe(b, 0x58, 0, 4); }, "allocation groups are out of range"},
        {"more blocks than the groups hold", kSuperblockCrc, [](auto& b) { PutBe(b, 0x08, uint64_t(1) << 40, 8); },
         "more than its allocation groups hold"},
        {"inode size of 3 KiB", kSuperblockCrc, [](auto& b) { PutBe(b, 0x68, 3072, 2); }, "inode size 3072 is out of range"},
        {"root inode past the groups", kSuperblockCrc, [](auto& b) { PutBe(b, 0x38, uint64_t(1) << 50, 8); },
         "the root folder's inode"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string image = copy("sb-" + std::to_string(n++));
        // "bad magic" is not resealed because the magic is checked first. "bad checksum" is not
        // resealed so that its flipped byte is what fails.
        Patch(image, 0, 512, c.crcOffset, c.change);
        LocalImageSource disk;
        ASSERT_TRUE(disk.open(image).ok());
        XfsVolume volume(disk);
        const ReadResult mounted = volume.mount(0);
        EXPECT_FALSE(mounted.ok());
        EXPECT_NE(mounted.Text().find(c.expected), std::string::npos) << mounted.Text();
        // Probe looks only far enough to tell XFS apart. A superblock refused for any other reason
        // still probes as XFS.
        EXPECT_TRUE(XfsVolume::Probe(disk, 0) == (std::string(c.label) != "bad magic"));
        // Removes each damaged copy before the next case, so scratch space holds one copy at a
        // time.
        std::filesystem::remove(image);
    }
}

TEST_F(XfsVolumeDamage, DamagedInodesForksAndFoldersAreNamedWhereTheyLie)
{
    struct Case {
        const char* label;
        // Case fields: readFails means readNode itself fails, and entries is a folder's expected
        // entry count. SIZE_MAX leaves the count unchecked.
        std::string target;                 // the damaged node: "/name" read by itself, "" for the root
        std::function<void(const std::string& image, const XfsGeometry& geometry)> damage;
        const char* expected;
        bool readFails = false;             // readNode itself fails (the inode is unusable)
        size_t entries = SIZE_MAX;          // a folder's entries still listed
    };
    // The true argument runs xfs_db in expert mode, whose writes keep the inode's checksum right.
    // So only the written field is wrong.
    auto xfsDb = [](const std::string& image, const std::vector<std::string>& commands) {
        bool ok = false;
        XfsDb(image, commands, true, ok);
        EXPECT_TRUE(ok);
    };
    // inodePlace gives the block holding the inode and the byte offset inside that block.
    auto inodeOffset = [](const XfsGeometry& g, uint64_t number) {
        uint64_t block = 0, offset = 0;
        EXPECT_TRUE(g.inodePlace(number, block, offset));
        return block * g.blockSize + offset;
    };
    const std::vector<Case> cases = {
        {"inode checksum", "/tiny.txt",
         [&](const std::string& image, const XfsGeometry& g) {
             // One byte of the inode is flipped and not resealed, so only its checksum is at
             // fault.
             Patch(image, inodeOffset(g, inodeOf(image, "/", "tiny.txt")) + 0x5C, 1, kNoCrc, [](auto& b) { b[0] ^= 1; });
         },
         "fails its checksum", true},
        {"inode that names another number", "/tiny.txt",
         [&](const std::string& image, const XfsGeometry&) {
             xfsDb(image, {"inode " + std::to_string(inodeOf(image, "/", "tiny.txt")), "write v3.inumber 99"});
         },
         "holds inode 99", true},
        {"inode magic", "/tiny.txt",
         [&](const std::string& image, const XfsGeometry& g) {
             // The whole inode is resealed after the magic is changed, so the checksum passes and
             // the magic check must catch it.
             Patch(image, inodeOffset(g, inodeOf(image, "/", "tiny.txt")), g.inodeSize, kInodeCrc, [](auto& b) { b[1] = 0x4F; });
         },
         "lacks the inode magic", true},
        {"huge extent count", "/medium.bin",
         [&](const std::string& image, const XfsGeometry&) {
             xfsDb(image, {"inode " + std::to_string(inodeOf(image, "/", "medium.bin")), "write core.nextents 100000"});
         },
         "claims 100000 extents where its fork holds 21"},
        {"extent past its group", "/medium.bin",
         [&](const std::string& image, const XfsGeometry&) {
             xfsDb(image, {"inode " + std::to_string(inodeOf(image, "/", "medium.bin")), "write u3.bmx[0].startblock 4000000"});
         },
         "lies past its allocation group or the file system"},
        {"B+tree root of level 0", "/medium.bin",
         [&](const std::string& image, const XfsGeometry&) {
             // Format 3 makes the reader take the inode's extent list as a B+tree root. Its level
             // field then reads 0.
             xfsDb(image, {"inode " + std::to_string(inodeOf(image, "/", "medium.bin")), "write core.format 3"});
         },
         "B+tree root claims level 0"},
        {"link target longer than a path", "/link",
         [&](const std::string& image, const XfsGeometry&) {
             xfsDb(image, {"inode " + std::to_string(inodeOf(image, "/", "link")), "write core.size 5000"});
         },
         "a link target of 5000 bytes"},
        {"folder that maps its block twice", "/block",
         [&](const std::string& image, const XfsGeometry&) {
             // Adds a second extent at file block 1 that points at the folder's first disk block,
             // with size 8192 covering both. The 40 entries must still be listed exactly once.
             const std::string number = std::to_string(inodeOf(image, "/", "block"));
             bool ok = false;
             const std::string printed = XfsDb(image, {"inode " + number, "print u3.bmx[0].startblock"}, false, ok);
             std::smatch match;
             ASSERT_TRUE(std::regex_search(printed, match, std::regex("= ([0-9]+)"))) << printed;
             const std::string start = match[1];
             xfsDb(image, {"inode " + number, "write core.size 8192", "write core.nextents 2",
                           "write u3.bmx[1].startoff 1", "write u3.bmx[1].startblock " + start,
                           "write u3.bmx[1].blockcount 1"});
         },
         "maps a disk block twice", false, 40},
        {"free stretch past the block's end", "/block",
         [&](const std::string& image, const XfsGeometry& g) {
             const uint64_t at = firstDataBlockOffset(image, "/block", g);
             Patch(image, at, g.dirBlockSize, kFolderCrc, [](std::vector<uint8_t>& b) {
                 // The 16-bit value at byte 48 gives the offset of the largest free stretch. Its
                 // length, two bytes further on, is set to 0xFFF8 so the stretch ends past the
                 // block.
                 const size_t freeAt = size_t(ByteSpan(b.data(), b.size()).u16be(48));   // the largest free stretch
                 PutBe(b, freeAt + 2, 0xFFF8, 2);
             });
         },
         "runs past the block"},
        {"hash leaf larger than its block", "/block",
         [&](const std::string& image, const XfsGeometry& g) {
             const uint64_t at = firstDataBlockOffset(image, "/block", g);
             // The first four of the block's last eight bytes are set to a huge count. The leaf's
             // claimed entries then exceed the block and none are listed.
             Patch(image, at, g.dirBlockSize, kFolderCrc, [](std::vector<uint8_t>& b) { PutBe(b, b.size() - 8, 0x10000000, 4); });
         },
         "its hash leaf claims more entries than the block holds", false, 0},
        {"folder block magic", "/block",
         [&](const std::string& image, const XfsGeometry& g) {
             const uint64_t at = firstDataBlockOffset(image, "/block", g);
             Patch(image, at, g.dirBlockSize, kFolderCrc, [](auto& b) { b[3] = 0x34; });
         },
         "no folder data block (magic 0x58444234)", false, 0},
        {"folder block checksum", "/block",
         [&](const std::string& image, const XfsGeometry& g) {
             const uint64_t at = firstDataBlockOffset(image, "/block", g);
             // A byte in the middle of the folder block is flipped without resealing. The magic
             // stays good and only the checksum fails.
             Patch(image, at + 100, 1, kNoCrc, [](auto& b) { b[0] ^= 0x20; });
         },
         "fails its checksum", false, 0},
        {"B+tree block checksum", "/many",
         [&](const std::string& image, const XfsGeometry& g) {
             uint64_t at = 0;
             treeBlock(image, g, at);
             Patch(image, at + 200, 1, kNoCrc, [](auto& b) { b[0] ^= 0x08; });
         },
         "fails its checksum"},
        {"B+tree block of another inode", "/many",
         [&](const std::string& image, const XfsGeometry& g) {
             uint64_t at = 0;
             treeBlock(image, g, at);
             // The owner field at 0x38 is set to 77 and the block resealed, so ownership is the
             // only fault.
             Patch(image, at, g.blockSize, kTreeCrc, [](auto& b) { PutBe(b, 0x38, 77, 8); });
         },
         "belongs to inode 77"},
        {"B+tree root a level too high", "/many",
         [&](const std::string& image, const XfsGeometry&) { xfsDb(image, {"path /many", "write u3.bmbt.level 2"}); },
         "claims level 0 where 1 belongs"},
        {"B+tree block that points to itself", "/many",
         [&](const std::string& image, const XfsGeometry& g) {
             uint64_t at = 0;
             const uint64_t self = treeBlock(image, g, at);
             Patch(image, at, g.blockSize, kTreeCrc, [&](std::vector<uint8_t>& b) {
                 // After the 72-byte header, keys and pointers are 8 bytes each, and pointers
                 // start after room for every key. A 4096-byte block gives (4096 - 72) / 16 = 251
                 // records, with the pointer at byte 2080.
                 const size_t maxRecords = (b.size() - 72) / 16;
                 PutBe(b, 4, 1, 2);                          // level 1
                 PutBe(b, 6, 1, 2);                          // one record
                 PutBe(b, 72, 0, 8);                         // its key: file block 0
                 PutBe(b, 72 + maxRecords * 8, self, 8);     // its pointer: this block
             });
             // The root is raised to level 2 to match the rewritten level-1 child. That leaves the
             // self-pointer as the only fault for the reader to meet.
             xfsDb(image, {"path /many", "write u3.bmbt.level 2"});
         },
         "B+tree points back to block"},
        {"short-form count past the inode", "",
         [&](const std::string& image, const XfsGeometry&) {
             bool ok = false;
             const std::string root = XfsDb(image, {"sb 0", "print rootino"}, false, ok);
             std::smatch match;
             ASSERT_TRUE(std::regex_search(root, match, std::regex("= ([0-9]+)"))) << root;
             // A count of 200 short-form entries cannot fit in the root inode's fork, so the
             // listing runs past the inode.
             xfsDb(image, {"inode " + std::string(match[1]), "write u3.sfdir3.hdr.count 200"});
         },
         "runs past the inode"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string image = copy("node-" + std::to_string(n++));
        {
            LocalImageSource disk;
            ASSERT_TRUE(disk.open(image).ok());
            XfsVolume clean(disk);
            ASSERT_TRUE(clean.mount(0).ok());
            c.damage(image, clean.geometry());
        }
        LocalImageSource disk;
        ASSERT_TRUE(disk.open(image).ok());
        XfsVolume volume(disk);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        // The target's number comes from the pristine image, whose numbers the copy shares. This
        // keeps the lookup clear of the damage.
        const uint64_t number = c.target.empty() ? volume.rootNode() : inodeOf(pristine_, "/", c.target.substr(1));
        NodeRecord node;
        const ReadResult read = volume.readNode(number, node);
        EXPECT_EQ(read.ok(), !c.readFails) << read.Text();
        // Damage below the inode still lets the read succeed. It must then be named in the node's
        // own problem text.
        EXPECT_NE(node.problem.Text().find(c.expected), std::string::npos) << node.problem.Text();
        if (c.entries != SIZE_MAX) {
            EXPECT_EQ(node.entries.size(), c.entries);
        }
        // When the inode is unusable, the folder listing it names the same problem and still lists
        // its other entries.
        if (c.readFails) {
            // The folder that lists it says so, and lists the rest.
            NodeRecord root;
            ASSERT_TRUE(volume.readNode(volume.rootNode(), root).ok());
            EXPECT_NE(root.problem.Text().find(c.expected), std::string::npos) << root.problem.Text();
            EXPECT_GE(root.entries.size(), 3u);
        }
        std::filesystem::remove(image);
    }
    LocalImageSource disk;
    ASSERT_TRUE(disk.open(pristine_).ok());
    XfsVolume volume(disk);
    ASSERT_TRUE(volume.mount(0).ok());
    NodeRecord node;
    // An inode number of 2^60 lies past every allocation group, so it must be refused rather than
    // read.
    const ReadResult far = volume.readNode(uint64_t(1) << 60, node);
    EXPECT_FALSE(far.ok());
    EXPECT_NE(far.Text().find("is out of range"), std::string::npos) << far.Text();
}

} // namespace

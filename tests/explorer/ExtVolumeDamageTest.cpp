// A small ext file system built by hand in memory, then damaged one field at
// a time: every damage gives a refused mount, an empty result or a node whose
// problem says what was met, and never a hang or a read outside the buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "ExtInodeView.h"
#include "ExtVolume.h"
#include "MemorySource.h"

using namespace orvane;

namespace {

// 64 blocks of 1 KiB in one group: the superblock in block 1, the descriptor
// table in block 2, sixteen 128-byte inodes in blocks 5 and 6, the root
// folder's one block at 10. Inode 12 is free for each case's file.
class TinyExt {
public:
    // Builds a 64 KiB ext image in a byte vector with TinyExt, spoils one field or structure per
    // case, then wraps the bytes in a MemorySource and mounts an ExtVolume at LBA 0. Each case
    // checks what mount and readNode report. Mount must come before readNode, and one test checks
    // that readNode refuses without it. Extent lists are compared as Describe strings, and folder
    // listings as Names sets. Every case builds a fresh image, so no damage carries into the next
    // one. With 1 KiB blocks a block is two sectors, so block n starts at LBA 2n: block 30 is
    // "D60".
    static constexpr uint32_t kBlockSize = 1024;
    static constexpr uint32_t kBlocks = 64;
    static constexpr uint32_t kInodes = 16;
    static constexpr uint32_t kInodeTable = 5;
    static constexpr uint32_t kRootBlock = 10;
    // Standard ext mode words: a type nibble over permission bits. 0x8 in the top nibble is a
    // regular file with 0644, and 0x4 in kFolderMode is a directory with 0755.
    static constexpr uint16_t kFileMode = 0x81A4;
    static constexpr uint16_t kFolderMode = 0x41ED;
    // Sentinel for Record::recordLength; folderBlock replaces it with a computed length.
    static constexpr int kAuto = -1;

    explicit TinyExt(bool extents = false, bool fileTypes = true) : bytes_(kBlocks * kBlockSize)
    {
        // The superblock sits at byte 1024. With 1 KiB blocks that is block 1, and the fields left
        // zero keep their zero meaning; for example, log block size 0 at 0x18 gives 1024-byte
        // blocks.
        MutableByteSpan sb = block(1);
        sb.setU32le(0x00, kInodes);
        sb.setU32le(0x04, kBlocks);
        // First data block 1, as 1 KiB ext requires, so the one group's descriptor table follows
        // in block 2.
        sb.setU32le(0x14, 1);
        sb.setU32le(0x20, 8192);
        sb.setU32le(0x28, kInodes);
        // Ext magic. The "bad magic" mount case changes only this word.
        sb.setU16le(0x38, 0xEF53);
        // Revision level 1, whose superblock carries the inode size at 0x58 and the feature words
        // such as 0x60.
        sb.setU32le(0x4C, 1);
        sb.setU16le(0x58, 128);
        // Incompatible features: 0x2 stores a file type byte in each folder record, and 0x40 means
        // inodes may map their blocks with extent trees.
        sb.setU32le(0x60, (fileTypes ? 0x2 : 0) | (extents ? 0x40 : 0));
        // Inode table pointer of group 0's descriptor.
        block(2).setU32le(0x08, kInodeTable);
        // Inode 2 is the root folder, one block long; its first block pointer (i_block[0], at
        // 0x28) is set next.
        setInode(2, kFolderMode, kBlockSize);
        inode(2).setU32le(0x28, kRootBlock);
        // "." gets (8 + 1 + 3) / 4 * 4 = 12 bytes, and "..", the last record, takes the remaining
        // 1012 bytes of the block.
        folderBlock(kRootBlock, {{2, kAuto, 2, "."}, {2, kAuto, 2, ".."}});
    }

    // One folder record as written to disk. recordLength is an int so it can hold kAuto as well as
    // deliberately wrong lengths such as 0, 4 or 2000.
    struct Record {
        uint32_t inode;
        int recordLength;        // kAuto: to the end of the block for the last record, just enough otherwise
        uint8_t fileType;
        std::string name;
    };

    // Blocks are counted from 0 at the image's start. number must stay below kBlocks, since the
    // span is taken from bytes_ without a check.
    MutableByteSpan block(uint32_t number) { return MutableByteSpan(bytes_.data() + number * kBlockSize, kBlockSize); }
    MutableByteSpan superblock() { return block(1); }
    // Inodes are numbered from 1 and are 128 bytes each. For example, inode 12 starts at 5 * 1024
    // + 11 * 128 = 6528 (block 6, offset 384), and inode 16 ends exactly at the end of block 6.
    MutableByteSpan inode(uint32_t number)
    {
        return MutableByteSpan(bytes_.data() + kInodeTable * kBlockSize + (number - 1) * 128, 128);
    }
    // Sets the mode, the size split into a low word at 0x04 and a high word at 0x6C, the inode
    // flags at 0x20, and a nonzero modify time at 0x10. Block pointers are left to the caller.
    void setInode(uint32_t number, uint16_t mode, uint64_t size, uint32_t flags = 0)
    {
        MutableByteSpan in = inode(number);
        in.setU16le(0x00, mode);
        in.setU32le(0x04, uint32_t(size));
        // For a size of 2^34 + 10, the low word is 10 and the high word is 4.
        in.setU32le(0x6C, uint32_t(size >> 32));
        in.setU32le(0x20, flags);
        in.setU32le(0x10, 1700000000);
    }
    // Records laid out from the block's start; the last one reaches the end.
    void folderBlock(uint32_t number, const std::vector<Record>& records)
    {
        // Writes each record's header (inode, length, name length, type) and its name at offset
        // at, then moves on by the record length. Any records left after a stop are not written.
        MutableByteSpan b = block(number);
        size_t at = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            const bool last = i + 1 == records.size();
            // An explicit length is used as given, even 0 or one that runs past the block, so
            // damaged layouts can be built.
            size_t length = size_t(r.recordLength);
            // With kAuto, the last record fills the rest of the block. Any other record gets an
            // 8-byte header plus its name rounded up to 4 bytes: "a" gives 12 and "device" gives
            // 16.
            if (r.recordLength == kAuto)
                length = last ? kBlockSize - at : (8 + r.name.size() + 3) / 4 * 4;
            b.setU32le(at, r.inode);
            b.setU16le(at + 4, uint16_t(length));
            b.setU8(at + 6, uint8_t(r.name.size()));
            b.setU8(at + 7, r.fileType);
            // A name that would pass the block's end is not written, although its length byte
            // still claims it.
            if (at + 8 + r.name.size() <= kBlockSize)
                b.setBytes(at + 8, r.name.data(), r.name.size());
            at += length;
            // A zero length would rewrite the same offset forever, and an offset at or past 1024
            // is outside the block. Both end the layout; with "record length 0", record "b" is
            // never written.
            if (length == 0 || at >= kBlockSize)
                break;
        }
    }
    // Writes the 12-byte extent node header: magic 0xF30A, entry count, capacity and depth. Depth
    // 0 marks a leaf.
    static void extentHeader(MutableByteSpan node, uint16_t entries, uint16_t max, uint16_t depth)
    {
        node.setU16le(0, 0xF30A);
        node.setU16le(2, entries);
        node.setU16le(4, max);
        node.setU16le(6, depth);
    }
    // Leaf entries follow the header in 12-byte slots. The start's high half at +6 stays zero. A
    // length above 32768 marks an uninitialised extent of length - 32768 blocks.
    static void leaf(MutableByteSpan node, int index, uint32_t logical, uint16_t length, uint32_t start)
    {
        const size_t at = 12 + size_t(index) * 12;
        node.setU32le(at, logical);
        node.setU16le(at + 4, length);
        node.setU32le(at + 8, start);
    }
    // An index entry gives the first logical block its child covers and the child node's block
    // number; the high half at +8 stays zero.
    static void index(MutableByteSpan node, int index, uint32_t logical, uint32_t child)
    {
        const size_t at = 12 + size_t(index) * 12;
        node.setU32le(at, logical);
        node.setU32le(at + 4, child);
    }
    // The inode's 60-byte block area holds the root node: a 12-byte header plus four 12-byte
    // entries, so root headers use capacity 4. A 1 KiB block node fits (1024 - 12) / 12 = 84
    // entries.
    MutableByteSpan extentRoot(uint32_t number) { return MutableByteSpan(inode(number).data() + 0x28, 60); }

    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    // Zero-filled, 64 * 1024 bytes, so every field the image does not set reads as zero.
    std::vector<uint8_t> bytes_;
};

// Extents as "D<lba>x<sectors>" and "H<sectors>", for plain comparisons.
std::string Describe(const std::vector<DiskExtent>& extents)
{
    // Data runs print as D<first LBA>x<sectors> and holes as H<sectors>, separated by spaces.
    // Block 30 for 8 blocks prints "D60x16".
    std::string text;
    for (const DiskExtent& e : extents)
        text += (text.empty() ? "" : " ")
                + (e.hole ? "H" + std::to_string(e.sectorCount)
                          : "D" + std::to_string(e.firstLba) + "x" + std::to_string(e.sectorCount));
    return text;
}

std::set<std::string> Names(const NodeRecord& node)
{
    // A set ignores listing order, and a repeated name counts once.
    std::set<std::string> names;
    for (const NodeEntry& e : node.entries)
        names.insert(e.name);
    return names;
}

struct MountCase {
    const char* label;
    std::function<void(MutableByteSpan)> damage;
    const char* error;          // part of the error text
};

TEST(ExtVolumeDamage, RefusesSuperblocksItCannotUse)
{
    // "no groups" sets the block count to 1, equal to the first data block, so no block is left
    // after it. "block size 2^30" writes log value 20, giving 1024 << 20. "inode size past the
    // block" uses 2048 against 1024-byte blocks.
    const MountCase cases[] = {
        {"bad magic", [](MutableByteSpan sb) { sb.setU16le(0x38, 0xEF54); }, "magic"},
        {"no groups", [](MutableByteSpan sb) { sb.setU32le(0x04, 1); }, "no block groups"},
        {"no blocks", [](MutableByteSpan sb) { sb.setU32le(0x04, 0); }, "no blocks"},
        {"no blocks per group", [](MutableByteSpan sb) { sb.setU32le(0x20, 0); }, "per group"},
        {"no inodes per group", [](MutableByteSpan sb) { sb.setU32le(0x28, 0); }, "per group"},
        {"inode size 100", [](MutableByteSpan sb) { sb.setU16le(0x58, 100); }, "inode size"},
        {"inode size 384", [](MutableByteSpan sb) { sb.setU16le(0x58, 384); }, "inode size"},
        {"inode size past the block", [](MutableByteSpan sb) { sb.setU16le(0x58, 2048); }, "inode size"},
        {"block size 2^30", [](MutableByteSpan sb) { sb.setU32le(0x18, 20); }, "block size"},
        {"64-bit descriptors of 16 bytes",
         [](MutableByteSpan sb) {
             // 0x80 turns on 64-bit descriptors, whose size is read from 0xFE.
             sb.setU32le(0x60, 0x80 | 0x2);
             sb.setU16le(0xFE, 16);
         },
         "descriptor size"},
        {"blocks past what a disk addresses",
         [](MutableByteSpan sb) {
             sb.setU32le(0x60, 0x80 | 0x2);
             sb.setU16le(0xFE, 64);
             // A high block-count word of 0xFFFFFFFF puts the count near 2^64 blocks. At two
             // sectors per block, that is more sectors than a 64-bit LBA can name.
             sb.setU32le(0x150, 0xFFFFFFFF);
             sb.setU32le(0x20, 0xFFFFFFFF);
         },
         "address"},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.label);
        TinyExt image;
        c.damage(image.superblock());
        const MemorySource disk(image.bytes());
        ExtVolume volume(disk);
        const ReadResult mounted = volume.mount(0);
        EXPECT_FALSE(mounted.ok());
        EXPECT_NE(mounted.what.find(c.error), std::string::npos) << mounted.what;
        // After a failed mount, readNode also fails and gives its reason in node.problem.
        NodeRecord node;
        EXPECT_FALSE(volume.readNode(2, node).ok());
        EXPECT_FALSE(node.problem.ok());
    }
    // 100 bytes end before the superblock's byte 1024, so mount has no superblock to read.
    const MemorySource empty(std::vector<uint8_t>(100));
    ExtVolume volume(empty);
    EXPECT_NE(volume.mount(0).what.find("superblock"), std::string::npos);
    // (UINT64_MAX / 512) * 512 is 2^64 - 512, so adding the superblock's 1024 bytes passes 2^64.
    EXPECT_FALSE(volume.mount(UINT64_MAX / 512).ok());
}

TEST(ExtVolumeDamage, RefusesInodeNumbersOutsideTheFileSystem)
{
    TinyExt image;
    // Inode 16 is the highest number of the 16, so it must still read while 17 is refused.
    image.setInode(16, TinyExt::kFileMode, 0);
    const MemorySource disk(image.bytes());
    ExtVolume volume(disk);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    // 0 and 17 lie just outside 1..16; 2^40 and UINT64_MAX check that large numbers are refused as
    // well.
    for (uint64_t number : {uint64_t(0), uint64_t(17), uint64_t(1) << 40, UINT64_MAX}) {
        SCOPED_TRACE(number);
        NodeRecord node;
        // Stale entries are planted so the test can check that a refused read clears them.
        node.entries.resize(3);
        EXPECT_FALSE(volume.readNode(number, node).ok());
        EXPECT_EQ(node.problem.problem, ReadProblem::Corrupt);
        EXPECT_NE(node.problem.what.find("out of range"), std::string::npos) << node.problem.what;
        EXPECT_TRUE(node.entries.empty());
    }
    NodeRecord last;
    EXPECT_TRUE(volume.readNode(16, last).ok());
    EXPECT_TRUE(last.problem.ok());
}

struct TreeCase {
    const char* label;
    std::function<void(TinyExt&)> build;   // the extent tree of inode 12, a file of 8 blocks
    const char* extents;
    ReadProblem problem;
    const char* what;                      // part of the problem's text
};

// Traces: "two levels down" maps blocks 0-2 to block 30 (D60x6), leaves logical blocks 3 and 4
// unmapped (H4), maps blocks 5-6 to block 40 (D80x4), and leaves block 7 unmapped (H2). In
// "overlapping extents", only blocks 4-5 of the second extent are kept; they lie at block 52, so
// they show as D104x4. In the "uninitialised extent" case, the three uninitialised blocks and the
// three unmapped blocks form one run, H12.
TEST(ExtVolumeDamage, ExtentTreesThatLieGiveHolesAndSaySo)
{
    const TreeCase cases[] = {
        {"one extent", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 0);
             TinyExt::leaf(x.extentRoot(12), 0, 0, 8, 30);
         }, "D60x16", ReadProblem::None, ""},
        {"two levels down", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 2);
             TinyExt::index(x.extentRoot(12), 0, 0, 20);
             TinyExt::extentHeader(x.block(20), 1, 84, 1);
             TinyExt::index(x.block(20), 0, 0, 21);
             TinyExt::extentHeader(x.block(21), 2, 84, 0);
             TinyExt::leaf(x.block(21), 0, 0, 3, 30);
             TinyExt::leaf(x.block(21), 1, 5, 2, 40);
         }, "D60x6 H4 D80x4 H2", ReadProblem::None, ""},
        {"uninitialised extent", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 2, 4, 0);
             TinyExt::leaf(x.extentRoot(12), 0, 0, 2, 30);
             TinyExt::leaf(x.extentRoot(12), 1, 2, 32768 + 3, 32);
         }, "D60x4 H12", ReadProblem::None, ""},
        {"extents out of order", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 2, 4, 0);
             TinyExt::leaf(x.extentRoot(12), 0, 4, 2, 40);
             TinyExt::leaf(x.extentRoot(12), 1, 0, 2, 30);
         }, "D60x4 H4 D80x4 H4", ReadProblem::None, ""},
        {"overlapping extents", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 2, 4, 0);
             TinyExt::leaf(x.extentRoot(12), 0, 0, 4, 30);
             TinyExt::leaf(x.extentRoot(12), 1, 2, 4, 50);
         }, "D60x8 D104x4 H4", ReadProblem::Corrupt, "overlap"},
        {"root deeper than five", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 6);
             TinyExt::index(x.extentRoot(12), 0, 0, 20);
         }, "H16", ReadProblem::Corrupt, "depth 6"},
        {"child claims more depth than it has", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 1);
             TinyExt::index(x.extentRoot(12), 0, 0, 20);
             TinyExt::extentHeader(x.block(20), 1, 84, 3);
             TinyExt::index(x.block(20), 0, 0, 20);
         }, "H16", ReadProblem::Corrupt, "depth 3"},
        {"index that points back", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 2, 4, 1);
             TinyExt::index(x.extentRoot(12), 0, 0, 20);
             TinyExt::index(x.extentRoot(12), 1, 4, 20);
             TinyExt::extentHeader(x.block(20), 1, 84, 0);
             TinyExt::leaf(x.block(20), 0, 0, 2, 30);
         }, "D60x4 H12", ReadProblem::Corrupt, "points back"},
        {"more entries than the root holds", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 5, 5, 0);
         }, "H16", ReadProblem::Corrupt, "entries"},
        {"no magic", [](TinyExt& x) { TinyExt::leaf(x.extentRoot(12), 0, 0, 8, 30); }, "H16", ReadProblem::Corrupt,
         "magic"},
        {"extent past the file system", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 0);
             TinyExt::leaf(x.extentRoot(12), 0, 0, 8, 60);
         }, "H16", ReadProblem::Corrupt, "runs past"},
        {"index past the file system", [](TinyExt& x) {
             TinyExt::extentHeader(x.extentRoot(12), 1, 4, 1);
             TinyExt::index(x.extentRoot(12), 0, 0, 0xFFFFFFFF);
         }, "H16", ReadProblem::Corrupt, "past the file system"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.label);
        TinyExt image(true);
        // Flag 0x80000 is the extents flag; without it, the inode's block area would be read as a
        // block map.
        image.setInode(12, TinyExt::kFileMode, 8 * TinyExt::kBlockSize, 0x80000);
        c.build(image);
        const MemorySource disk(image.bytes());
        ExtVolume volume(disk);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        NodeRecord node;
        // Damage inside the tree still gives a successful readNode. The damage appears in
        // node.problem and in holes, and the size stays 8 blocks.
        ASSERT_TRUE(volume.readNode(12, node).ok());
        EXPECT_EQ(Describe(node.extents), c.extents);
        EXPECT_EQ(node.problem.problem, c.problem) << node.problem.Text();
        EXPECT_NE(node.problem.what.find(c.what), std::string::npos) << node.problem.what;
        EXPECT_EQ(node.size, 8u * TinyExt::kBlockSize);
    }
}

// A block map is i_block's 15 pointers at 0x28: 12 direct pointers, then single, double and triple
// indirect pointers at indexes 12, 13 and 14. A 1 KiB block holds 256 pointers.
TEST(ExtVolumeDamage, BlockMapsReachTheTripleIndirectBlockAndStopWherePointersLoop)
{
    struct MapCase {
        const char* label;
        uint64_t size;
        std::function<void(TinyExt&)> build;
        const char* extents;
        ReadProblem problem;
    };
    // 65804 file blocks come before the first block reached through the triple indirect pointer.
    const uint64_t beforeTriple = 12 + 256 + 65536;
    const MapCase cases[] = {
        {"direct blocks with a hole", 4 * 1024, [](TinyExt& x) {
             // Pointers 0, 1 and 3 are set and pointer 2 stays zero, so a 4-block file gives D60x4
             // H2 D80x2.
             x.inode(12).setU32le(0x28, 30);
             x.inode(12).setU32le(0x2C, 31);
             x.inode(12).setU32le(0x34, 40);
         }, "D60x4 H2 D80x2", ReadProblem::None},
        {"triple indirect", (beforeTriple + 2) * 1024, [](TinyExt& x) {
             // Chain 26 -> 27 -> 28 puts blocks 30 and 31 at file blocks 65804 and 65805. The
             // leading hole is 65804 * 2 = 131608 sectors.
             x.inode(12).setU32le(0x28 + 14 * 4, 26);
             x.block(26).setU32le(0, 27);
             x.block(27).setU32le(0, 28);
             x.block(28).setU32le(0, 30);
             x.block(28).setU32le(4, 31);
         }, "H131608 D60x4", ReadProblem::None},
        {"double indirect block that names itself", (12 + 256 + 600) * 1024, [](TinyExt& x) {
             // Double-indirect block 25 names itself as its first child, so file blocks 268-523
             // become a hole: 12 + 256 + 256 = 524 blocks = 1048 sectors. Its second child, block
             // 26, maps file block 524 to block 33 (D66x2). The remaining 343 blocks of the
             // 868-block file give H686.
             x.inode(12).setU32le(0x28 + 13 * 4, 25);
             x.block(25).setU32le(0, 25);
             x.block(25).setU32le(4, 26);
             x.block(26).setU32le(0, 33);
         }, "H1048 D66x2 H686", ReadProblem::Corrupt},
        {"block past the file system", 2 * 1024, [](TinyExt& x) {
             // Block 1000 is past the 64-block file system, so that block becomes a hole and the
             // node is marked Corrupt.
             x.inode(12).setU32le(0x28, 1000);
             x.inode(12).setU32le(0x2C, 31);
         }, "H2 D62x2", ReadProblem::Corrupt},
        {"size of 2^34 + 10 bytes", (uint64_t(4) << 32) + 10, [](TinyExt& x) {
             x.inode(12).setU32le(0x28, 30);
         }, "D60x2 H33554432", ReadProblem::None},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.label);
        TinyExt image;
        image.setInode(12, TinyExt::kFileMode, c.size);
        c.build(image);
        const MemorySource disk(image.bytes());
        ExtVolume volume(disk);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        NodeRecord node;
        ASSERT_TRUE(volume.readNode(12, node).ok());
        EXPECT_EQ(node.size, c.size);
        EXPECT_EQ(Describe(node.extents), c.extents);
        EXPECT_EQ(node.problem.problem, c.problem) << node.problem.Text();
    }
}

constexpr int A = TinyExt::kAuto;

struct FolderCase {
    const char* label;
    std::vector<TinyExt::Record> firstBlock;
    std::set<std::string> names;           // "kept" lives in the second block, always intact
    ReadProblem problem;
};

// The root gets a second block, 11, through pointer 1 at 0x2C. Inode 13 is a symbolic link
// (0xA1FF) and inode 14 a character device (0x21A4). In "name longer than its record", the 11-byte
// name needs 19 bytes but its record gives 12, so that record and the "c" after it are dropped.
TEST(ExtVolumeDamage, ADamagedFolderRecordEndsItsBlockOnly)
{
    const FolderCase cases[] = {
        {"intact", {{2, A, 2, "."}, {2, A, 2, ".."}, {12, A, 1, "a"}}, {"a", "kept"}, ReadProblem::None},
        {"links, devices and free records are not listed",
         {{2, A, 2, "."}, {13, A, 7, "link"}, {14, A, 3, "device"}, {0, A, 1, "freed"}, {12, A, 1, "a"}},
         {"a", "kept"}, ReadProblem::None},
        {"record length 0", {{12, 0, 1, "a"}, {12, A, 1, "b"}}, {"kept"}, ReadProblem::Corrupt},
        {"record length 4", {{12, 4, 1, "a"}}, {"kept"}, ReadProblem::Corrupt},
        {"record past the block", {{12, 12, 1, "a"}, {12, 2000, 1, "b"}}, {"a", "kept"}, ReadProblem::Corrupt},
        {"name longer than its record", {{12, 12, 1, "a"}, {12, 12, 1, "a-long-name"}, {12, A, 1, "c"}},
         {"a", "kept"}, ReadProblem::Corrupt},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        TinyExt image;
        image.setInode(12, TinyExt::kFileMode, 5);
        image.setInode(13, 0xA1FF, 4);
        image.setInode(14, 0x21A4, 0);
        image.setInode(2, TinyExt::kFolderMode, 2 * TinyExt::kBlockSize);
        image.inode(2).setU32le(0x2C, 11);
        image.folderBlock(10, c.firstBlock);
        image.folderBlock(11, {{12, A, 1, "kept"}});
        const MemorySource disk(image.bytes());
        ExtVolume volume(disk);
        ASSERT_EQ(volume.mount(0).Text(), "ok");
        NodeRecord root;
        ASSERT_TRUE(volume.readNode(2, root).ok());
        EXPECT_TRUE(root.isFolder);
        EXPECT_EQ(Names(root), c.names);
        EXPECT_EQ(root.problem.problem, c.problem) << root.problem.Text();
        // Every name that is listed points to inode 12, a 5-byte file, so each entry's node, size
        // and type can be checked against it.
        for (const NodeEntry& e : root.entries) {
            EXPECT_EQ(e.node, 12u);
            EXPECT_EQ(e.size, 5u);
            EXPECT_FALSE(e.isFolder);
        }
    }
}

TEST(ExtVolumeDamage, AFolderBlockMappedTwiceIsListedOnce)
{
    TinyExt image;
    image.setInode(12, TinyExt::kFileMode, 5);
    image.setInode(2, TinyExt::kFolderMode, 3 * TinyExt::kBlockSize);
    // Pointers 1 and 2 both name block 10 again, the root's first block. Its one entry, "a", must
    // appear only once, and the repeat is reported.
    image.inode(2).setU32le(0x2C, 10);
    image.inode(2).setU32le(0x30, 10);
    image.folderBlock(10, {{2, A, 2, "."}, {2, A, 2, ".."}, {12, A, 1, "a"}});
    const MemorySource disk(image.bytes());
    ExtVolume volume(disk);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    NodeRecord root;
    ASSERT_TRUE(volume.readNode(2, root).ok());
    EXPECT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.problem.problem, ReadProblem::Corrupt);
    EXPECT_NE(root.problem.what.find("twice"), std::string::npos) << root.problem.what;
}

TEST(ExtVolumeDamage, EntriesWithoutTypesAreTypedByTheirInodes)
{
    // No file-type feature: record type bytes are 0, so an entry's kind comes from its inode's
    // mode. Inode 14, a symbolic link, is left out. Inode 99 is beyond the 16 inodes, so it is
    // dropped and the folder is marked Corrupt.
    TinyExt image(false, false);
    image.setInode(12, TinyExt::kFileMode, 5);
    image.setInode(13, TinyExt::kFolderMode, 1024);
    image.setInode(14, 0xA1FF, 4);
    image.folderBlock(10, {{2, A, 0, "."}, {2, A, 0, ".."}, {12, A, 0, "file"}, {13, A, 0, "folder"},
                           {14, A, 0, "link"}, {99, A, 0, "out-of-range"}});
    const MemorySource disk(image.bytes());
    ExtVolume volume(disk);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    NodeRecord root;
    ASSERT_TRUE(volume.readNode(2, root).ok());
    ASSERT_EQ(root.entries.size(), 2u);
    // Entries come out in the order of the block's records.
    EXPECT_EQ(root.entries[0].name, "file");
    EXPECT_FALSE(root.entries[0].isFolder);
    EXPECT_EQ(root.entries[1].name, "folder");
    EXPECT_TRUE(root.entries[1].isFolder);
    EXPECT_EQ(root.entries[1].node, 13u);
    EXPECT_EQ(root.problem.problem, ReadProblem::Corrupt);   // inode 99
}

TEST(ExtVolumeDamage, BlocksTheDiskCannotDeliverAreTheNodesProblemNotStaleBytes)
{
    TinyExt image;
    image.setInode(12, TinyExt::kFileMode, 5);
    image.setInode(2, TinyExt::kFolderMode, 2 * TinyExt::kBlockSize);
    image.inode(2).setU32le(0x2C, 40);
    image.folderBlock(10, {{2, A, 2, "."}, {2, A, 2, ".."}, {12, A, 1, "a"}});
    image.folderBlock(40, {{12, A, 1, "beyond"}});
    std::vector<uint8_t> cut = image.bytes();
    // Block 40 starts at LBA 80. Only its first 100 bytes exist, so "beyond" is not listed and the
    // sector is named in the problem.
    cut.resize(40 * TinyExt::kBlockSize + 100);   // block 40 is mostly past the disk's end
    const MemorySource disk(cut);
    ExtVolume volume(disk);
    ASSERT_EQ(volume.mount(0).Text(), "ok");
    NodeRecord root;
    ASSERT_TRUE(volume.readNode(2, root).ok());
    EXPECT_EQ(Names(root), std::set<std::string>{"a"});
    EXPECT_EQ(root.problem.problem, ReadProblem::Unreadable);
    EXPECT_NE(root.problem.what.find("Err LBA 80"), std::string::npos) << root.problem.what;

    // An inode table the disk does not hold: the read fails, nothing is listed.
    TinyExt moved;
    // Moves the inode table to block 50, which starts at LBA 100, exactly where the shortened disk
    // ends.
    moved.block(2).setU32le(0x08, 50);
    std::vector<uint8_t> shorter = moved.bytes();
    shorter.resize(50 * TinyExt::kBlockSize);
    const MemorySource shortDisk(shorter);
    ExtVolume shortVolume(shortDisk);
    ASSERT_TRUE(shortVolume.mount(0).ok());
    NodeRecord node;
    EXPECT_FALSE(shortVolume.readNode(2, node).ok());
    EXPECT_EQ(node.problem.problem, ReadProblem::Unreadable);
    EXPECT_NE(node.problem.what.find("Err LBA 100"), std::string::npos) << node.problem.what;
    EXPECT_TRUE(node.entries.empty());
}

TEST(ExtInodeView, TimesCarryTheEpochBitsOnlyWhereTheInodeHoldsThem)
{
    std::vector<uint8_t> bytes(256);
    MutableByteSpan inode(bytes.data(), bytes.size());
    // The extra words at 0x84 (change) and 0x88 (modify) carry epoch bits in their low two bits.
    // Each epoch adds 2^32 seconds, so modified is 2^32 + 16.
    inode.setU32le(0x10, 16);            // modified
    inode.setU32le(0x88, 1);             // its epoch bits: 2^32 seconds on
    inode.setU32le(0x0C, 0xFFFFFFFF);    // changed: one second before 1970
    inode.setU32le(0x08, 0xFFFFFFFF);    // accessed, whose extra word lies past the extra size
    inode.setU16le(0x80, 12);            // extra size: the change and modify extra words only
    const ExtInodeView large(ByteSpan(bytes.data(), bytes.size()));
    EXPECT_EQ(large.modified(), (int64_t(1) << 32) + 16);
    // Where its extra word is held, the base second is signed, so 0xFFFFFFFF is -1. Where it is
    // not, as for accessed here and for the 128-byte view, the 32 bits read as unsigned.
    EXPECT_EQ(large.changed(), -1);
    EXPECT_EQ(large.accessed(), int64_t(0xFFFFFFFF));
    // A 128-byte inode has no extra area at all, so no epoch bits apply.
    const ExtInodeView small(ByteSpan(bytes.data(), 128));
    EXPECT_EQ(small.modified(), 16);
    EXPECT_EQ(small.changed(), int64_t(0xFFFFFFFF));
}

TEST(ExtVolumeDamage, ReadsNothingBeforeAMount)
{
    TinyExt image;
    const MemorySource disk(image.bytes());
    ExtVolume volume(disk);
    NodeRecord node;
    EXPECT_FALSE(volume.readNode(2, node).ok());
    // Without a mount, readNode reports Unsupported rather than Corrupt.
    EXPECT_EQ(node.problem.problem, ReadProblem::Unsupported);
}

} // namespace

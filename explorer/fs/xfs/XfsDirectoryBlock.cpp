/*
 * Decodes XFS folder entries from two layouts into XfsDirectoryRecord lists: the short form packed
 * in the inode fork, and the data blocks of larger folders. Both decoders walk entries in order
 * from a header. Each one bounds an entry's length against the fork or the block's entry area
 * before reading its name. Both stop at the first entry that does not fit and keep the records
 * already appended. Data blocks are first checked for magic and, on version 5, checksum and owner.
 * entriesEnd then trims a single-block folder's hash leaf and tail from the area walked.
 */
#include "XfsDirectoryBlock.h"

#include <cstdio>

#include "XfsChecksum.h"
#include "XfsFormat.h"

namespace orvane {

namespace {

std::string nameAt(ByteSpan bytes, size_t at, size_t length)
{
    const ByteSpan name = bytes.sub(at, length);
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

// E.g. roundUp(19, 8) = 26 / 8 * 8 = 24.
size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Where the entries of a data block end: a block folder's single block keeps
// its hash leaf and tail at the end. Zero when the tail claims more leaf
// entries than the block holds.
size_t entriesEnd(ByteSpan block, bool singleBlock, size_t header)
{
    using namespace xfs::dir;
    if (!singleBlock)
        return block.size();
    const size_t tail = block.size() - kBlockTailSize;
    // The product is taken in 64 bits, so a huge leaf count cannot wrap before the comparison.
    const uint64_t leafBytes = uint64_t(block.u32be(tail + kBlockTailCount)) * kLeafEntrySize;
    // E.g. a 4096-byte block with a tail count of 10 gives tail = 4088 and 80 leaf bytes, so
    // entries end at 4008. A leaf that reaches into the header gives 0.
    return leafBytes <= tail - header ? size_t(tail - leafBytes) : 0;
}

} // namespace

bool DecodeShortFormFolder(ByteSpan fork, bool fileTypes, uint64_t& parent, std::vector<XfsDirectoryRecord>& records,
                           std::string& problem)
{
    using namespace xfs::dir;
    if (fork.size() < kShortParent + 4) {
        problem = "its short-form header does not fit in the inode";
        return false;
    }
    const uint8_t count = fork.u8(kShortCount);
    // This width applies to the parent and to every entry's inode number.
    const size_t numberSize = fork.u8(kShortWideCount) != 0 ? 8 : 4;
    if (!fork.contains(kShortParent, numberSize)) {
        problem = "its short-form header does not fit in the inode";
        return false;
    }
    auto number = [&](size_t at) { return numberSize == 8 ? fork.u64be(at) : uint64_t(fork.u32be(at)); };
    parent = number(kShortParent);
    size_t at = kShortParent + numberSize;
    for (unsigned i = 0; i < count; ++i) {
        // A length byte past the fork reads as 0, which the check below turns into an error.
        const size_t nameLength = fork.contains(at, 1) ? fork.u8(at + kShortEntryNameLength) : 0;
        const size_t typeSize = fileTypes ? 1 : 0;
        // E.g. a 5-byte name with file types and 4-byte numbers takes 3 + 5 + 1 + 4 = 13 bytes.
        const size_t length = kShortEntryName + nameLength + typeSize + numberSize;
        if (nameLength == 0 || !fork.contains(at, length)) {
            problem = "short-form entry " + std::to_string(i) + " runs past the inode";
            return false;
        }
        const size_t afterName = at + kShortEntryName + nameLength;
        // The file type byte follows the name, and the inode number follows the type.
        records.push_back({number(afterName + typeSize), fileTypes ? fork.u8(afterName) : uint8_t(0),
                           nameAt(fork, at + kShortEntryName, nameLength)});
        at += length;
    }
    return true;
}

bool DecodeFolderDataBlock(ByteSpan block, const XfsFolderBlockContext& context, std::vector<XfsDirectoryRecord>& records,
                           std::string& problem)
{
    using namespace xfs::dir;
    // A block shorter than the version 5 header reads as magic 0 and is refused.
    const uint32_t magic = block.size() >= kHeaderSizeV5 ? block.u32be(kMagic) : 0;
    // The block magic marks a block folder's single block, whose hash leaf and tail are then cut
    // off the walked area.
    const bool single = magic == (context.version5 ? kMagicBlockV5 : kMagicBlock);
    if (!single && magic != (context.version5 ? kMagicDataV5 : kMagicData)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", magic);
        problem = std::string("no folder data block (magic ") + text + ")";
        return false;
    }
    if (context.version5) {
        if (!XfsChecksumMatches(block, kCrc)) {
            problem = "fails its checksum";
            return false;
        }
        if (block.u64be(kOwner) != context.owner) {
            problem = "belongs to inode " + std::to_string(block.u64be(kOwner));
            return false;
        }
    }
    const size_t header = context.version5 ? kHeaderSizeV5 : kHeaderSize;
    const size_t end = entriesEnd(block, single, header);
    if (end == 0) {
        problem = "its hash leaf claims more entries than the block holds";
        return false;
    }
    const size_t typeSize = context.fileTypes ? 1 : 0;
    size_t at = header;
    while (at < end) {
        // Four bytes cover the free tag and an unused stretch's length.
        if (!block.contains(at, 4) || at + 4 > end) {
            problem = "an entry at byte " + std::to_string(at) + " runs past the block";
            return false;
        }
        if (block.u16be(at) == kFreeTag) {
            const size_t length = block.u16be(at + kUnusedLength);
            // A free stretch must be a nonzero multiple of 8 within the entry area, so the walk
            // always advances and stays aligned.
            if (length < kEntryAlign || length % kEntryAlign != 0 || length > end - at) {
                problem = "a free stretch at byte " + std::to_string(at) + " runs past the block";
                return false;
            }
            at += length;
            continue;
        }
        // A length byte at or past the end reads as 0 and is refused below.
        const size_t nameLength = at + kEntryNameLength < end ? block.u8(at + kEntryNameLength) : 0;
        // E.g. a 3-byte name with file types takes 9 + 3 + 1 + 2 = 15 bytes, rounded up to 16.
        const size_t length = roundUp(kEntryName + nameLength + typeSize + kEntryTagSize, kEntryAlign);
        if (nameLength == 0 || length > end - at) {
            problem = "an entry at byte " + std::to_string(at) + " runs past the block";
            return false;
        }
        records.push_back({block.u64be(at + kEntryInode), context.fileTypes ? block.u8(at + kEntryName + nameLength) : uint8_t(0),
                           nameAt(block, at + kEntryName, nameLength)});
        at += length;
    }
    return true;
}

} // namespace orvane

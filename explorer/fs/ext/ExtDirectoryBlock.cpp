#include "ExtDirectoryBlock.h"

#include "ExtFormat.h"

namespace orvane {

namespace {

// 64 KiB blocks store a record spanning the whole block as 0 or 65535.
size_t recordLength(uint16_t stored, size_t blockSize)
{
    if (blockSize >= 65536 && (stored == 0 || stored == 65535))
        return blockSize;
    return stored;
}

} // namespace

bool DecodeDirectoryBlock(ByteSpan block, std::vector<ExtDirectoryRecord>& records)
{
    using namespace ext::dirent;
    size_t at = 0;
    while (at < block.size()) {
        if (!block.contains(at, kHeaderSize))
            return false;
        const size_t length = recordLength(block.u16le(at + kRecordLength), block.size());
        const uint8_t nameLength = block.u8(at + kNameLength);
        if (length < kHeaderSize || !block.contains(at, length) || kHeaderSize + nameLength > length)
            return false;
        const uint32_t inode = block.u32le(at + kInode);
        // Inode 0 marks a free record: a deleted entry, an index block's
        // spanning record or the checksum tail.
        if (inode != 0 && nameLength != 0) {
            const ByteSpan name = block.sub(at + kName, nameLength);
            records.push_back({inode, block.u8(at + kFileType),
                               std::string(reinterpret_cast<const char*>(name.data()), name.size())});
        }
        at += length;
    }
    return true;
}

} // namespace orvane

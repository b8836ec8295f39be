/*
 * Reads ext blocks from the disk by turning block numbers into LBAs, leaving zeros where a read
 * fails and naming its LBA, and rereads a failed batch block by block.
 */
#include "ExtBlockDevice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "DiskSector.h"

namespace orvane {

ReadResult ExtBlockDevice::readBlocks(uint64_t first, uint64_t count, uint8_t* out) const
{
    return readInBlock(first, 0, count * blockSize_, out);
}

void ExtBlockDevice::visitBlocks(uint64_t first, uint64_t count, uint64_t bytesPerRead, const BlockVisitor& visit) const
{
    // At least one block per read, even when bytesPerRead is smaller than a block.
    const uint64_t perRead = std::max<uint64_t>(1, bytesPerRead / blockSize_);
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < count; done += perRead) {
        const uint64_t chunk = std::min(perRead, count - done);
        bytes.resize(chunk * blockSize_);
        const ReadResult read = readBlocks(first + done, chunk, bytes.data());
        for (uint64_t i = 0; i < chunk; ++i) {
            uint8_t* block = bytes.data() + i * blockSize_;
            // A failed batch is read again one block at a time, so a bad sector loses only its own
            // block; the reread overwrites that block's bytes.
            visit(done + i, block, read.ok() ? read : readBlocks(first + done + i, 1, block));
        }
    }
}

ReadResult ExtBlockDevice::readInBlock(uint64_t block, uint64_t offset, uint64_t length, uint8_t* out) const
{
    // The buffer is zeroed first, so a failed read leaves zeros and never bytes from an earlier
    // read.
    std::fill(out, out + length, uint8_t(0));
    const uint64_t lba = lbaOf(block);
    const ReadResult read = disk_.read(lba * kDiskSectorSize + offset, length, out);
    if (read.ok())
        return ReadResult::Ok(length);
    const std::string where = "Err LBA " + std::to_string(lba + offset / kDiskSectorSize);
    return ReadResult::Failed(read.problem, read.what.empty() ? where : where + " (" + read.what + ")", length);
}

} // namespace orvane

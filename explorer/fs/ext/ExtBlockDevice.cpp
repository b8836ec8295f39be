#include "ExtBlockDevice.h"

#include <algorithm>
#include <string>

#include "DiskSector.h"

namespace orvane {

ReadResult ExtBlockDevice::readBlocks(uint64_t first, uint64_t count, uint8_t* out) const
{
    return readInBlock(first, 0, count * blockSize_, out);
}

ReadResult ExtBlockDevice::readInBlock(uint64_t block, uint64_t offset, uint64_t length, uint8_t* out) const
{
    std::fill(out, out + length, uint8_t(0));
    const uint64_t lba = lbaOf(block);
    const ReadResult read = disk_.read(lba * kDiskSectorSize + offset, length, out);
    if (read.ok())
        return ReadResult::Ok(length);
    const std::string where = "Err LBA " + std::to_string(lba + offset / kDiskSectorSize);
    return ReadResult::Failed(read.problem, read.what.empty() ? where : where + " (" + read.what + ")", length);
}

} // namespace orvane

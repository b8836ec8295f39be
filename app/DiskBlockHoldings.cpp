#include "DiskBlockHoldings.h"

#include <algorithm>

namespace {

constexpr uint64_t kSector = 512;
// A file's data is looked at block by block; a corrupt extent that claims
// more blocks than any disk holds is judged on its ends alone.
constexpr uint64_t kMaxBlocksLookedAt = 1u << 20;

} // namespace

// A disk inside a wrapper lies in the file's blocks where the wrapper's table
// puts it, not at its own offsets: its holdings are not judged by block.
DiskBlockHoldings::DiskBlockHoldings(const orvane::StoredFileReader& reader)
    : reader_(reader),
      storedFile_(reader.mode() != orvane::StoredFileReader::LocalImage && reader.wrapped().wrapper() == "raw"),
      diskBytes_(reader.disk().size())
{
}

bool DiskBlockHoldings::holdsBlock(uint64_t block) const
{
    return reader_.holdsBlock(block);
}

bool DiskBlockHoldings::holdsSectors(uint64_t firstLba, uint64_t count) const
{
    if (count == 0)
        return true;
    if (firstLba > UINT64_MAX / kSector || count > UINT64_MAX / kSector - firstLba)
        return false;
    const uint64_t start = firstLba * kSector;
    const uint64_t end = start + count * kSector;
    if (end > diskBytes_)
        return false;
    if (!storedFile_)
        return true;
    const uint64_t blockSize = reader_.blockSize();
    if (blockSize == 0)
        return false;
    const uint64_t firstBlock = start / blockSize;
    const uint64_t lastBlock = (end - 1) / blockSize;
    if (lastBlock - firstBlock >= kMaxBlocksLookedAt)
        return holdsBlock(firstBlock) && holdsBlock(lastBlock);
    for (uint64_t block = firstBlock; block <= lastBlock; ++block)
        if (!holdsBlock(block))
            return false;
    return true;
}

bool DiskBlockHoldings::holdsData(const orvane::NodeRecord& node) const
{
    // Extents past the file's size hold no data of it.
    uint64_t remaining = (node.size + kSector - 1) / kSector;
    for (const orvane::DiskExtent& extent : node.extents) {
        if (remaining == 0)
            break;
        const uint64_t used = std::min(extent.sectorCount, remaining);
        remaining -= used;
        if (!extent.hole && !holdsSectors(extent.firstLba, used))
            return false;
    }
    return true;
}

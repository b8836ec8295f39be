/*
 * Maps a byte range of a node onto the disk through its extents and fills the caller's buffer.
 * Resident data is copied directly. Otherwise each extent that is not a hole and overlaps the
 * range is read from its sector position. Read problems are collected with Note without stopping
 * the loop.
 */
#include "NodeData.h"

#include <algorithm>

#include "DiskSector.h"

namespace orvane {

namespace {

constexpr uint64_t kSectorSize = kDiskSectorSize;
constexpr uint64_t kMaxSectors = UINT64_MAX / kSectorSize;

// Sector counts and LBAs come from the image: sums saturate instead of wrapping.
uint64_t SectorsToBytes(uint64_t sectors) { return sectors > kMaxSectors ? UINT64_MAX : sectors * kSectorSize; }
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

} // namespace

ReadResult ReadNodeData(const ByteSource& disk, const NodeRecord& node, uint64_t offset, uint64_t length, uint8_t* out)
{
    if (offset >= node.size)
        return ReadResult::Ok(0);
    length = std::min(length, node.size - offset);
    // Zeroing the whole range first makes holes, uncovered tails and failed reads all come back as
    // zeros.
    std::fill(out, out + length, uint8_t(0));
    if (!node.residentData.empty()) {
        const uint64_t held = node.residentData.size() > offset ? std::min<uint64_t>(length, node.residentData.size() - offset) : 0;
        std::copy(node.residentData.begin() + long(offset), node.residentData.begin() + long(offset + held), out);
        return ReadResult::Ok(length);
    }

    ReadResult result = ReadResult::Ok(0);
    uint64_t extentStart = 0;   // file offset of the current extent
    for (const DiskExtent& extent : node.extents) {
        if (extentStart >= offset + length)
            break;
        // Extents lie end to end in file order, so each one's end becomes the next one's start.
        // Saturation keeps a huge sector count from wrapping to a small end.
        const uint64_t extentEnd = SaturatingAdd(extentStart, SectorsToBytes(extent.sectorCount));
        if (extentEnd > offset && !extent.hole) {
            const uint64_t from = std::max(offset, extentStart);
            const uint64_t to = std::min(offset + length, extentEnd);
            const uint64_t diskOffset = SaturatingAdd(SectorsToBytes(extent.firstLba), from - extentStart);
            const ReadResult part = disk.read(diskOffset, to - from, out + (from - offset));
            if (!part.ok())
                result.Note(part.problem, part.what);
        }
        extentStart = extentEnd;
    }
    // bytes counts the whole zero-filled range even when some reads failed; callers must check the
    // noted problem to tell.
    result.bytes = length;
    return result;
}

} // namespace orvane

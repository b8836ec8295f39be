#include "NtfsRunList.h"

#include "NtfsFormat.h"

namespace orvane {

namespace {

// `width` little-endian bytes at `at`, sign-extended when `isSigned`.
uint64_t LoadVarint(ByteSpan bytes, size_t at, unsigned width, bool isSigned)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t(bytes.u8(at + i)) << (8 * i);
    if (isSigned && width < 8 && (bytes.u8(at + width - 1) & 0x80))
        value |= ~uint64_t(0) << (8 * width);
    return value;
}

std::string At(size_t offset) { return " at byte " + std::to_string(offset) + " of the run list"; }

} // namespace

NtfsRunList DecodeNtfsRunList(ByteSpan bytes, uint64_t volumeClusters)
{
    NtfsRunList list;
    uint64_t currentCluster = 0;
    size_t at = 0;
    for (;;) {
        if (at >= bytes.size()) {
            list.fault = "no end marker" + At(at);
            return list;
        }
        const uint8_t header = bytes.u8(at);
        const unsigned lengthBytes = header & 0x0F;
        const unsigned offsetBytes = header >> 4;
        if (lengthBytes == 0)
            return list;
        if (lengthBytes > 8 || offsetBytes > 8 || !bytes.contains(at + 1, lengthBytes + offsetBytes)) {
            list.fault = "run header " + ntfs::Hex(header) + " does not fit" + At(at);
            return list;
        }
        const uint64_t length = LoadVarint(bytes, at + 1, lengthBytes, false);
        if (length == 0 || length > kMaxRunListClusters - list.clusterCount) {
            list.fault = "run length " + std::to_string(length) + " is not valid" + At(at);
            return list;
        }
        NtfsRun run;
        run.clusterCount = length;
        const uint64_t delta = offsetBytes == 0 ? 0 : LoadVarint(bytes, at + 1 + lengthBytes, offsetBytes, true);
        // A delta of exactly -1 counts as sparse too, as it always has here (a real run one
        // cluster before the last would read as a hole: data lost, never another file's).
        run.sparse = offsetBytes == 0 || delta == ~uint64_t(0);
        if (!run.sparse) {
            // Signed arithmetic on unsigned values: the sum must land inside the volume.
            const uint64_t next = currentCluster + delta;
            const bool wrapped = int64_t(delta) < 0 ? next > currentCluster : next < currentCluster;
            if (wrapped || next >= volumeClusters || length > volumeClusters - next) {
                list.fault = "run of " + std::to_string(length) + " clusters lies outside the volume" + At(at);
                return list;
            }
            currentCluster = next;
            run.firstCluster = next;
        }
        list.runs.push_back(run);
        list.clusterCount += length;
        at += 1 + lengthBytes + offsetBytes;
    }
}

} // namespace orvane

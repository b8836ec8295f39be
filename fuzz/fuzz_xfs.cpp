// fuzz_xfs: the input is a disk holding an XFS file system at LBA 0. Mounts
// it, lists the root, reads up to eight of its entries' nodes (links too) and
// the eight inodes named by the input's last thirty-two bytes (u32 each,
// big-endian), and reads the data of the first file met (at most 1 MiB)
// through its extents.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XfsVolume.h"
#include "MemorySource.h"
#include "NodeData.h"

namespace {

using namespace orvane;

constexpr size_t kMaxEntriesRead = 8;
constexpr uint64_t kMaxDataBytes = 1 << 20;

void readData(const ByteSource& disk, const NodeRecord& file)
{
    static std::vector<uint8_t> out(kMaxDataBytes);
    ReadNodeData(disk, file, 0, std::min<uint64_t>(file.size, kMaxDataBytes), out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    XfsVolume volume(disk);
    if (!volume.mount(0).ok())
        return 0;
    NodeRecord root;
    volume.readNode(volume.rootNode(), root);
    bool dataRead = false;
    NodeRecord node;
    for (size_t i = 0; i < std::min(root.entries.size(), kMaxEntriesRead); ++i) {
        if (volume.readNode(root.entries[i].node, node).ok() && !node.isFolder && !dataRead) {
            readData(disk, node);
            dataRead = true;
        }
    }
    for (size_t i = 0; i < 8 && i * 4 + 4 <= size; ++i) {
        const uint8_t* at = data + size - 4 * (i + 1);
        const uint64_t number = uint64_t(at[0]) << 24 | uint64_t(at[1]) << 16 | uint64_t(at[2]) << 8 | at[3];
        if (volume.readNode(number, node).ok() && !node.isFolder && !dataRead) {
            readData(disk, node);
            dataRead = true;
        }
    }
    return 0;
}

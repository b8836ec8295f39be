// fuzz_ntfs: the input is a disk whose LBA 0 starts an NTFS volume. Mounts it,
// reads the root folder, the first records of the $MFT and the root's first
// children, and reads the data of the first file found, a bounded part of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MemorySource.h"
#include "NodeData.h"
#include "NtfsVolume.h"

namespace {

using namespace orvane;

constexpr uint64_t kRecordsRead = 32;
constexpr size_t kChildrenRead = 16;
constexpr uint64_t kMaxDataBytes = 1 << 20;

void readSomeData(const ByteSource& disk, const NodeRecord& node)
{
    static std::vector<uint8_t> out(kMaxDataBytes);
    ReadNodeData(disk, node, 0, std::min<uint64_t>(node.size, kMaxDataBytes), out.data());
    if (node.size > 4096)
        ReadNodeData(disk, node, node.size - 4096, 4096, out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    NtfsVolume volume(disk);
    if (!volume.mount(0).ok())
        return 0;
    NodeRecord root;
    volume.readNode(volume.rootNode(), root);
    bool dataRead = false;
    auto visit = [&](uint64_t number) {
        NodeRecord node;
        if (volume.readNode(number, node).ok() && !dataRead && !node.isFolder && node.size > 0) {
            readSomeData(disk, node);
            dataRead = true;
        }
    };
    for (uint64_t number = 0; number < kRecordsRead; ++number)
        visit(number);
    for (size_t i = 0; i < std::min(root.entries.size(), kChildrenRead); ++i)
        visit(root.entries[i].node);
    return 0;
}

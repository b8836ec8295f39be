// fuzz_fat: the input is a disk holding a FAT or exFAT file system at LBA 0.
// Mounts it (as FAT, else as exFAT), lists the root, reads up to eight of its entries' nodes and the eight
// nodes named by the input's last sixteen bytes (u16 each: entry offsets / 32),
// and reads the data of the first file met (at most 1 MiB) through its extents.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExfatVolume.h"
#include "FatVolume.h"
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

void exercise(const ByteSource& disk, FileSystemVolume& volume, const uint8_t* data, size_t size)
{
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
    for (size_t i = 0; i < 8 && i * 2 + 2 <= size; ++i) {
        const uint8_t* at = data + size - 2 * (i + 1);
        if (volume.readNode(uint64_t(at[0]) | uint64_t(at[1]) << 8, node).ok() && !node.isFolder && !dataRead) {
            readData(disk, node);
            dataRead = true;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MemorySource disk(std::vector<uint8_t>(data, data + size));
    FatVolume fat(disk);
    if (fat.mount(0).ok()) {
        exercise(disk, fat, data, size);
        return 0;
    }
    ExfatVolume exfat(disk);
    if (exfat.mount(0).ok())
        exercise(disk, exfat, data, size);
    return 0;
}

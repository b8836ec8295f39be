#pragma once
// What the file system harnesses (fuzz_ext, fuzz_xfs, fuzz_fat) do with a volume
// that mounted: list the root, read up to eight of its entries' nodes and the
// nodes the input's tail names, and read the data of the first file met (at
// most 1 MiB) through its extents.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ByteSource.h"
#include "FileSystemVolume.h"
#include "NodeData.h"

namespace orvane::fuzz {

inline void ExerciseVolume(FileSystemVolume& volume, const ByteSource& disk, const std::vector<uint64_t>& namedNodes)
{
    constexpr size_t kMaxEntriesRead = 8;
    constexpr uint64_t kMaxDataBytes = 1 << 20;
    static std::vector<uint8_t> out(kMaxDataBytes);
    NodeRecord root;
    volume.readNode(volume.rootNode(), root);
    std::vector<uint64_t> numbers;
    for (size_t i = 0; i < std::min(root.entries.size(), kMaxEntriesRead); ++i)
        numbers.push_back(root.entries[i].node);
    numbers.insert(numbers.end(), namedNodes.begin(), namedNodes.end());
    bool dataRead = false;
    NodeRecord node;
    for (uint64_t number : numbers)
        if (volume.readNode(number, node).ok() && !node.isFolder && !dataRead) {
            ReadNodeData(disk, node, 0, std::min<uint64_t>(node.size, kMaxDataBytes), out.data());
            dataRead = true;
        }
}

} // namespace orvane::fuzz

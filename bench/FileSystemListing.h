#pragma once
// What the listing benchmarks share: a recursive listing through any file
// system reader, and the best of several runs printed with its rate.

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileSystemVolume.h"
#include "LocalImageSource.h"

namespace orvane::bench {

// The entries below `folder`, every folder read once (as fls -r reads them).
inline uint64_t ListRecursively(FileSystemVolume& volume, uint64_t folder, int depth = 0)
{
    NodeRecord node;
    if (depth > 32 || !volume.readNode(folder, node).ok())
        return 0;
    uint64_t listed = node.entries.size();
    for (const NodeEntry& entry : node.entries)
        if (entry.isFolder)
            listed += ListRecursively(volume, entry.node, depth + 1);
    return listed;
}

// Mounts `Volume` over the image at `image` and lists it all: the seconds it took.
template <class Volume>
double TimeListing(const std::string& image, uint64_t& listed)
{
    const auto start = std::chrono::steady_clock::now();
    LocalImageSource disk;
    if (!disk.open(image).ok())
        std::exit(1);
    Volume volume(disk);
    const ReadResult mounted = volume.mount(0);
    if (!mounted.ok()) {
        std::fprintf(stderr, "mount: %s\n", mounted.what.c_str());
        std::exit(1);
    }
    listed = ListRecursively(volume, volume.rootNode());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double PrintBest(const char* name, const std::vector<double>& runs, int files)
{
    const double best = *std::min_element(runs.begin(), runs.end());
    std::printf("  %-30s best %7.3f s  %9.0f files/s\n", name, best, files / best);
    return best;
}

} // namespace orvane::bench

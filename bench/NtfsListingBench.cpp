// A recursive listing of an NTFS volume holding 10,000 files in 100 folders,
// as the explorer makes it (each folder read, then each child's node with its
// extents), against The Sleuth Kit's `fls -r` on the same image, best of five
// runs each. The volume is made by mkntfs and written through ntfs-3g; without
// them (or without fls) the benchmark says so and ends.
//
//   orvane_bench_ntfs_listing [FILES]     default: 10000

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "LocalImageSource.h"
#include "NtfsImage.h"
#include "NtfsVolume.h"
#include "TempDir.h"

namespace {

using namespace orvane;

constexpr int kFolders = 100;

void writeTree(testing::NtfsImage& ntfs, int files)
{
    for (int folder = 0; folder < kFolders; ++folder)
        ::mkdir(ntfs.at("d" + std::to_string(folder)).c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string path = ntfs.at("d" + std::to_string(i % kFolders) + "/file-" + std::to_string(i) + ".txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string text = "file " + std::to_string(i);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

// Every folder from the root and every child's node; the number of entries listed.
size_t listRecursively(NtfsVolume& volume)
{
    std::vector<uint64_t> folders{volume.rootNode()};
    std::set<uint64_t> seen{volume.rootNode()};
    size_t listed = 0;
    while (!folders.empty()) {
        NodeRecord folder;
        volume.readNode(folders.back(), folder);
        folders.pop_back();
        for (const NodeEntry& entry : folder.entries) {
            ++listed;
            NodeRecord child;
            volume.readNode(entry.node, child);
            if (entry.isFolder && seen.insert(entry.node).second)
                folders.push_back(entry.node);
        }
    }
    return listed;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string missing = testing::NtfsToolsMissing();
    if (!missing.empty() || testing::RunShell("command -v fls >/dev/null") != 0) {
        std::printf("skipped: %s\n", missing.empty() ? "fls is not installed" : missing.c_str());
        return 0;
    }
    testing::TempDir dir;
    const std::string image = dir.file("ntfs.img");
    {
        testing::NtfsImage ntfs(image, dir.file("mnt"), 128);
        if (!ntfs.error().empty()) {
            std::fprintf(stderr, "%s\n", ntfs.error().c_str());
            return 1;
        }
        writeTree(ntfs, files);
        if (!ntfs.unmount()) {
            std::fprintf(stderr, "%s\n", ntfs.error().c_str());
            return 1;
        }
    }

    LocalImageSource disk;
    const ReadResult opened = disk.open(image);
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.what.c_str());
        return 1;
    }
    std::vector<double> ours, theirs;
    size_t listed = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        NtfsVolume volume(disk);
        const ReadResult mounted = volume.mount(0);
        if (!mounted.ok()) {
            std::fprintf(stderr, "mount: %s\n", mounted.what.c_str());
            return 1;
        }
        listed = listRecursively(volume);
        ours.push_back(bench::seconds(start));
        theirs.push_back(bench::runProcess({"fls", "-r", image}));
    }
    std::printf("recursive listing of %zu entries (%d files):\n", listed, files);
    const double best = *std::min_element(ours.begin(), ours.end());
    const double reference = *std::min_element(theirs.begin(), theirs.end());
    std::printf("  %-12s best %7.3f s\n  %-12s best %7.3f s\n", "NtfsVolume", best, "fls -r", reference);
    std::printf("  ratio %.2f (below 1: faster than fls -r)\n", best / reference);
    return best <= reference ? 0 : 1;
}

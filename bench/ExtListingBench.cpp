// A recursive listing of an ext file system of 10,000 files (100 folders of
// 100) through ExtVolume, against The Sleuth Kit's `fls -r` listing the same
// image in the same run. ExtVolume reads every child's inode as fls does; fls
// also pays for starting a process, a few milliseconds.
//
//   orvane_bench_ext_listing [FILES]     default: 10000

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "ExtImage.h"
#include "ExtVolume.h"
#include "FileSystemListing.h"
#include "LocalImageSource.h"
#include "TempDir.h"

namespace {

using namespace orvane;

constexpr int kRuns = 5;

void benchImage(const testing::TempDir& scratch, const std::string& type, int blockSize, int files)
{
    const std::string image = scratch.file(type + "-" + std::to_string(blockSize) + ".img");
    testing::ExtImageOptions options;
    options.type = type;
    options.blockSize = blockSize;
    options.size = "256M";
    const std::string made = testing::MakeExtImage(scratch.file("tree"), image, options);
    if (!made.empty()) {
        std::fprintf(stderr, "%s\n", made.c_str());
        std::exit(1);
    }
    std::vector<double> ours, fls;
    uint64_t listed = 0;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(bench::TimeListing<ExtVolume>(image, listed));
        fls.push_back(bench::runProcess({"fls", "-r", image}));
    }
    std::printf("%s, %d-byte blocks, %d files (%llu entries listed):\n", type.c_str(), blockSize, files,
                static_cast<unsigned long long>(listed));
    const double oursBest = bench::PrintBest("ExtVolume recursive listing", ours, files);
    const double flsBest = bench::PrintBest("fls -r", fls, files);
    std::printf("  ExtVolume / fls: %.2f\n", oursBest / flsBest);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (!testing::ToolAvailable("mke2fs") || !testing::ToolAvailable("fls")) {
        std::fprintf(stderr, "mke2fs (e2fsprogs) and fls (sleuthkit) are needed\n");
        return 1;
    }
    testing::TempDir scratch;
    for (int i = 0; i < files; ++i)
        testing::WriteTreeFile(scratch.file("tree/folder-" + std::to_string(i / 100) + "/file-" + std::to_string(i)),
                               std::to_string(i));
    benchImage(scratch, "ext4", 4096, files);
    benchImage(scratch, "ext2", 1024, files);
    return 0;
}

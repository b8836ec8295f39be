// A recursive listing of a FAT32 file system of 10,000 files (100 folders of
// 100, long names) through FatVolume, against The Sleuth Kit's `fls -r`
// listing the same image in the same run. The image is made by mkfs.vfat and
// filled by mcopy.
//
//   orvane_bench_fat_listing [FILES]     default: 10000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "ExtImage.h"
#include "FatImage.h"
#include "FatVolume.h"
#include "FileSystemListing.h"
#include "LocalImageSource.h"
#include "TempDir.h"

namespace {

using namespace orvane;

constexpr int kRuns = 5;

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (!testing::CanMakeFatImages() || !testing::ToolAvailable("fls")) {
        std::fprintf(stderr, "mkfs.vfat (dosfstools), mcopy (mtools) and fls (sleuthkit) are needed\n");
        return 1;
    }
    testing::TempDir scratch;
    for (int i = 0; i < files; ++i)
        testing::WriteTreeFile(scratch.file("tree/folder number " + std::to_string(i / 100) + "/a file with a long name "
                                            + std::to_string(i) + ".txt"),
                               std::to_string(i));
    const std::string image = scratch.file("fat32.img");
    for (const std::string& failed : {testing::MakeFatImage(image, {32, "256M", 512, 0}),
                                      testing::CopyTreeIntoFat(image, scratch.file("tree"))})
        if (!failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            return 1;
        }
    std::vector<double> ours, fls;
    uint64_t listed = 0;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(bench::TimeListing<FatVolume>(image, listed));
        fls.push_back(bench::runProcess({"fls", "-r", image}));
    }
    std::printf("FAT32, %d files (%llu entries listed):\n", files, static_cast<unsigned long long>(listed));
    const double oursBest = bench::PrintBest("FatVolume recursive listing", ours, files);
    const double flsBest = bench::PrintBest("fls -r", fls, files);
    std::printf("  FatVolume / fls: %.2f\n", oursBest / flsBest);
    return 0;
}

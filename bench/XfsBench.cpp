// XFS through orvane-cli, each figure against `cat` of the same image in the
// same run (the time the disk and page cache take to hand over its bytes):
//   - a recursive listing (`disk ls -r`) of a volume of FILES files (100
//     folders of FILES / 100);
//   - the extraction (`disk extract`) of a file of SIZE MiB, in the extents
//     mkfs.xfs gives it; `cat` of the image into a file shows what writing
//     that much costs on the same disk.
// Each run's peak resident memory is reported, as the kernel counts it.
//
//   orvane_bench_xfs [FILES] [SIZE_MIB]     defaults: 10000 1024

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "ExtImage.h"
#include "TempDir.h"
#include "XfsImage.h"

namespace {

using namespace orvane;

constexpr int kRuns = 3;

struct Figures {
    std::vector<double> seconds;
    long peakKiB = 0;
};

void timeRun(Figures& figures, const std::vector<std::string>& args)
{
    long peak = 0;
    figures.seconds.push_back(bench::runProcess(args, "/dev/null", &peak));
    figures.peakKiB = std::max(figures.peakKiB, peak);
}

// With mib 0 (a listing) only the times are printed.
double report(const char* name, const Figures& figures, double mib)
{
    double best = *std::min_element(figures.seconds.begin(), figures.seconds.end());
    if (mib > 0)
        best = bench::printBestRun(name, figures.seconds, mib);
    else
        std::printf("  %-36s best %7.3f s  median %7.3f s\n", name, best, bench::median(figures.seconds));
    std::printf("  %-36s peak memory %ld KiB\n", "", figures.peakKiB);
    return best;
}

std::string makeImage(const testing::TempDir& scratch, const std::string& name, const std::string& size)
{
    const std::string image = scratch.file(name + ".img");
    testing::XfsImageOptions options;
    options.size = size;
    const std::string made = testing::MakeXfsImage(scratch.file(name), image, options);
    if (!made.empty()) {
        std::fprintf(stderr, "%s\n", made.c_str());
        std::exit(1);
    }
    return image;
}

void benchListing(const testing::TempDir& scratch, int files)
{
    for (int i = 0; i < files; ++i)
        testing::WriteTreeFile(scratch.file("listing/folder-" + std::to_string(i / 100) + "/file-" + std::to_string(i)),
                               std::to_string(i));
    const std::string image = makeImage(scratch, "listing", "320M");
    Figures ours, cat;
    for (int run = 0; run < kRuns; ++run) {
        timeRun(ours, {ORVANE_CLI_PATH, "disk", "ls", "--image", image, "--partition", "0", "--recursive"});
        timeRun(cat, {"cat", image});
    }
    std::printf("recursive listing of %d files:\n", files);
    const double oursBest = report("orvane-cli disk ls -r", ours, 0);
    const double catBest = report("cat of the image", cat, 0);
    std::printf("  disk ls -r / cat: %.2f\n", oursBest / catBest);
}

void benchExtraction(const testing::TempDir& scratch, uint64_t mib)
{
    testing::WriteTreeFile(scratch.file("extract/big.bin"), "");
    {
        std::ofstream out(scratch.file("extract/big.bin"), std::ios::binary);
        std::vector<uint8_t> block(1 << 20);
        for (uint64_t i = 0; i < mib; ++i) {
            bench::fillCompressibleBlock(block, i);
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        }
    }
    const std::string image = makeImage(scratch, "extract", std::to_string(mib + 400) + "M");
    std::remove(scratch.file("extract/big.bin").c_str());
    const std::string out = scratch.file("big.out");
    const std::string copy = scratch.file("image.copy");
    Figures ours, cat, catToFile;
    for (int run = 0; run < kRuns; ++run) {
        timeRun(ours, {ORVANE_CLI_PATH, "disk", "extract", "--image", image, "--partition", "0", "/big.bin", "-o", out});
        timeRun(cat, {"cat", image});
        long peak = 0;
        catToFile.seconds.push_back(bench::runProcess({"cat", image}, copy.c_str(), &peak));
        catToFile.peakKiB = std::max(catToFile.peakKiB, peak);
    }
    std::printf("extraction of a %llu MiB file (the image holds %llu MiB):\n", static_cast<unsigned long long>(mib),
                static_cast<unsigned long long>(mib + 400));
    const double oursBest = report("orvane-cli disk extract", ours, double(mib));
    const double catBest = report("cat of the image", cat, double(mib + 400));
    const double catToFileBest = report("cat of the image into a file", catToFile, double(mib + 400));
    std::printf("  disk extract / cat: %.2f   disk extract / cat into a file: %.2f\n", oursBest / catBest,
                oursBest / catToFileBest);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    if (!testing::ToolAvailable("mkfs.xfs")) {
        std::fprintf(stderr, "mkfs.xfs (xfsprogs) is needed\n");
        return 1;
    }
    testing::TempDir scratch;
    bench::printLoadAverage("before");
    benchListing(scratch, files);
    benchExtraction(scratch, mib);
    bench::printLoadAverage("after");
    return 0;
}

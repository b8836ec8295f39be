// Sequential reading of a disk kept in a 1 GiB dynamic VHDX (qemu-img
// convert of a raw ext4 image holding one file of 960 MiB): orvane-cli disk
// extract of that file from the VHDX against the same extract from the raw
// image and against cat of the raw image, all in the same run. The ratios
// say what the wrapper costs (goal: the VHDX extract within 0.8 of the raw
// one). The best of the runs counts; the spread is shown.
//
//   orvane_bench_vhdx

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "TempDir.h"

using orvane::bench::runProcess;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr uint64_t kFileBytes = 960ull << 20;

bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A time with the page cache holding the input as it holds it for every contender.
double timed(const std::vector<std::string>& args, const char* out = "/dev/null")
{
    ::sync();
    return runProcess(args, out);
}

} // namespace

int main()
{
    for (const char* tool : {"mke2fs", "qemu-img"})
        if (!have(tool)) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    orvane::testing::TempDir dir;
    const std::string tree = dir.file("tree"), raw = dir.file("disk.raw"), vhdx = dir.file("disk.vhdx");
    fs::create_directories(tree);
    auto start = std::chrono::steady_clock::now();
    orvane::bench::writeImage(tree + "/big.bin", kFileBytes >> 20, 1 << 20, orvane::bench::fillCompressibleBlock);
    runProcess({"mke2fs", "-q", "-F", "-t", "ext4", "-d", tree, raw, "1G"});
    fs::remove_all(tree);
    runProcess({"qemu-img", "convert", "-f", "raw", "-O", "vhdx", raw, vhdx});
    std::printf("1 GiB ext4 disk, raw and as a dynamic VHDX of %.0f MiB, made in %.1f s\n",
                double(fs::file_size(vhdx)) / 1048576.0, orvane::bench::seconds(start));
    orvane::bench::printLoadAverage("before");
    const std::string out = dir.file("big.out"), work = dir.file("cli-work");
    std::vector<double> fromVhdx, fromRaw, cats;
    for (int run = 0; run < kRuns; ++run) {
        // Every contender reads its input once before the timed runs, so all read from the page cache.
        cats.push_back(timed({"cat", raw}));
        fromRaw.push_back(timed({ORVANE_CLI_PATH, "--work-dir", work, "disk", "extract", "--image", raw, "--partition",
                                 "0", "/big.bin", "-o", out}));
        fs::remove(out);
        fromVhdx.push_back(timed({ORVANE_CLI_PATH, "--work-dir", work, "disk", "extract", "--image", vhdx,
                                  "--partition", "0", "/big.bin", "-o", out}));
        fs::remove(out);
    }
    orvane::bench::printLoadAverage("after");
    const double mib = double(kFileBytes) / 1048576.0;
    const double vhdxBest = orvane::bench::printBestRun("orvane disk extract from the VHDX", fromVhdx, mib);
    const double rawBest = orvane::bench::printBestRun("orvane disk extract from the raw image", fromRaw, mib);
    const double catBest = orvane::bench::printBestRun("cat of the raw image", cats, 1024.0);
    std::printf("  VHDX against raw: raw extract time / VHDX extract time = %.2f (goal >= 0.8)\n", rawBest / vhdxBest);
    std::printf("  VHDX against cat: cat time (1 GiB) / VHDX extract time (960 MiB) = %.2f\n", catBest / vhdxBest);
    return 0;
}

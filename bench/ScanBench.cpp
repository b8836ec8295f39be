// The whole-file scan (`orvane-cli scan --rescan`, a process of its own) of a
// 2 GiB container against `cat FILE > /dev/null` in the same run, both from
// the page cache (a first cat fills it). The container holds large stored
// files of compressible data; it is built in a scratch folder under /tmp and
// removed at the end. Five runs of each, taken in turn; the ratio of the
// medians counts, that of the best runs is shown beside it. Goal: the scan at
// no less than 0.9 of cat's rate. An earlier build of orvane-cli given as
// BASELINE is timed in the same runs, for a before-and-after figure.
//
//   orvane_bench_scan [MIB [BASELINE]]     MIB default: 2048 (the container's size, roughly)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchProcess.h"
#include "ContainerBuilder.h"
#include "TempDir.h"

using orvane::bench::runProcess;
using orvane::bench::seconds;

namespace {

constexpr uint32_t kBlock = 1048576;
constexpr int kRuns = 5;

// Compressible bytes, about 1.7:1 under LZ4, different in every block: in each
// 64 bytes, 32 of a pseudo-random stream, then 32 copies of one byte.
void fillBlock(std::vector<uint8_t>& block, uint64_t index)
{
    uint32_t state = uint32_t(index) * 2654435761u + 12345u;
    for (size_t i = 0; i < block.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        block[i] = i % 64 < 32 ? uint8_t(state >> 24) : uint8_t(index);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const std::string baseline = argc > 2 ? argv[2] : "";
    orvane::testing::TempDir dir;
    const std::string container = dir.file("scan.vbk");

    // The data packs to about 0.58 of its size: two files of 0.87 x the
    // container's size each.
    const uint64_t perFile = mib * 13 / 15;
    auto start = std::chrono::steady_clock::now();
    orvane::testing::ContainerBuilder builder;
    std::vector<std::string> images;
    for (uint64_t f = 0; f < 2; ++f) {
        images.push_back(dir.file("image" + std::to_string(f) + ".bin"));
        orvane::bench::writeImage(images.back(), perFile, kBlock,
                                  [&](std::vector<uint8_t>& block, uint64_t b) { fillBlock(block, f * perFile + b); });
        builder.addImageFile("disk" + std::to_string(f) + ".img", images.back());
    }
    builder.write(container);
    for (const std::string& image : images)
        ::unlink(image.c_str());
    struct stat st {};
    if (::stat(container.c_str(), &st) != 0) {
        std::perror(container.c_str());
        return 1;
    }
    const double mibs = double(st.st_size) / 1048576.0;
    std::printf("container %.1f MiB (built in %.1f s) in %s\n", mibs, seconds(start), dir.path().c_str());

    runProcess({"cat", container});   // into the page cache
    orvane::bench::printLoadAverage("before the runs");
    std::vector<double> cats, scans, baselines;
    auto scanWith = [&](const std::string& cli) {
        return runProcess({cli, "--work-dir", dir.file("cli-work"), "scan", "--rescan", container});
    };
    for (int run = 0; run < kRuns; ++run) {
        cats.push_back(runProcess({"cat", container}));
        scans.push_back(scanWith(ORVANE_CLI_PATH));
        if (!baseline.empty())
            baselines.push_back(scanWith(baseline));
    }
    orvane::bench::printLoadAverage("after the runs");
    auto line = [&](const char* name, const std::vector<double>& runs) { return orvane::bench::printBestRun(name, runs, mibs); };
    using orvane::bench::median;
    const double cat = line("cat FILE > /dev/null", cats);
    const double scan = line("orvane-cli scan --rescan", scans);
    std::printf("  scan's rate / cat's: %.2f of the medians, %.2f of the best (goal >= 0.90)\n",
                median(cats) / median(scans), cat / scan);
    if (!baseline.empty()) {
        const double before = line("baseline scan --rescan", baselines);
        std::printf("  baseline's rate / cat's: %.2f of the medians, %.2f of the best\n", median(cats) / median(baselines),
                    cat / before);
    }
    return 0;
}

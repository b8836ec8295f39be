// Opening a container whose blockstore holds a million records (a 1 TB backup's
// worth): wall time and peak memory of the first opening (walk and cache write)
// and of the second (cache load), against reading the container with `cat` in
// the same run. Each opening runs in its own process and reports its own peak
// resident size (VmHWM).
//
// Each figure is the median of five runs; each first opening has a work
// folder of its own, each second opening reuses the first run's. Every timed
// run starts after a sync: a first opening leaves a cache of 76 bytes a record
// that the kernel is still writing back, which would otherwise slow whichever
// run comes next.
//
//   orvane_bench_blockstore_open [RECORDS...]     default: 100000 1000000

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BackupStorage.h"
#include "BenchProcess.h"
#include "ContainerBuilder.h"
#include "OpeningSequence.h"
#include "TempDir.h"

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
};

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The child's side: one opening of the container, then its peak memory into `report`.
int openContainer(const std::string& container, const std::string& workRoot, uint64_t expected, const std::string& report)
{
    orvane::BackupStorage storage;
    storage.SetWorkRoot(workRoot);
    storage.Trace().SetDeveloperLines(false);
    const auto result = orvane::RunOpeningSequence(storage, container, {});
    std::ofstream(report) << peakResidentKiB();
    return result.outcome == orvane::OpeningOutcome::Opened && storage.GetBlockstoreCount() == expected ? 0 : 1;
}

Measure timeOpening(const std::string& self, const std::string& container, const std::string& workRoot,
                    const std::string& expected)
{
    const std::string report = workRoot + "/peak.txt";
    Measure m;
    m.seconds = orvane::bench::runProcess({self, "--open", container, workRoot, expected, report}, nullptr);
    std::ifstream(report) >> m.peakKiB;
    return m;
}

constexpr int kRuns = 5;

Measure median(std::vector<Measure> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void benchmark(const std::string& self, uint64_t records)
{
    orvane::testing::TempDir dir;
    const std::string container = dir.file("large.vbk");
    orvane::testing::ContainerBuilder builder;
    builder.addUnusedBlockstoreRecords(records);
    const auto built = builder.write(container);
    const std::string expected = std::to_string(built.blockstoreCount);

    std::vector<Measure> cats, firsts, seconds;
    for (int run = 0; run < kRuns; ++run) {
        const std::string workRoot = dir.path() + "/work" + std::to_string(run);
        ::mkdir(workRoot.c_str(), 0755);
        ::sync();
        Measure cat;
        cat.seconds = orvane::bench::runProcess({"cat", container});
        cats.push_back(cat);
        ::sync();
        firsts.push_back(timeOpening(self, container, workRoot, expected));
        ::sync();
        seconds.push_back(timeOpening(self, container, dir.path() + "/work0", expected));
    }
    const Measure cat = median(cats), first = median(firsts), second = median(seconds);

    std::printf("records %llu, container %.1f MiB (medians of %d runs)\n", (unsigned long long)records,
                double(built.size) / 1048576.0, kRuns);
    std::printf("  cat container        %8.3f s\n", cat.seconds);
    std::printf("  first open (walk)    %8.3f s  peak %7ld KiB  time ratio to cat %.2f\n", first.seconds, first.peakKiB,
                first.seconds / cat.seconds);
    std::printf("  second open (cache)  %8.3f s  peak %7ld KiB  time ratio to cat %.2f\n", second.seconds,
                second.peakKiB, second.seconds / cat.seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--open") == 0)
        return openContainer(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), argv[5]);
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100000, 1000000};
    for (uint64_t records : sizes)
        benchmark(argv[0], records);
    return 0;
}

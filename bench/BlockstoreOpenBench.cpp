// Opening a container whose blockstore holds a million records (a 1 TB backup's
// worth): wall time and peak memory of the first opening (walk and cache write)
// and of the second (cache load), against reading the container with `cat` in
// the same run. Each opening runs in a child process so its peak memory is its own.
//
//   orvane_bench_blockstore_open [RECORDS...]     default: 100000 1000000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BackupStorage.h"
#include "ContainerBuilder.h"
#include "OpeningSequence.h"
#include "TempDir.h"

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs `work` in a child process; returns its wall time and peak resident size.
template <typename Work>
Measure inChild(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "child failed with status %d\n", status);
    return m;
}

Measure openOnce(const std::string& container, const std::string& workRoot, uint64_t expected)
{
    return inChild([&] {
        orvane::BackupStorage storage;
        storage.SetWorkRoot(workRoot);
        storage.Engine().Trace().SetDeveloperLines(false);
        const auto result = orvane::RunOpeningSequence(storage, container, {});
        return result.outcome == orvane::OpeningOutcome::Opened && storage.GetBlockstoreCount() == expected ? 0 : 1;
    });
}


void benchmark(uint64_t records)
{
    orvane::testing::TempDir dir;
    const std::string container = dir.file("large.vbk");
    orvane::testing::ContainerBuilder builder;
    builder.addUnusedBlockstoreRecords(records);
    const auto built = builder.write(container);

    // cat writes to /dev/null: redirect our stdout for the child only.
    Measure cat = inChild([&] {
        freopen("/dev/null", "w", stdout);
        execlp("cat", "cat", container.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    const Measure first = openOnce(container, dir.path(), built.blockstoreCount);
    const Measure second = openOnce(container, dir.path(), built.blockstoreCount);

    std::printf("records %llu, container %.1f MiB\n", (unsigned long long)records, double(built.size) / 1048576.0);
    std::printf("  cat container        %8.3f s  peak %7ld KiB\n", cat.seconds, cat.peakKiB);
    std::printf("  first open (walk)    %8.3f s  peak %7ld KiB  time ratio to cat %.2f\n", first.seconds, first.peakKiB,
                first.seconds / cat.seconds);
    std::printf("  second open (cache)  %8.3f s  peak %7ld KiB  time ratio to cat %.2f\n", second.seconds, second.peakKiB,
                second.seconds / cat.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {100000, 1000000};
    for (uint64_t records : sizes)
        benchmark(records);
    return 0;
}

#pragma once
// What the benchmarks that time a program share: wall time, a program run as
// a process of its own, and a raw image written block by block.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace orvane::bench {

inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Starts a program (found on PATH when not a path) with standard output to
// `stdoutPath` (nullptr: the benchmark's own); ends the benchmark when it
// cannot be started.
inline pid_t startProcess(std::vector<std::string> args, const char* stdoutPath = "/dev/null")
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath)
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return pid;
}

// Waits for a program started by startProcess, its peak resident memory in
// KiB into `peakKiB` when given; ends the benchmark when it failed.
inline void finishProcess(pid_t pid, const std::string& name, long* peakKiB = nullptr)
{
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (peakKiB)
        *peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", name.c_str(), status);
        std::exit(1);
    }
}

// Runs a program as startProcess does and waits for it; its time in seconds,
// and its peak resident memory in KiB into `peakKiB` when given.
inline double runProcess(std::vector<std::string> args, const char* stdoutPath = "/dev/null", long* peakKiB = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    finishProcess(startProcess(args, stdoutPath), args.front(), peakKiB);
    return seconds(start);
}

// Other work on the machine shows in the figures: says how much there was.
inline void printLoadAverage(const char* when)
{
    if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, load))
            std::printf("load average %s: %s", when, text);
        std::fclose(load);
    }
}

inline double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    return n == 0 ? 0.0 : n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// One line of a benchmark's table: the best of `runs` and its rate over
// `mib` MiB, the median, and how far the runs spread; returns the best.
inline double printBestRun(const char* name, const std::vector<double>& runs, double mib)
{
    const double best = *std::min_element(runs.begin(), runs.end());
    const double worst = *std::max_element(runs.begin(), runs.end());
    std::printf("  %-36s best %7.3f s  %8.1f MiB/s  median %7.3f s  (runs spread %.0f%%)\n", name, best, mib / best,
                median(runs), 100.0 * (worst - best) / best);
    return best;
}

// Compressible bytes that differ block to block (no block is shared): runs of
// one byte and short counting patterns, about 3:1 under LZ4.
inline void fillCompressibleBlock(std::vector<uint8_t>& block, uint64_t index)
{
    uint32_t state = uint32_t(index) * 2654435761u + 12345u;
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 64 == 0)
            state = state * 1664525u + 1013904223u;
        block[i] = uint8_t((state >> 24) + (i % 64 < 32 ? 0 : i % 7));
    }
}

// Writes `blocks` blocks of `blockSize` bytes, block i filled by fill(block, i);
// the image is never held whole.
inline void writeImage(const std::string& path, uint64_t blocks, size_t blockSize,
                       const std::function<void(std::vector<uint8_t>&, uint64_t)>& fill)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<uint8_t> block(blockSize);
    for (uint64_t b = 0; b < blocks; ++b) {
        fill(block, b);
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    std::fclose(out);
}

} // namespace orvane::bench

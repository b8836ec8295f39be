// Extracting a stored disk as it stood at the last point of a chain (a full
// backup and two increments, each changing an eighth of the disk, partly the
// same blocks) with `orvane-cli extract --point 3`, against extracting the
// same disk, the same bytes, from one full backup with `orvane-cli extract`,
// in the same runs. Goal: the point's throughput at least 0.9 times the full
// backup's (the ratio of the medians). Five runs of each, taken in turn, each
// writing a file that does not exist yet with no dirty pages before it.
//
//   orvane_bench_point_extract [MIB]     MIB default: 512

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "BackupChain.h"
#include "BenchProcess.h"
#include "ContainerBuilder.h"
#include "TempDir.h"

using orvane::bench::runProcess;
using orvane::bench::seconds;
using namespace orvane::testing;

namespace {

constexpr uint32_t kBlock = 1048576;
constexpr int kRuns = 5;

// Compressible bytes that differ block to block, and from one version to the next.
void fillBlock(std::vector<uint8_t>& block, uint64_t index, uint32_t version)
{
    uint32_t state = uint32_t(index) * 2654435761u + 12345u + version * 977u;
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 64 == 0)
            state = state * 1664525u + 1013904223u;
        block[i] = uint8_t((state >> 24) + (i % 64 < 32 ? 0 : i % 7));
    }
}

// The blocks increment `version` changes: every eighth, shifted so that
// the two increments share some.
std::map<uint64_t, std::vector<uint8_t>> changes(uint64_t blocks, uint32_t version)
{
    std::map<uint64_t, std::vector<uint8_t>> changed;
    for (uint64_t b = version * 3; b < blocks; b += 8) {
        std::vector<uint8_t>& block = changed[b];
        block.resize(kBlock);
        fillBlock(block, b, version);
    }
    return changed;
}

void applyTo(const std::string& image, const std::map<uint64_t, std::vector<uint8_t>>& changed)
{
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    for (const auto& [b, bytes] : changed)
        if (::pwrite(fd, bytes.data(), bytes.size(), off_t(b * kBlock)) != ssize_t(bytes.size())) {
            std::perror(image.c_str());
            std::exit(1);
        }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    TempDir dir, chain;
    const std::string image = dir.file("disk.img"), single = dir.file("single.vbk");
    const ChainIdentity id;
    const std::string stored = BackupChain::PathOf(id, "disk.img");
    BuilderOptions options;

    auto start = std::chrono::steady_clock::now();
    orvane::bench::writeImage(image, mib, kBlock, [](std::vector<uint8_t>& b, uint64_t i) { fillBlock(b, i, 0); });
    const char* names[3] = {"Job1.vbk", "Job2.vib", "Job3.vib"};
    for (uint32_t point = 1; point <= 3; ++point) {
        ContainerBuilder builder(options);
        const ChainPoint p{point, point == 1, names[point - 1], "09/1" + std::to_string(point) + "/2024 22:00:00", false};
        BackupChain::AddSummary(builder, id, p);
        if (point == 1) {
            builder.addImageFile(stored, image);
        } else {
            const auto changed = changes(mib, point);
            builder.addIncrementDisk(stored, mib * kBlock, changed);
            applyTo(image, changed);
        }
        builder.write(chain.file(names[point - 1]));
    }
    {
        ContainerBuilder builder(options);
        BackupChain::AddSummary(builder, id, {3, true, "single.vbk", "09/13/2024 22:00:00", false});
        builder.addImageFile(stored, image);
        builder.write(single);
    }
    std::printf("stored disk %llu MiB, a chain of 3 points and one full of the last (built in %.1f s)\n",
                (unsigned long long)mib, seconds(start));

    const std::string output = dir.file("extracted.img");
    runProcess({"cat", single, chain.file(names[0]), chain.file(names[1]), chain.file(names[2])});
    orvane::bench::printLoadAverage("before the runs");
    auto extract = [&](std::vector<std::string> source) {
        ::unlink(output.c_str());
        ::sync();
        std::vector<std::string> args{ORVANE_CLI_PATH, "--work-dir", dir.file("cli-work"), "extract"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {stored, "-o", output});
        return runProcess(args);
    };
    // What opening costs before any block is read: the set's files, their summaries, the lists.
    auto alloc = [&](std::vector<std::string> source) {
        std::vector<std::string> args{ORVANE_CLI_PATH, "--work-dir", dir.file("cli-work"), "alloc", "--json"};
        args.insert(args.end(), source.begin(), source.end());
        args.push_back(stored);
        return runProcess(args);
    };
    std::vector<double> fulls, points, fullOpens, pointOpens;
    for (int run = 0; run < kRuns; ++run) {
        fulls.push_back(extract({single}));
        points.push_back(extract({"--point", "3", chain.path()}));
        fullOpens.push_back(alloc({single}));
        pointOpens.push_back(alloc({"--point", "3", chain.path()}));
    }
    orvane::bench::printLoadAverage("after the runs");
    // The point's disk is the last state, byte for byte (cmp ends the benchmark when not).
    runProcess({"cmp", "-s", image, output});
    using orvane::bench::median;
    orvane::bench::printBestRun("extract from one full backup", fulls, double(mib));
    orvane::bench::printBestRun("extract --point 3 over the chain", points, double(mib));
    std::printf("  opening alone (alloc): one full %.3f s, the chain's point %.3f s (medians)\n", median(fullOpens),
                median(pointOpens));
    std::printf("  point's throughput / full's: %.2f of the medians (goal >= 0.90)\n", median(fulls) / median(points));
    return 0;
}

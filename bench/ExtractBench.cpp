// Extracting a 1 GiB stored file of compressible data with `orvane-cli extract`
// (a process of its own, writing to a file in a scratch folder), against `cp`
// of a plain file of the same bytes into the same folder: both read a file the
// page cache holds and write a new file of the same length on the same file
// system. Goal: extract, with its default block checks (the CRC-32C of every
// LZ4 block), in no more than 1.3 times cp's time; the time without checks
// (--no-verify) is shown beside it. For scale, the least any extractor does is
// shown too, in this process on one thread: pread of each stored block,
// LZ4_decompress_safe into one 1 MiB buffer, with and without a pwrite of
// each decoded block. Five runs of each, taken in turn, each starting with no
// dirty pages (sync) and writing a file that does not exist yet; the ratio of
// the medians counts. An earlier build of orvane-cli given as BASELINE is
// timed in the same runs, for a before-and-after figure.
//
//   orvane_bench_extract [MIB [BASELINE]]     MIB default: 1024

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <lz4.h>
#include <spawn.h>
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

using orvane::bench::runProcess;
using orvane::bench::seconds;

namespace {

constexpr uint32_t kBlock = 1048576;
constexpr int kRuns = 5;

struct StoredBlockPlace {
    uint64_t offset;
    uint32_t stored;      // header and LZ4 data
};

// What the reference decodes: the stored file's blocks, in file order.
std::vector<StoredBlockPlace> storedBlocks(const std::string& container, const std::string& workRoot,
                                           const orvane::PageRef table)
{
    orvane::BackupStorage storage;
    storage.SetWorkRoot(workRoot);
    storage.Trace().SetDeveloperLines(false);
    if (orvane::RunOpeningSequence(storage, container, {}).outcome != orvane::OpeningOutcome::Opened) {
        std::fprintf(stderr, "cannot open %s\n", container.c_str());
        std::exit(1);
    }
    orvane::BlockRecordList records;
    if (storage.CompileFileAllocation(table.page, table.bank, &records, orvane::TaskContext::Silent())
        != orvane::AllocationOutcome::RecordsAvailable) {
        std::fprintf(stderr, "cannot compile the file's allocation\n");
        std::exit(1);
    }
    std::vector<StoredBlockPlace> places;
    for (uint64_t i = 0; i < records.Count(); ++i)
        places.push_back({records.at(i).offset(), records.at(i).compressedSize()});
    return places;
}

// The reference: every block read and decoded into one buffer; with `output`,
// each decoded block is also written there (the least any extractor does).
double decodeWithLz4(const std::string& container, const std::vector<StoredBlockPlace>& blocks,
                     const std::string& output = {})
{
    const int fd = ::open(container.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = output.empty() ? -1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> stored(LZ4_COMPRESSBOUND(kBlock) + 12);
    std::vector<char> block(kBlock);
    uint64_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const StoredBlockPlace& b : blocks) {
        if (::pread(fd, stored.data(), b.stored, off_t(b.offset)) != ssize_t(b.stored)
            || LZ4_decompress_safe(stored.data() + 12, block.data(), int(b.stored - 12), int(kBlock)) != int(kBlock)) {
            std::fprintf(stderr, "reference: block at %llu does not decode\n", (unsigned long long)b.offset);
            std::exit(1);
        }
        if (out >= 0 && ::pwrite(out, block.data(), kBlock, off_t(position)) != ssize_t(kBlock)) {
            std::perror(output.c_str());
            std::exit(1);
        }
        position += kBlock;
    }
    if (out >= 0)
        ::close(out);
    const double took = seconds(start);
    ::close(fd);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string baseline = argc > 2 ? argv[2] : "";
    orvane::testing::TempDir dir;
    const std::string plain = dir.file("plain.img"), container = dir.file("extract.vbk");

    auto start = std::chrono::steady_clock::now();
    orvane::bench::writeImage(plain, mib, kBlock, orvane::bench::fillCompressibleBlock);
    orvane::testing::BuilderOptions options;
    options.fullTableEntryCounts = true;
    orvane::testing::ContainerBuilder builder(options);
    builder.addImageFile("disk.img", plain);
    const auto built = builder.write(container);
    std::printf("stored file %llu MiB, container %.1f MiB (built in %.1f s)\n", (unsigned long long)mib,
                double(built.size) / 1048576.0, seconds(start));

    const auto blocks = storedBlocks(container, dir.path(), built.files.at("disk.img").tableRef);
    const std::string output = dir.file("extracted.img");
    runProcess({"cat", container, plain});   // both sources into the page cache
    orvane::bench::printLoadAverage("before the runs");
    // Each timed run writes a file that does not exist yet, with no dirty pages of the one before.
    auto fresh = [&] {
        ::unlink(output.c_str());
        ::sync();
    };
    auto extractWith = [&](const std::string& cli, bool checks) {
        fresh();
        std::vector<std::string> args{cli, "--work-dir", dir.file("cli-work"), "extract", container, "disk.img", "-o", output};
        if (!checks)
            args.push_back("--no-verify");
        return runProcess(args);
    };
    std::vector<double> decodes, references, copies, extracts, unchecked, baselines;
    for (int run = 0; run < kRuns; ++run) {
        fresh();
        decodes.push_back(decodeWithLz4(container, blocks));
        references.push_back(decodeWithLz4(container, blocks, output));
        fresh();
        copies.push_back(runProcess({"cp", plain, output}));
        extracts.push_back(extractWith(ORVANE_CLI_PATH, true));
        unchecked.push_back(extractWith(ORVANE_CLI_PATH, false));
        if (!baseline.empty())
            baselines.push_back(extractWith(baseline, true));
    }
    orvane::bench::printLoadAverage("after the runs");
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || uint64_t(st.st_size) != mib * kBlock) {
        std::fprintf(stderr, "the extracted file has the wrong size\n");
        return 1;
    }
    const double mibs = double(mib);
    using orvane::bench::median;
    auto line = [&](const char* name, const std::vector<double>& runs) { return orvane::bench::printBestRun(name, runs, mibs); };
    line("liblz4 decode alone", decodes);
    line("liblz4 decode and pwrite", references);
    line("cp of the plain file", copies);
    line("orvane-cli extract (default checks)", extracts);
    line("orvane-cli extract --no-verify", unchecked);
    std::printf("  extract's time / cp's: %.2f of the medians (goal <= 1.30); without checks: %.2f\n",
                median(extracts) / median(copies), median(unchecked) / median(copies));
    if (!baseline.empty()) {
        line("baseline extract (default checks)", baselines);
        std::printf("  baseline's time / cp's: %.2f of the medians\n", median(baselines) / median(copies));
    }
    return 0;
}

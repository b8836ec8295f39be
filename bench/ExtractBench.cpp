// Extracting a 1 GiB stored file of compressible data with `orvane-cli extract`
// (a process of its own, writing to a file in a scratch folder), against the
// least any extractor does, in this process on one thread: pread of each
// stored block, LZ4_decompress_safe into one 1 MiB buffer and pwrite of the
// decoded block to a file. Both run in the same run on a container the page
// cache holds; the best of three runs counts, and the spread of the three is
// shown. Goal: extract, with its default block checks (the CRC-32C of every
// LZ4 block), at no less than 1.2 times the reference's rate; the rate
// without checks (--no-verify) is shown beside it.
// Decoding alone is shown as well, for scale.
//
//   orvane_bench_extract [MIB]     default: 1024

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
constexpr int kRuns = 3;

// Compressible bytes that differ block to block (no block is shared): runs of
// one byte and short counting patterns, about 3:1 under LZ4.
void fillBlock(std::vector<uint8_t>& block, uint64_t index)
{
    uint32_t state = uint32_t(index) * 2654435761u + 12345u;
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 64 == 0)
            state = state * 1664525u + 1013904223u;
        block[i] = uint8_t((state >> 24) + (i % 64 < 32 ? 0 : i % 7));
    }
}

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
    if (storage.CompileFileAllocation(table.page, table.bank, &records, orvane::TaskContext::Silent()) != 3) {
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
    orvane::testing::TempDir dir;
    const std::string image = dir.file("image.bin"), container = dir.file("extract.vbk");

    auto start = std::chrono::steady_clock::now();
    orvane::bench::writeImage(image, mib, kBlock, fillBlock);
    orvane::testing::BuilderOptions options;
    options.fullTableEntryCounts = true;
    orvane::testing::ContainerBuilder builder(options);
    builder.addImageFile("disk.img", image);
    const auto built = builder.write(container);
    ::unlink(image.c_str());
    std::printf("stored file %llu MiB, container %.1f MiB (built in %.1f s)\n", (unsigned long long)mib,
                double(built.size) / 1048576.0, seconds(start));

    const auto blocks = storedBlocks(container, dir.path(), built.files.at("disk.img").tableRef);
    const std::string output = dir.file("extracted.img");
    std::vector<double> decodes, references, extracts, unchecked;
    // Each timed run starts with no dirty pages of the one before (sync), and
    // writes a file that does not exist yet.
    for (int run = 0; run < kRuns; ++run) {
        ::unlink(output.c_str());
        ::sync();
        decodes.push_back(decodeWithLz4(container, blocks));
        references.push_back(decodeWithLz4(container, blocks, output));
        ::unlink(output.c_str());
        ::sync();
        extracts.push_back(runProcess({ORVANE_CLI_PATH, "--work-dir", dir.file("cli-work"), "extract", container,
                                       "disk.img", "-o", output}));
        ::unlink(output.c_str());
        ::sync();
        unchecked.push_back(runProcess({ORVANE_CLI_PATH, "--work-dir", dir.file("cli-work"), "extract", container,
                                        "disk.img", "-o", output, "--no-verify"}));
    }
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || uint64_t(st.st_size) != mib * kBlock) {
        std::fprintf(stderr, "the extracted file has the wrong size\n");
        return 1;
    }
    const double mibs = double(mib);
    auto line = [&](const char* name, const std::vector<double>& runs) { return orvane::bench::printBestRun(name, runs, mibs); };
    line("liblz4 decode alone", decodes);
    const double reference = line("reference: decode and pwrite", references);
    const double extract = line("orvane-cli extract (default checks)", extracts);
    const double fast = line("orvane-cli extract --no-verify", unchecked);
    std::printf("  extract's rate / the reference's: %.2f (goal >= 1.20); without checks: %.2f\n", reference / extract,
                reference / fast);
    return 0;
}

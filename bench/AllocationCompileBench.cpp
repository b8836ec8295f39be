// Compiling the allocation of a file whose every block table entry names the
// wrong blockstore record (each entry's index points at a record with another
// hash), so every block is found by its hash: BackupStorage::CompileFileAllocation
// against references measured in the same run: the compile of the same file
// with every index right (found by position), loading the blockstore cache
// (which the compile does once) and one pass over every record comparing its
// hash (what one block would cost a search without an index). A compile that
// searched record by record would cost about blocks / 2 such passes; one that
// is linear stays a small multiple of the by-position compile at every size.
//
// Blocks are 4 KiB so that 100,000 distinct blocks are cheap to make: the
// header keeps its 1 MiB and the working block size is set to 4 KiB after
// opening, as a rebuild would set it; the compile never reads block data.
//
//   orvane_bench_allocation_compile [BLOCKS...]     default: 25000 100000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "ContainerBuilder.h"
#include "OpeningSequence.h"
#include "TempDir.h"

namespace {

constexpr uint32_t kBlock = 4096;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Block `index`: distinct from every other block, so every hash is different.
std::vector<uint8_t> blockData(uint64_t index)
{
    std::vector<uint8_t> block(kBlock, 0);
    std::memcpy(block.data(), &index, sizeof index);
    return block;
}

struct Built {
    std::string container;
    orvane::PageRef table;
    std::vector<uint64_t> holders;   // per file block: the record holding its data
    uint64_t records = 0;
    uint64_t size = 0;
};

// A container of one file of `blocks` distinct blocks; with `shift` every
// entry names the record `shift` places after the one holding its data.
Built build(const orvane::testing::TempDir& dir, const std::string& name, const std::string& image, uint64_t shift)
{
    orvane::testing::BuilderOptions options;
    options.blockSize = kBlock;
    options.fullTableEntryCounts = true;
    options.shiftEntryIndices = shift;
    orvane::testing::ContainerBuilder builder(options);
    builder.addLocalFile("file.bin", 3, image);
    // One record behind the file's, so shifted indices never wrap to 0 (an
    // index 0 that mismatches is taken for a sparse block and not searched).
    builder.addUnusedBlockstoreRecords(1);
    Built b;
    b.container = dir.file(name);
    const auto built = builder.write(b.container);
    b.table = built.files.at("file.bin").tableRef;
    b.holders = built.files.at("file.bin").blockstoreIndices;
    b.records = built.blockstoreCount;
    b.size = built.size;
    return b;
}

class Opened {
public:
    Opened(const std::string& container, const std::string& workRoot)
    {
        storage.SetWorkRoot(workRoot);
        storage.Trace().SetDeveloperLines(false);
        if (orvane::RunOpeningSequence(storage, container, {}).outcome != orvane::OpeningOutcome::Opened) {
            std::fprintf(stderr, "cannot open %s\n", container.c_str());
            std::exit(1);
        }
        storage.SetBlockSize(kBlock);
    }
    orvane::BackupStorage storage;
};

// Best of three compiles; exits unless every block is found where its data lies.
double timeCompile(Opened& opened, const Built& b)
{
    orvane::BlockRecordList blockstore;
    opened.storage.LoadBlockstoreCache(0, &blockstore);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        orvane::BlockRecordList allocation;
        const auto start = std::chrono::steady_clock::now();
        const orvane::AllocationOutcome result = opened.storage.CompileFileAllocation(b.table.page, b.table.bank, &allocation, orvane::TaskContext::Silent());
        best = std::min(best, seconds(start));
        uint64_t right = 0;
        for (uint64_t i = 0; i < allocation.Count() && i < b.holders.size(); ++i) {
            const orvane::BlockRecord& r = allocation.at(i);
            right += r.found() == 1 && r.offset() == blockstore.at(b.holders[i]).offset() ? 1 : 0;
        }
        const bool available = result == orvane::AllocationOutcome::RecordsAvailable;
        if (!available || allocation.Count() != b.holders.size() || right != b.holders.size()) {
            std::fprintf(stderr, "compile %s, %llu records, %llu found where their data lies\n",
                         available ? "listed records" : "listed none",
                         (unsigned long long)allocation.Count(), (unsigned long long)right);
            std::exit(1);
        }
    }
    return best;
}

void benchmark(uint64_t blocks)
{
    orvane::testing::TempDir dir;
    const std::string image = dir.file("image.bin");
    auto start = std::chrono::steady_clock::now();
    {
        std::FILE* out = std::fopen(image.c_str(), "wb");
        for (uint64_t b = 0; b < blocks; ++b)
            std::fwrite(blockData(b).data(), 1, kBlock, out);
        std::fclose(out);
    }
    const Built mismatched = build(dir, "mismatched.vbk", image, 1);
    const Built intact = build(dir, "intact.vbk", image, 0);
    std::printf("blocks %llu, blockstore records %llu, container %.1f MiB (both built in %.1f s)\n",
                (unsigned long long)blocks, (unsigned long long)mismatched.records,
                double(mismatched.size) / 1048576.0, seconds(start));

    Opened opened(mismatched.container, dir.path());
    double load = 1e9, pass = 1e9;
    uint64_t matches = 0;
    for (int run = 0; run < 3; ++run) {
        start = std::chrono::steady_clock::now();
        orvane::BlockRecordList records;
        opened.storage.LoadBlockstoreCache(0, &records);
        load = std::min(load, seconds(start));
        // One search's worth: every record's hash against one that is not there.
        start = std::chrono::steady_clock::now();
        const orvane::BlockRecord::Hash absent{};
        for (uint64_t i = 0; i < records.Count(); ++i)
            matches += records.at(i).hash() == absent ? 1 : 0;
        pass = std::min(pass, seconds(start));
    }
    const double byHash = timeCompile(opened, mismatched);
    Opened openedIntact(intact.container, dir.path());
    const double byPosition = timeCompile(openedIntact, intact);

    std::printf("  load blockstore cache     %10.3f ms\n", load * 1e3);
    std::printf("  one pass over records     %10.3f ms  (a record-by-record search for every block: ~%.1f s)\n",
                pass * 1e3, pass * double(blocks) / 2 + double(matches));
    std::printf("  compile, all by position  %10.3f ms  %6.2f us/block\n", byPosition * 1e3,
                byPosition * 1e6 / double(blocks));
    std::printf("  compile, all by hash      %10.3f ms  %6.2f us/block  ratio to by-position %.2f, to cache load %.0f\n",
                byHash * 1e3, byHash * 1e6 / double(blocks), byHash / byPosition, byHash / load);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {25000, 100000};
    for (uint64_t blocks : sizes)
        benchmark(blocks);
    return 0;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Task.h"
#include "FileAllocationCompiler.h"
#include "StoredFileReader.h"
#include "StoredFileSource.h"
#include "PageBytes.h"
#include "TaskRecorder.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::BlockstorePage;
using orvane::testing::BlockTablePage;
using orvane::testing::ChainedPage;
using orvane::testing::ContainerBuilder;
using orvane::testing::Descriptor;
using orvane::testing::DescriptorPage;
using orvane::testing::DirectoryPage;
using orvane::testing::TaskRecorder;
using orvane::testing::Entry;
using orvane::testing::IndexPage;
using orvane::testing::ScratchContainer;

namespace {

const PageRef kEndOfChain{0xFFFFFFFF, 0xFFFFFFFF};
const PageRef kSparse{0xFFFFFFFF, 0};

// Blockstore records with hash seeds 10, 20, 30, 20 (a duplicate), at offsets 1000, 2000 ...
std::vector<Descriptor> blockstoreRecords()
{
    std::vector<Descriptor> records;
    const uint8_t seeds[] = {10, 20, 30, 20};
    for (size_t i = 0; i < 4; ++i) {
        Descriptor d;
        d.offset = 1000 * (i + 1);
        d.hashSeed = seeds[i];
        records.push_back(d);
    }
    return records;
}

// A file whose root index page leads to one descriptor page listing `tables`;
// every non-sparse table lists one block table page of `entries`.
struct FileLayout {
    std::vector<Entry> entries;
    std::vector<bool> sparse;     // per descriptor: true for a sparse table
};

class FileAllocation : public ::testing::Test {
protected:
    // The four blockstore records every test resolves against.
    static void addBlockstore(ContainerBuilder& builder)
    {
        const PageRef leaf = builder.allocatePage(), chain = builder.allocatePage();
        builder.setPage(leaf, BlockstorePage(blockstoreRecords()));
        builder.setPage(chain, ChainedPage(kEndOfChain, chain.page, {leaf}));
        builder.setBlockstoreRef(chain);
    }

    PageRef build(const FileLayout& layout)
    {
        ContainerBuilder builder;
        addBlockstore(builder);

        std::vector<PageRef> tables;
        for (bool sparse : layout.sparse) {
            if (sparse) {
                tables.push_back(kSparse);
                continue;
            }
            const PageRef blockTable = builder.allocatePage(), table = builder.allocatePage();
            builder.setPage(blockTable, BlockTablePage(layout.entries));
            builder.setPage(table, IndexPage({blockTable}));
            tables.push_back(table);
        }
        const PageRef descriptors = builder.allocatePage(), root = builder.allocatePage();
        builder.setPage(descriptors, DescriptorPage(tables));
        builder.setPage(root, IndexPage({descriptors}));
        built_ = scratch_.write(builder);
        EXPECT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
        EXPECT_EQ(scratch_.storage.GetBlockstoreCount(), 4u);
        return root;
    }

    // As the window compiles: a task of its own in its compiling stage.
    AllocationOutcome compile(PageRef file, BlockRecordList& list)
    {
        Task task(Task::Stage::Compiling);
        const AllocationOutcome result = scratch_.storage.CompileFileAllocation(file.page, file.bank, &list, task.Context());
        compileStatus_ = task.Status();
        return result;
    }

    // What a reader makes of a compiled list: its blocks and their bytes.
    void attach(StoredFileSource& source, const BlockRecordList& list)
    {
        ASSERT_EQ(source.attach(&scratch_.storage).Text(), "ok");
        BlockRecordList copy;
        for (uint64_t i = 0; i < list.Count(); ++i)
            copy.Append(list.at(i));
        source.setBlockList(std::move(copy));
    }

    // Block `block` reads as zeros and as no problem.
    static void expectZeroBlock(const StoredFileSource& source, uint64_t block)
    {
        std::vector<uint8_t> bytes(source.blockSize(), 0xEE);
        const ReadResult r = source.ReadBlock(block, bytes.data());
        EXPECT_TRUE(r.ok()) << "block " << block << ": " << r.what;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << "block " << block;
    }

    ScratchContainer scratch_;
    orvane::testing::BuiltContainer built_;
    std::string compileStatus_;   // the status the last compile left in its task
};

} // namespace

TEST_F(FileAllocation, ResolvesBlocksByPositionThenByHash)
{
    FileLayout layout;
    layout.sparse = {false};
    layout.entries = {
        {0x100000, 0, 10, 0},      // position 0 holds seed 10: found there
        {0x100000, 16, 30, 2},     // kind 16 has data too
        {0x100000, 0, 20, 2},      // position 2 holds seed 30: searched, first of the two 20s wins
        {0x100000, 0, 30, 99},     // beyond the blockstore: searched
        {0x100000, 1, 10, 0},      // kind 1: no data, no search
        {0x100000, 0, 77, 3},      // hash nowhere: not found
        {0x100000, 0, 40, 0},      // index 0 mismatching: a sparse block, no search
        {0x80000, 0, 10, 0},       // another block size: kept in its place, marked, not resolved
    };
    const PageRef file = build(layout);
    BlockRecordList list;
    ASSERT_EQ(compile(file, list), AllocationOutcome::RecordsAvailable);
    ASSERT_EQ(list.Count(), 8u);
    EXPECT_EQ(list.at(7).found(), 0);
    EXPECT_EQ(list.at(7).offset(), ~0ull);
    EXPECT_EQ(list.at(7).tableEntryLength(), 0x80000u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(list.at(i).tableEntryLength(), 0u) << "block " << i;
    StoredFileSource source;
    attach(source, list);
    std::vector<uint8_t> bytes(source.blockSize(), 0xEE);
    const ReadResult wrongLength = source.ReadBlock(7, bytes.data());
    EXPECT_EQ(wrongLength.problem, ReadProblem::Corrupt);
    EXPECT_NE(wrongLength.what.find("block 7 (offset 7340032): its table entry gives a length of 524288 bytes, not the "
                                    "block size 1048576"),
              std::string::npos)
        << wrongLength.what;
    struct Expect {
        uint16_t found;
        uint64_t offset;
        uint64_t index;
    };
    const Expect expected[] = {
        {1, 1000, 0}, {1, 3000, 2}, {1, 2000, 2}, {1, 3000, 99}, {0, ~0ull, ~0ull}, {0, ~0ull, 3}, {0, ~0ull, 0},
    };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(list.at(i).found(), expected[i].found) << "block " << i;
        EXPECT_EQ(list.at(i).offset(), expected[i].offset) << "block " << i;
        EXPECT_EQ(list.at(i).blockstoreIndex(), expected[i].index) << "block " << i;
        EXPECT_EQ(list.at(i).hash(), orvane::testing::SeedHash(layout.entries[i].hashSeed)) << "block " << i;
    }
    EXPECT_EQ(list.at(0).compressedSize(), 100u);
    EXPECT_EQ(list.at(4).compressedSize(), 0u);
    EXPECT_EQ(compileStatus_, "Completed.");
}

// The list keeps the run as a run: one sparse record for the file's last block.
TEST_F(FileAllocation, SparseTableGives1088BlocksOfZeros)
{
    FileLayout layout;
    layout.sparse = {true};
    const PageRef file = build(layout);
    BlockRecordList list;
    ASSERT_EQ(compile(file, list), AllocationOutcome::RecordsAvailable);
    // Every other descriptor position of the page is empty (0:0), which addresses no table.
    ASSERT_EQ(list.Count(), 1u);
    const BlockRecord& last = list.at(0);
    EXPECT_TRUE(last.isSparseNumbered());
    EXPECT_EQ(last.blockNumber(), 1087u);
    EXPECT_EQ(last.found(), 0);
    EXPECT_EQ(last.offset(), ~0ull);
    EXPECT_EQ(last.blockstoreIndex(), 0u);
    StoredFileSource source;
    attach(source, list);
    EXPECT_EQ(source.blockCount(), 1088u);
    for (uint64_t block : {0, 1, 500, 1086, 1087})
        expectZeroBlock(source, block);
}

// A sparse table's descriptor names the 64-bit -1, as the product writes it,
// or only its page half (0xFFFFFFFF, 0), as our tools wrote it. Either stands
// for blocks of zeros, also in a descriptor page it begins, which then starts
// like an index page.
TEST(FileAllocationTables, SparseTablesInEitherFormAreBlocksOfZeros)
{
    struct Case {
        const char* name;
        PageRef sparse;
        uint64_t entries;
    };
    const Case cases[] = {
        {"-1, a short table", {0xFFFFFFFF, 0xFFFFFFFF}, 100},
        {"-1, a full table", {0xFFFFFFFF, 0xFFFFFFFF}, 1088},
        {"page half only, a short table", kSparse, 100},
        {"page half only, a full table", kSparse, 1088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerBuilder builder;
        auto page = DescriptorPage({c.sparse});
        MutableByteSpan descriptor(page.data(), page.size());
        descriptor.setU64le(format::file_table::kDescriptorBytes, c.entries * 1048576);
        descriptor.setU64le(format::file_table::kDescriptorEntries, c.entries);
        const PageRef descriptors = builder.allocatePage(), root = builder.allocatePage();
        builder.setPage(descriptors, page);
        builder.setPage(root, IndexPage({descriptors}));
        ScratchContainer scratch;
        scratch.write(builder);
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        BlockRecordList list;
        ASSERT_EQ(scratch.storage.CompileFileAllocation(root.page, root.bank, &list, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
        ASSERT_EQ(list.Count(), 1u) << "one sparse record: the file's last block";
        EXPECT_TRUE(list.at(0).isSparseNumbered());
        EXPECT_EQ(list.at(0).blockNumber(), c.entries - 1);
        EXPECT_EQ(list.at(0).found(), 0);
    }
}

TEST_F(FileAllocation, MissingTablesAndEmptyTablesAreTheirOwnErrors)
{
    FileLayout layout;
    layout.sparse = {false};
    layout.entries = {};   // a table without entries
    const PageRef file = build(layout);
    BlockRecordList list;
    EXPECT_EQ(compile(file, list), AllocationOutcome::InconsistentFile);
    const PageRef descriptorPage{file.page - 1, file.bank};   // not an index page
    EXPECT_EQ(compile(descriptorPage, list), AllocationOutcome::NoTables);
    EXPECT_EQ(compile({0x00FFFFFF, 0}, list), AllocationOutcome::NoTables);
    EXPECT_EQ(scratch_.storage.LoadFileAllocation(file.page, file.bank, false, TaskContext::Silent()), AllocationOutcome::InconsistentFile);

    // A damaged item whose table reference is 0:0 compiles under its own cache
    // name, never over the blockstore cache that shares the identifier.
    compile({0, 0}, list);
    BlockRecordList blockstore;
    scratch_.storage.LoadBlockstoreCache(0, &blockstore);
    EXPECT_EQ(blockstore.Count(), 4u);
}

TEST_F(FileAllocation, TablesThatPointBackEndTheWalk)
{
    ContainerBuilder builder;
    const PageRef blockTable = builder.allocatePage(), table = builder.allocatePage();
    builder.setPage(blockTable, BlockTablePage({{0x100000, 0, 10, 0}}));
    builder.setPage(table, IndexPage({blockTable}));
    const PageRef descriptors = builder.allocatePage(), loop = builder.allocatePage(), root = builder.allocatePage();
    builder.setPage(descriptors, DescriptorPage({table, table}));
    builder.setPage(loop, IndexPage({loop, descriptors, root}));
    builder.setPage(root, IndexPage({loop, descriptors}));
    scratch_.write(builder);
    scratch_.open();
    BlockRecordList list;
    EXPECT_EQ(compile(root, list), AllocationOutcome::RecordsAvailable);
    EXPECT_EQ(list.Count(), 2u) << "the index loop is walked once; the table its descriptors name twice is read twice";
}

// A table page named by two descriptors holds two runs of the file: its
// blocks stand twice, and the blocks after them keep their places.
TEST_F(FileAllocation, ATableNamedTwiceListsItsBlocksTwice)
{
    ContainerBuilder builder;
    addBlockstore(builder);
    const PageRef firstBlocks = builder.allocatePage(), firstTable = builder.allocatePage();
    builder.setPage(firstBlocks, BlockTablePage({{0x100000, 0, 10, 0}, {0x100000, 0, 30, 2}}));
    builder.setPage(firstTable, IndexPage({firstBlocks}));
    const PageRef lastBlocks = builder.allocatePage(), lastTable = builder.allocatePage();
    builder.setPage(lastBlocks, BlockTablePage({{0x100000, 0, 20, 1}}));
    builder.setPage(lastTable, IndexPage({lastBlocks}));
    const PageRef descriptors = builder.allocatePage(), root = builder.allocatePage();
    auto page = DescriptorPage({firstTable, firstTable, lastTable});
    MutableByteSpan out(page.data(), page.size());
    for (size_t d = 0; d < 3; ++d)
        out.setU64le(d * 24 + 16, d < 2 ? 2 : 1);   // two tables of 2 entries, the last of 1
    builder.setPage(descriptors, page);
    builder.setPage(root, IndexPage({descriptors}));
    scratch_.write(builder);
    scratch_.open();
    BlockRecordList list;
    ASSERT_EQ(compile(root, list), AllocationOutcome::RecordsAvailable);
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < list.Count(); ++i)
        offsets.push_back(list.at(i).offset());
    EXPECT_EQ(offsets, (std::vector<uint64_t>{1000, 3000, 1000, 3000, 2000}));
}

// Pages that only start like an increment table, and descriptor pages whose
// first table is sparse, are read for what they are.
TEST_F(FileAllocation, PagesAreRecognisedByTheirWholeShape)
{
    ContainerBuilder builder;
    addBlockstore(builder);
    // A directory page: its first word (type 3) lies within a block.
    const PageRef directory = builder.allocatePage(), rootOfDirectory = builder.allocatePage();
    builder.setPage(directory, DirectoryPage({{3, "notes.txt", 500, {}}, {3, "more.txt", 700, {}}}));
    builder.setPage(rootOfDirectory, IndexPage({directory}));
    // A small file of 100 sparse blocks: one descriptor, sparse, counting 100.
    const PageRef descriptors = builder.allocatePage(), sparseRoot = builder.allocatePage();
    auto page = DescriptorPage({kSparse});
    MutableByteSpan(page.data(), page.size()).setU64le(16, 100);
    builder.setPage(descriptors, page);
    builder.setPage(sparseRoot, IndexPage({descriptors}));
    scratch_.write(builder);
    scratch_.open();

    BlockRecordList list;
    EXPECT_EQ(compile(rootOfDirectory, list), AllocationOutcome::InconsistentFile) << "a directory page invents no block";
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(compile(sparseRoot, list), AllocationOutcome::RecordsAvailable);
    StoredFileSource source;
    attach(source, list);
    EXPECT_EQ(source.blockCount(), 100u);
}

// Tables that list far more blocks than the file's size spans (171 sparse
// tables for a file of three blocks): the list stops at the file's blocks.
TEST_F(FileAllocation, TheFilesSizeBoundsTheBlocksListed)
{
    FileLayout layout;
    layout.sparse = std::vector<bool>(171, true);
    const PageRef file = build(layout);
    BlockRecordList list;
    EXPECT_EQ(scratch_.storage.CompileFileAllocation(file.page, file.bank, &list, TaskContext::Silent(), 3 * 1048576 - 10), AllocationOutcome::RecordsAvailable);
    StoredFileSource bounded;
    attach(bounded, list);
    EXPECT_EQ(bounded.blockCount(), 3u);
    BlockRecordList unbounded;
    scratch_.storage.CompileFileAllocation(file.page, file.bank, &unbounded, TaskContext::Silent());
    StoredFileSource whole;
    attach(whole, unbounded);
    EXPECT_EQ(whole.blockCount(), 171u * 1088) << "without a size, every listed block";
}

// Descriptor pages that name one table over and over, with no file size to
// stop them: the list stays within the entries the container's pages hold.
TEST_F(FileAllocation, TablesNamedOverAndOverListNoMoreThanThePagesHold)
{
    ContainerBuilder builder;
    addBlockstore(builder);
    const PageRef blockTable = builder.allocatePage(), table = builder.allocatePage();
    builder.setPage(blockTable, BlockTablePage(std::vector<Entry>(89, {0x100000, 0, 10, 0})));
    builder.setPage(table, IndexPage({blockTable}));
    auto page = DescriptorPage(std::vector<PageRef>(171, table));
    for (size_t d = 0; d < 170; ++d)
        MutableByteSpan(page.data(), page.size()).setU64le(d * 24 + 16, 89);
    std::vector<PageRef> descriptorPages;
    for (int i = 0; i < 20; ++i) {
        descriptorPages.push_back(builder.allocatePage());
        builder.setPage(descriptorPages.back(), page);
    }
    const PageRef root = builder.allocatePage();
    builder.setPage(root, IndexPage(descriptorPages));
    const auto built = scratch_.write(builder);
    scratch_.open();
    BlockRecordList list;
    ASSERT_EQ(compile(root, list), AllocationOutcome::RecordsAvailable);
    EXPECT_LE(list.Count(), (built.size / 4096 + 1) * 89);
    EXPECT_LT(list.Count(), 20u * 170 * 89) << "far fewer than the descriptors claim";
}

TEST_F(FileAllocation, NoCompletionMarkerWithoutACommittedCache)
{
    FileLayout layout;
    layout.sparse = {true};
    const PageRef file = build(layout);
    FileAllocationCompiler paths = scratch_.storage.AllocationCompiler();
    // A folder where the cache would go: the cache cannot be committed.
    ASSERT_EQ(::mkdir(paths.CachePath(file).c_str(), 0755), 0);
    TaskRecorder task;
    BlockRecordList list;
    EXPECT_EQ(scratch_.storage.CompileFileAllocation(file.page, file.bank, &list, task.context), AllocationOutcome::RecordsAvailable);
    StoredFileSource source;
    attach(source, list);
    EXPECT_EQ(source.blockCount(), 1088u) << "the compile's own list stands";
    EXPECT_NE(::access(paths.MarkerPath(file).c_str(), F_OK), 0) << "but nothing marks a cache complete";
    ASSERT_EQ(task.lines.size(), 1u);
    EXPECT_NE(task.lines[0].find("could not be cached"), std::string::npos) << task.lines[0];
}

TEST_F(FileAllocation, CacheIsUsedOnlyWhenItsCompileRanToTheEnd)
{
    // 171 tables of 80 blocks with data, 13,680 records: long enough to stop.
    // (Sparse tables compile to one record, too few to stop halfway.)
    constexpr uint64_t kRecords = 171u * 80;
    FileLayout layout;
    layout.sparse = std::vector<bool>(171, false);
    layout.entries = std::vector<Entry>(80, Entry{0x100000, 0, 10, 0});
    const PageRef file = build(layout);
    BackupStorage& opened = scratch_.storage;
    FileAllocationCompiler paths = opened.AllocationCompiler();

    // The user presses stop halfway through.
    bool stop = false;
    TaskContext task;
    task.progress = [&](int percent) { stop = stop || percent == 50; };
    task.stopRequested = [&] { return stop; };
    BlockRecordList partial;
    scratch_.storage.CompileFileAllocation(file.page, file.bank, &partial, task);
    ASSERT_LT(partial.Count(), kRecords) << "the stop request ended the compile";
    EXPECT_NE(::access(paths.MarkerPath(file).c_str(), F_OK), 0) << "no completion marker";

    EXPECT_EQ(scratch_.storage.LoadFileAllocation(file.page, file.bank, true, TaskContext::Silent()), AllocationOutcome::RecordsAvailable)
        << "compiled again";
    EXPECT_EQ(::access(paths.MarkerPath(file).c_str(), F_OK), 0);
    BlockRecordList cached;
    scratch_.storage.LoadFileAllocationCache(file.page, file.bank, cached);
    EXPECT_EQ(cached.Count(), kRecords);
}

// Sparse runs are counted, not listed: whatever size the tables claim, the
// list, its cache and the memory hold the blocks with entries and one record
// for the file's last block. Every record is numbered; the runs read as zeros.
TEST_F(FileAllocation, SparseRunsAreKeptAsRunsInTheListAndItsCache)
{
    constexpr uint64_t kTable = 1088;
    struct Case {
        const char* name;
        std::vector<bool> sparse;                  // per descriptor
        std::vector<uint64_t> numbers;             // the listed blocks
        uint64_t blocks;                           // the file's block count
    };
    // Each table with data lists two blocks (its block table page holds two entries).
    const Case cases[] = {
        {"no sparse table: the dense list of old", {false, false}, {0, 1, 2, 3}, 4},
        {"a sparse table between two with data", {false, true, false}, {0, 1, kTable + 2, kTable + 3}, kTable + 4},
        {"ending in a sparse table", {false, true}, {0, 1, kTable + 1}, kTable + 2},
        {"only sparse tables, 171 of them", std::vector<bool>(171, true), {171 * kTable - 1}, 171 * kTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileLayout layout;
        layout.sparse = c.sparse;
        layout.entries = {{0x100000, 0, 10, 0}, {0x100000, 0, 30, 2}};
        const PageRef file = build(layout);
        BlockRecordList list;
        ASSERT_EQ(compile(file, list), AllocationOutcome::RecordsAvailable);
        const bool dense = std::find(c.sparse.begin(), c.sparse.end(), true) == c.sparse.end();
        std::vector<uint64_t> numbers;
        for (uint64_t i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.at(i).isSparseNumbered(), !dense) << "record " << i;
            numbers.push_back(dense ? i : list.at(i).blockNumber());
        }
        EXPECT_EQ(numbers, c.numbers);

        FileAllocationCompiler paths = scratch_.storage.AllocationCompiler();
        struct stat cache {};
        ASSERT_EQ(::stat(paths.CachePath(file).c_str(), &cache), 0);
        EXPECT_EQ(uint64_t(cache.st_size), c.numbers.size() * BlockRecord::kSize);
        BlockRecordList cached;
        scratch_.storage.LoadFileAllocationCache(file.page, file.bank, cached);
        ASSERT_EQ(cached.Count(), list.Count());
        for (uint64_t i = 0; i < list.Count(); ++i)
            EXPECT_EQ(std::memcmp(cached.at(i).data(), list.at(i).data(), BlockRecord::kSize), 0) << "record " << i;

        StoredFileSource source;
        attach(source, cached);
        EXPECT_EQ(source.blockCount(), c.blocks);
        EXPECT_EQ(source.size(), c.blocks * 1048576);
        for (uint64_t block = 0; block < c.blocks; block += 997)
            if (std::find(c.numbers.begin(), c.numbers.end(), block) == c.numbers.end())
                expectZeroBlock(source, block);
        // The file's last block, listed as a sparse record when a sparse run ends the file.
        const BlockRecord& last = list.at(list.Count() - 1);
        if (!dense && last.blockstoreIndex() == 0 && last.hash() == BlockRecord::Hash{})
            expectZeroBlock(source, c.blocks - 1);
        std::vector<uint8_t> past(1048576);
        EXPECT_EQ(source.ReadBlock(c.blocks, past.data()).problem, ReadProblem::Absent);
    }
}

// A file of exactly 1088 blocks but a short last one: its last table is full
// and still ends the file, so its last entry's short length stands.
TEST(FileAllocationTables, ShortLastBlockOfAFullLastTableIsKept)
{
    constexpr uint32_t kBlock = 4096;
    orvane::testing::BuilderOptions options;
    options.blockSize = kBlock;
    ContainerBuilder builder(options);
    const auto data = orvane::testing::PatternData(1088 * kBlock - 100, 3);
    builder.addFile("full-table.bin", 3, data);
    ScratchContainer scratch;
    const auto built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    scratch.storage.SetBlockSize(kBlock);   // the header says 1 MiB; these blocks are 4 KiB

    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&scratch.storage).Text(), "ok");
    const PageRef table = built.files.at("full-table.bin").tableRef;
    ASSERT_EQ(reader.loadItem(table.page, table.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    EXPECT_EQ(reader.blockCount(), 1088u);
    std::vector<uint8_t> tail(4096);
    EXPECT_EQ(reader.read(1087 * kBlock, kBlock - 100, tail.data()).Text(), "ok");
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + kBlock - 100, data.begin() + 1087 * kBlock));
}

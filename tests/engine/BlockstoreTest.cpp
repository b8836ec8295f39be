#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "Md5.h"
#include "PageBytes.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::BlockstorePage;
using orvane::testing::BuilderOptions;
using orvane::testing::ChainedPage;
using orvane::testing::ContainerBuilder;
using orvane::testing::Descriptor;
using orvane::testing::IndexPage;
using orvane::testing::ScratchContainer;

namespace {

const PageRef kEndOfChain{0xFFFFFFFF, 0xFFFFFFFF};

std::vector<Descriptor> descriptors(int count, uint64_t firstOffset)
{
    std::vector<Descriptor> list;
    for (int i = 0; i < count; ++i) {
        Descriptor d;
        d.offset = firstOffset + uint64_t(i);
        d.hashSeed = uint8_t(i);
        list.push_back(d);
    }
    return list;
}

// Opens a container whose blockstore is laid out by `layout`; returns the records loaded from its cache.
template <typename Layout>
BlockRecordList openBlockstore(ScratchContainer& scratch, Layout layout)
{
    ContainerBuilder builder;
    builder.setBlockstoreRef(layout(builder));
    scratch.write(builder);
    EXPECT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BlockRecordList records;
    scratch.storage.LoadBlockstoreCache(0, &records);
    EXPECT_EQ(records.Count(), scratch.storage.GetBlockstoreCount());
    return records;
}

std::vector<uint64_t> offsetsOf(const BlockRecordList& records)
{
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < records.Count(); ++i)
        offsets.push_back(records.at(i).offset());
    return offsets;
}

} // namespace

TEST(Blockstore, ConvertsEveryDescriptorOfBuiltFilesIntoCachedRecords)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(3 * 1048576, 1));
    builder.addUnusedBlockstoreRecords(200);   // spans several pages of 68
    const auto built = scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    ASSERT_EQ(scratch.storage.GetBlockstoreCount(), built.blockstoreCount);
    ASSERT_EQ(built.blockstoreCount, 203u);

    BlockRecordList records;
    ASSERT_TRUE(scratch.storage.LoadBlockstoreCache(0, &records).ok());
    ASSERT_EQ(records.Count(), 203u);
    for (size_t i = 0; i < 3; ++i) {
        const BlockRecord& r = records.at(i);
        EXPECT_EQ(r.offset(), built.blockOffsets.at(i));
        EXPECT_EQ(r.origin(), 5);
        EXPECT_EQ(r.compression(), 7);
        EXPECT_EQ(r.sourceSize(), 1048576u);
        EXPECT_GE(r.allocatedSize(), r.compressedSize());
    }
    EXPECT_EQ(std::filesystem::file_size(scratch.storage.GetBlockstoreCachePath(0)), 203u * 76);
}

TEST(Blockstore, PagePresenceRules)
{
    ScratchContainer scratch;
    const auto records = openBlockstore(scratch, [](ContainerBuilder& b) {
        auto full = descriptors(68, 1000);
        auto stopsEarly = descriptors(5, 2000);
        stopsEarly[2].kind = 0;
        stopsEarly[2].compression = 0;   // ends the page's entries
        auto emptyFirst = descriptors(3, 3000);
        emptyFirst[0].kind = 0;
        emptyFirst[0].compression = 0;
        auto lz4Only = descriptors(2, 4000);
        lz4Only[1].kind = 9;             // compression 7 alone counts as present
        const PageRef p1 = b.allocatePage(), p2 = b.allocatePage(), p3 = b.allocatePage(), p4 = b.allocatePage();
        b.setPage(p1, BlockstorePage(full));
        b.setPage(p2, BlockstorePage(stopsEarly));
        b.setPage(p3, BlockstorePage(emptyFirst));
        b.setPage(p4, BlockstorePage(lz4Only));
        const PageRef chain = b.allocatePage();
        // p3's first byte is not 4: it is not listed as a leaf at all.
        b.setPage(chain, ChainedPage(kEndOfChain, chain.page, {p1, p2, p3, p4}));
        return chain;
    });
    const auto offsets = offsetsOf(records);
    ASSERT_EQ(offsets.size(), 68u + 2u + 2u);
    EXPECT_EQ(offsets[67], 1067u);
    EXPECT_EQ(offsets[68], 2000u);
    EXPECT_EQ(offsets[69], 2001u);
    EXPECT_EQ(offsets[71], 4001u);
}

TEST(Blockstore, NullReferenceEndsAChainedListButTheChainGoesOn)
{
    ScratchContainer scratch;
    const auto records = openBlockstore(scratch, [](ContainerBuilder& b) {
        const PageRef p1 = b.allocatePage(), p2 = b.allocatePage(), p3 = b.allocatePage();
        b.setPage(p1, BlockstorePage(descriptors(1, 100)));
        b.setPage(p2, BlockstorePage(descriptors(1, 200)));
        b.setPage(p3, BlockstorePage(descriptors(1, 300)));
        const PageRef first = b.allocatePage(), second = b.allocatePage();
        b.setPage(first, ChainedPage(second, first.page, {p1, {0, 0}, p2}));
        b.setPage(second, ChainedPage(kEndOfChain, second.page, {p3}));
        return first;
    });
    EXPECT_EQ(offsetsOf(records), (std::vector<uint64_t>{100, 300}));
}

TEST(Blockstore, IndexPageListsLeavesDirectly)
{
    ScratchContainer scratch;
    const auto records = openBlockstore(scratch, [](ContainerBuilder& b) {
        const PageRef p1 = b.allocatePage(), p2 = b.allocatePage();
        b.setPage(p1, BlockstorePage(descriptors(2, 100)));
        b.setPage(p2, BlockstorePage(descriptors(1, 200)));
        const PageRef index = b.allocatePage();
        b.setPage(index, IndexPage({p1, p2}));
        return index;
    });
    EXPECT_EQ(offsetsOf(records), (std::vector<uint64_t>{100, 101, 200}));
}

TEST(Blockstore, ChainThatPointsBackEnds)
{
    ScratchContainer scratch;
    const auto records = openBlockstore(scratch, [](ContainerBuilder& b) {
        const PageRef leaf = b.allocatePage();
        b.setPage(leaf, BlockstorePage(descriptors(1, 100)));
        const PageRef first = b.allocatePage(), second = b.allocatePage();
        b.setPage(first, ChainedPage(second, first.page, {leaf}));
        b.setPage(second, ChainedPage(first, second.page, {leaf}));
        return first;
    });
    EXPECT_EQ(offsetsOf(records), (std::vector<uint64_t>{100, 100}));
}

TEST(Blockstore, ReferenceToNoPageGivesAnEmptyBlockstoreConvertedAgainNextTime)
{
    ScratchContainer scratch;
    const auto records = openBlockstore(scratch, [](ContainerBuilder&) { return PageRef{0x00FFFFFF, 0}; });
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(scratch.storage.GetBlockstoreCount(), 0u);
}

TEST(Blockstore, LaterOpeningsLoadTheCacheInsteadOfTheContainer)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(2 * 1048576, 1));
    const auto built = scratch.write(builder);
    ASSERT_EQ(scratch.open().lines.at(4), "BlockStore Items :2");
    scratch.storage.Close();

    // Damage the blockstore page without changing size or time stamp as seen
    // by the work folder: the cache still answers.
    struct stat before {};
    ::stat(scratch.containerPath().c_str(), &before);
    ContainerBuilder::fill(scratch.containerPath(), ContainerBuilder::pageOffset(built, built.blockstoreRef), 4096, 0);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, scratch.containerPath().c_str(), times, 0);
    EXPECT_EQ(scratch.open().lines.at(4), "BlockStore Items :2");
}

// The counts the opening takes of every record (blocks past the end of the
// file, records that name a key set) are kept beside the blockstore cache. A
// later opening reads them; it counts the records again when the counts are
// missing, unreadable or were taken from another cache than the one there.
TEST(Blockstore, CountsOfTheRecordsStandOnlyForTheCacheTheyWereTakenFrom)
{
    ScratchContainer scratch;
    BuilderOptions options;
    options.encrypted = true;
    ContainerBuilder builder(options);
    builder.addFile("a.bin", 3, orvane::testing::PatternData(2 * 1048576 + 5, 1));
    const auto built = scratch.write(builder);
    // Key set ids only, so that the metadata is read; cut short inside the last block.
    for (uint64_t slot : {format::slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(options.bankCapacity)})
        ContainerBuilder::patchSlot(scratch.containerPath(), slot, format::slot::kCryptoStoreRootPage,
                                    format::slot::kNoCryptoStore);
    ContainerBuilder::truncate(scratch.containerPath(),
                               *std::max_element(built.blockOffsets.begin(), built.blockOffsets.end()) + 1);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    BackupStorage& storage = scratch.storage;
    const uint64_t records = storage.GetBlockstoreCount();
    ASSERT_EQ(records, 3u);
    EXPECT_EQ(storage.CountBlocksPastEnd(), 1u);
    EXPECT_EQ(storage.GetKeyedRecords(), records);

    const std::string cache = storage.GetBlockstoreCachePath(0);
    const std::string counts = cache + ".counts";
    const std::vector<uint8_t> kept = orvane::testing::ReadWholeFile(counts);
    ASSERT_FALSE(kept.empty()) << "the conversion keeps its counts beside the cache";
    // The kept counts with 7 past the end and 7 keyed: an opening that reads them says so.
    std::string text(kept.begin(), kept.end());
    const size_t third = text.find('\n', text.find('\n') + 1) + 1;
    std::istringstream fields(text.substr(third));
    std::string size, pastEnd, keyed, largest;
    fields >> size >> pastEnd >> keyed >> largest;
    text = text.substr(0, third) + size + " 7 7 " + largest + "\n";
    const std::vector<uint8_t> sevens(text.begin(), text.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> countsFile;   // empty: none
        bool cacheWrittenAgain;            // the same records in a cache written since
        uint64_t pastEnd;
    };
    const Case cases[] = {
        {"the kept counts are read", sevens, false, 7},
        {"counts of another cache are not", sevens, true, 1},
        {"missing counts are taken again", {}, false, 1},
        {"unreadable counts are taken again", {'x', '\n'}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage.Close();
        if (c.cacheWrittenAgain) {
            const std::vector<uint8_t> bytes = orvane::testing::ReadWholeFile(cache);
            ASSERT_EQ(::unlink(cache.c_str()), 0);
            orvane::testing::WriteWholeFile(cache, bytes);
        }
        ::unlink(counts.c_str());
        if (!c.countsFile.empty())
            orvane::testing::WriteWholeFile(counts, c.countsFile);
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        EXPECT_EQ(storage.GetBlockstoreCount(), records);
        EXPECT_EQ(storage.CountBlocksPastEnd(), c.pastEnd);
        EXPECT_EQ(storage.GetKeyedRecords(), c.pastEnd == 7 ? 7u : records);
        EXPECT_FALSE(orvane::testing::ReadWholeFile(counts).empty()) << "counts stand beside the cache again";
    }

    // A rebuild that rewrote the cache (here: every record twice) is counted afresh.
    const std::vector<uint8_t> once = orvane::testing::ReadWholeFile(cache);
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    ASSERT_EQ(::unlink(cache.c_str()), 0);
    orvane::testing::WriteWholeFile(cache, twice);
    EXPECT_EQ(storage.RecountBlocksPastEnd(), 2u);
    EXPECT_EQ(storage.GetKeyedRecords(), 2 * records);
}

TEST(Blockstore, MissingCacheIsReportedAndLeavesTheListAlone)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    scratch.write(builder);
    scratch.open();
    BlockRecordList records;
    const ReadResult loaded = scratch.storage.LoadBlockstoreCache(7, &records);
    EXPECT_EQ(loaded.problem, ReadProblem::Unreadable);
    EXPECT_EQ(loaded.what, scratch.storage.GetBlockstoreCachePath(7) + ": No such file or directory");
    EXPECT_EQ(records.Count(), 0u);
    const ReadResult walked = scratch.storage.ForEachBlockstoreRecord(7, [](const BlockRecord&) {});
    EXPECT_EQ(walked.what, loaded.what);
}

TEST(Blockstore, CountsTheContainersRecordsEvenWhenTheCacheCannotBeWritten)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(2 * 1048576, 1));
    scratch.write(builder);
    orvane::testing::WriteWholeFile(scratch.dir.file("not-a-folder"), {1});
    scratch.storage.SetWorkRoot(scratch.dir.file("not-a-folder"));
    const auto log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_FALSE(scratch.storage.WorkFolderUsable());
    EXPECT_TRUE(scratch.storage.BlockstoreCacheFailed());
    EXPECT_EQ(log.lines.at(4), "BlockStore Items :2");
    EXPECT_EQ(log.lines.at(5).rfind("Caches are off: the blockstore cache cannot be written", 0), 0u) << log.lines.at(5);
    EXPECT_EQ(log.rootItems.size(), 1u);

    // Every reader still gets the records: they are kept in memory.
    BlockRecordList records;
    EXPECT_TRUE(scratch.storage.LoadBlockstoreCache(0, &records).ok());
    ASSERT_EQ(records.Count(), 2u);
    BlockRecordList allocation;
    const PageRef table = log.rootItems[0].tableRef();
    EXPECT_EQ(scratch.storage.CompileFileAllocation(table.page, table.bank, &allocation, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    ASSERT_EQ(allocation.Count(), 2u);
    EXPECT_EQ(allocation.at(1).found(), 1u) << "blocks are found through the records held in memory";
}

// A folder standing where the cache belongs: the cache cannot be read, the
// records are converted again and kept in memory, never counted from the folder.
TEST(Blockstore, ACacheThatCannotBeReadIsNotTakenForTheRecords)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a.bin", 3, orvane::testing::PatternData(2 * 1048576, 1));
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    const std::string cache = scratch.storage.GetBlockstoreCachePath(0);
    scratch.storage.Close();
    ASSERT_EQ(::unlink(cache.c_str()), 0);
    ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);

    const auto log = scratch.open();
    EXPECT_EQ(log.lines.at(4), "BlockStore Items :2");
    EXPECT_TRUE(scratch.storage.BlockstoreCacheFailed());
    BlockRecordList records;
    EXPECT_TRUE(scratch.storage.LoadBlockstoreCache(0, &records).ok());
    EXPECT_EQ(records.Count(), 2u);
}

// One chain page that lists the same leaf hundreds of times: the records stay
// within what the container's pages can hold, and the walk says it stopped.
TEST(Blockstore, LeavesListedPastThePagesOfTheContainerEndTheWalk)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    const PageRef leaf = builder.allocatePage();
    builder.setPage(leaf, BlockstorePage(descriptors(68, 100)));
    std::vector<PageRef> chain(8);
    for (PageRef& page : chain)
        page = builder.allocatePage();
    for (size_t i = 0; i < chain.size(); ++i)
        builder.setPage(chain[i], ChainedPage(i + 1 < chain.size() ? chain[i + 1] : kEndOfChain, chain[i].page,
                                              std::vector<PageRef>(500, leaf)));
    builder.setBlockstoreRef(chain[0]);
    const auto built = scratch.write(builder);
    ASSERT_LT(built.size / 4096, 4000u) << "the chain lists more leaves than the container has pages";
    const auto log = scratch.open();
    ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_TRUE(scratch.storage.BlockstoreWalkCapped());
    EXPECT_LE(scratch.storage.GetBlockstoreCount(), 68 * (built.size / 4096 + 1));
    EXPECT_EQ(log.lines.at(5).rfind("Blockstore: the metadata lists more pages than the file holds", 0), 0u);
}

// A blockstore whose descriptor pages run over several pages of its vector, as
// every real server backup's does (from about 34,700 records on). Each block
// holds its own record number; records on both sides of the vector's first
// page boundary (leaves 509 and 510) and elsewhere read back what they say.
TEST(Blockstore, FortyThousandRecordsReadBackEachItsOwnBlock)
{
    constexpr uint32_t kBlock = 512;   // small blocks: a large blockstore in a small container
    constexpr uint64_t kRecords = 40000;
    BuilderOptions options;
    options.blockSize = kBlock;
    ContainerBuilder builder(options);
    std::vector<uint8_t> data(kRecords * kBlock, 0);
    for (uint64_t r = 0; r < kRecords; ++r)
        MutableByteSpan(data.data() + r * kBlock, kBlock).setU64le(0, r + 1);
    builder.addFile("numbers.bin", 3, data);
    ScratchContainer scratch;
    const auto built = scratch.write(builder);
    ASSERT_EQ(built.blockstoreCount, kRecords);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    ASSERT_EQ(scratch.storage.GetBlockstoreCount(), kRecords);
    EXPECT_EQ(scratch.storage.GetBlockstorePageCount(), (kRecords + 67) / 68);

    BlockRecordList records;
    ASSERT_TRUE(scratch.storage.LoadBlockstoreCache(0, &records).ok());
    ASSERT_EQ(records.Count(), kRecords);
    const uint64_t firstOfLeaf510 = 510 * 68;
    std::vector<uint64_t> samples = {0, kRecords - 1};
    for (uint64_t first : {uint64_t(509), uint64_t(1017), uint64_t(1528), firstOfLeaf510 - 2})
        for (uint64_t r = first; r < first + 4; ++r)
            samples.push_back(r);
    for (uint64_t r : samples) {
        const BlockRecord& record = records.at(r);
        EXPECT_EQ(record.offset(), built.blockOffsets.at(r)) << "record " << r;
        std::vector<uint8_t> block;
        ASSERT_TRUE(scratch.storage.ReadBlockAs(record.offset(), record.compressedSize(), record.sourceSize(),
                                              record.allocatedSize(), block).ok());
        ASSERT_EQ(block.size(), kBlock) << "record " << r;
        EXPECT_EQ(ByteSpan(block.data(), block.size()).u64le(0), r + 1) << "record " << r;
        EXPECT_EQ(record.hash(), Md5::Compute(block.data(), block.size())) << "record " << r;
    }
}

// A vector of five pages and more (510, 508, 511, 511 and 508 references):
// every descriptor page is listed once, in order, and no page of the vector
// is taken for one.
TEST(Blockstore, VectorOfSeveralPagesListsEachDescriptorPageOnce)
{
    constexpr uint64_t kLeaves = 2100;
    ContainerBuilder builder;
    builder.addUnusedBlockstoreRecords(kLeaves * 68);
    ScratchContainer scratch;
    scratch.write(builder);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    const BackupStorage& opened = scratch.storage;
    EXPECT_EQ(scratch.storage.GetBlockstoreCount(), kLeaves * 68);
    const std::vector<PageRef>& leaves = opened.GetBlockstorePages();
    ASSERT_EQ(leaves.size(), kLeaves);
    // The builder lays the descriptor pages out in order, each after the one before it.
    for (size_t i = 1; i < leaves.size(); ++i)
        EXPECT_LT(std::make_pair(leaves[i - 1].bank, leaves[i - 1].page), std::make_pair(leaves[i].bank, leaves[i].page))
            << "leaf " << i;
}

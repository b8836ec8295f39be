// The engine reads containers of both metadata layouts alike: built in format
// 13 (vectors listed in index pages) and in format 9 (vectors chained page to
// page, entries from byte 8), a container opens, lists its folders, converts
// its blockstore and reads files of several tables and sparse tables byte for
// byte (files of a few blocks: ProductLayoutTest). Chains that lead back to a
// page already walked end there.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BlockRecordList.h"
#include "ContainerFormat.h"
#include "Md5.h"
#include "PageBytes.h"
#include "StoredFileReader.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::BlockstorePage;
using orvane::testing::BlockTablePage;
using orvane::testing::BuilderOptions;
using orvane::testing::BuiltContainer;
using orvane::testing::BuiltFile;
using orvane::testing::ChainPage;
using orvane::testing::ContainerBuilder;
using orvane::testing::Descriptor;
using orvane::testing::DescriptorPage;
using orvane::testing::DirectoryPage;
using orvane::testing::PatternData;
using orvane::testing::ScratchContainer;

namespace {

constexpr uint32_t kMiB = 1048576;
constexpr uint64_t kTable = format::file_table::kEntriesPerTable;

std::vector<std::string> namesOf(const std::vector<DirItemRecord>& items)
{
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name());
    return names;
}

std::vector<DirItemRecord> listFolder(BackupStorage& storage, PageRef ref)
{
    std::vector<DirItemRecord> items;
    ReadResult outcome;
    storage.ReadFolder(ref.page, ref.bank, items, 100000, nullptr, &outcome);
    EXPECT_TRUE(outcome.ok()) << outcome.what;
    return items;
}

// A stored file's block list and bytes, read with the block check on.
struct ReadBack {
    ReadBack(BackupStorage& storage, const BuiltFile& file)
    {
        EXPECT_EQ(reader.attach(&storage).Text(), "ok");
        reader.setBlockCheck(BlockCheck::Full);
        reader.setProblemListener([this](const StoredFileReader::BlockProblem& p) {
            problems += "block " + std::to_string(p.block) + ": " + p.reason + "; ";
        });
        loadResult = reader.loadItem(file.tableRef.page, file.tableRef.bank, false, TaskContext::Silent());
        bytes.assign(size_t(file.size), 0xEE);
        if (loadResult == AllocationOutcome::RecordsAvailable)
            read = reader.read(0, bytes.size(), bytes.data());
    }

    StoredFileReader reader;
    AllocationOutcome loadResult = AllocationOutcome::InconsistentFile;
    ReadResult read = ReadResult::Failed(ReadProblem::Absent, "not read");
    std::vector<uint8_t> bytes;
    std::string problems;
};

class FormatLayouts : public ::testing::TestWithParam<uint32_t> {
protected:
    BuilderOptions options(uint32_t blockSize = kMiB) const
    {
        BuilderOptions o = BuilderOptions::forFormat(GetParam());
        o.blockSize = blockSize;
        return o;
    }

    ScratchContainer scratch_;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, FormatLayouts, ::testing::Values(13u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Format" + std::to_string(info.param);
                         });

TEST_P(FormatLayouts, OpensAndListsNestedFoldersOfSeveralPages)
{
    ContainerBuilder builder(options());
    for (int i = 0; i < 30; ++i)
        builder.addFile("many/f" + std::to_string(i), 3, PatternData(100 + size_t(i), uint32_t(i)));
    builder.addFolder("many/sub/deeper");
    builder.addFile("top.txt", 3, PatternData(10, 1));
    scratch_.write(builder);
    const auto log = scratch_.open();
    ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch_.storage.GetFormatVersion(), GetParam());
    for (const std::string& line : log.lines)
        EXPECT_NE(line.rfind("Warning", 0), 0u) << "the slot's counts and the format are borne out: " << line;

    ASSERT_EQ(namesOf(log.rootItems), (std::vector<std::string>{"many", "top.txt"}));
    const DirItemRecord& many = log.rootItems[0];
    EXPECT_EQ(many.childCount(), 31u);
    const auto manyItems = listFolder(scratch_.storage, many.childrenRef());
    ASSERT_EQ(manyItems.size(), 31u) << "two pages of items";
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(manyItems[size_t(i)].name(), "f" + std::to_string(i));
        EXPECT_EQ(manyItems[size_t(i)].size(), 100u + uint64_t(i));
    }
    const DirItemRecord& sub = manyItems[30];
    ASSERT_EQ(sub.name(), "sub");
    EXPECT_EQ(sub.childCount(), 1u);
    const auto subItems = listFolder(scratch_.storage, sub.childrenRef());
    ASSERT_EQ(namesOf(subItems), (std::vector<std::string>{"deeper"}));
    EXPECT_EQ(subItems[0].childCount(), 0u);
    EXPECT_TRUE(listFolder(scratch_.storage, subItems[0].childrenRef()).empty());
}

TEST_P(FormatLayouts, BlockstoreHoldsEveryRecordInOrder)
{
    constexpr uint32_t kBlock = 4096;
    ContainerBuilder builder(options(kBlock));
    const std::vector<uint8_t> data = PatternData(150 * kBlock, 2);   // 150 distinct blocks: three descriptor pages
    builder.addFile("blocks.bin", 3, data);
    builder.addUnusedBlockstoreRecords(10);
    const BuiltContainer built = scratch_.write(builder);
    ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
    ASSERT_EQ(built.blockstoreCount, 160u);
    EXPECT_EQ(scratch_.storage.GetBlockstoreCount(), 160u);

    BlockRecordList records;
    ASSERT_TRUE(scratch_.storage.LoadBlockstoreCache(format::kStorageBlockstoreVariant, &records).ok());
    ASSERT_EQ(records.Count(), 160u);
    for (uint64_t r = 0; r < records.Count(); ++r) {
        EXPECT_EQ(records.at(r).offset(), built.blockOffsets[r]) << "record " << r;
        if (r < 150) {
            const Md5::Digest hash = Md5::Compute(data.data() + r * kBlock, kBlock);
            EXPECT_TRUE(std::equal(hash.begin(), hash.end(), records.at(r).hash().begin())) << "record " << r;
            EXPECT_EQ(records.at(r).sourceSize(), kBlock) << "record " << r;
        }
    }
}

// Small blocks make files of several tables cheap: a dense file of two tables,
// and a sparse one whose first and last tables hold no data (sparse tables
// from format 12 on, entries without data before).
TEST_P(FormatLayouts, SparseTablesAndFilesOfSeveralTablesReadBack)
{
    constexpr uint32_t kBlock = 4096;
    ContainerBuilder builder(options(kBlock));
    const std::vector<uint8_t> dense = PatternData((kTable + 112) * kBlock + 100, 5);
    builder.addFile("dense.bin", 3, dense);
    const uint64_t thinSize = (2 * kTable + 5) * kBlock;
    const std::map<uint64_t, std::vector<uint8_t>> given = {{kTable + 3, PatternData(kBlock, 6)},
                                                             {kTable + 700, PatternData(kBlock, 7)}};
    builder.addSparseFile("thin.img", 5, thinSize, given);
    const BuiltContainer built = scratch_.write(builder);
    ASSERT_EQ(scratch_.open().result.outcome, OpeningOutcome::Opened);
    scratch_.storage.SetBlockSize(kBlock);   // the header says 1 MiB; these blocks are 4 KiB

    std::vector<uint8_t> thin(thinSize, 0);
    for (const auto& [block, bytes] : given)
        std::copy(bytes.begin(), bytes.end(), thin.begin() + long(block * kBlock));
    const std::map<std::string, const std::vector<uint8_t>*> expected = {{"dense.bin", &dense}, {"thin.img", &thin}};
    for (const auto& [name, content] : expected) {
        SCOPED_TRACE(name);
        ReadBack r(scratch_.storage, built.files.at(name));
        ASSERT_EQ(r.loadResult, AllocationOutcome::RecordsAvailable);
        EXPECT_EQ(r.reader.blockCount(), (content->size() + kBlock - 1) / kBlock);
        EXPECT_EQ(r.read.bytes, content->size());
        EXPECT_TRUE(r.bytes == *content);
        EXPECT_TRUE(r.problems.empty()) << r.problems;
    }
}

// A page of the chained layout whose next reference leads back to itself or
// to an earlier page of its chain ends the walk there: every vector is read
// once, whatever vector it is.
TEST(ChainedLayout, ChainsThatLeadBackEndTheWalk)
{
    ContainerBuilder builder(BuilderOptions::forFormat(9));
    // Root folder: two pages, the second leading back to the first; its folder
    // "self" a page that leads to itself.
    const PageRef first = builder.allocatePage(), second = builder.allocatePage(), self = builder.allocatePage();
    // A file whose descriptor page and table page each lead to themselves.
    const PageRef descriptors = builder.allocatePage(), table = builder.allocatePage();
    // A blockstore page that leads to itself.
    const PageRef blockstore = builder.allocatePage();
    builder.setPage(first, ChainPage(second, DirectoryPage({{3, "a0", 10, {}}, {1, "self", 0, self}})));
    builder.setPage(second, ChainPage(first, DirectoryPage({{3, "file", 2 * kMiB, descriptors}})));
    builder.setPage(self, ChainPage(self, DirectoryPage({{3, "s0", 10, {}}})));
    builder.setPage(descriptors, ChainPage(descriptors, DescriptorPage({table})));
    builder.setPage(table, ChainPage(table, BlockTablePage({{kMiB, 0, 10, 0}, {kMiB, 0, 20, 1}})));
    Descriptor record;
    record.hashSeed = 10;
    Descriptor other = record;
    other.hashSeed = 20;
    builder.setPage(blockstore, ChainPage(blockstore, BlockstorePage({record, other})));
    builder.setRootFolderRef(first);
    builder.setBlockstoreRef(blockstore);

    ScratchContainer scratch;
    scratch.write(builder);
    const auto log = scratch.open();
    ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(namesOf(log.rootItems), (std::vector<std::string>{"a0", "self", "file"}));
    EXPECT_EQ(namesOf(listFolder(scratch.storage, self)), (std::vector<std::string>{"s0"}));
    EXPECT_EQ(scratch.storage.GetBlockstoreCount(), 2u);

    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&scratch.storage).Text(), "ok");
    ASSERT_EQ(reader.loadItem(descriptors.page, descriptors.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    ASSERT_EQ(reader.blockList().Count(), 2u) << "each table page read once";
    EXPECT_EQ(reader.blockList().at(0).blockstoreIndex(), 0u);
    EXPECT_EQ(reader.blockList().at(1).blockstoreIndex(), 1u);
}

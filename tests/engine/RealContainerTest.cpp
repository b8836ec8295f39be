// The incremental container written by the backup product itself.

#include <gtest/gtest.h>

#include "BackupStorage.h"
#include "OpeningSequence.h"
#include "TempDir.h"

using namespace orvane;

namespace {

class RealContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = orvane::testing::TestdataFile("agent-incremental.vib");
        if (path_.empty())
            GTEST_SKIP() << "sample container not present";
        storage_.SetWorkRoot(work_.path());
    }

    std::string path_;
    orvane::testing::TempDir work_;
    BackupStorage storage_;
};

} // namespace

TEST_F(RealContainer, OpensWithMatchingSlotAndBankChecksums)
{
    ASSERT_EQ(storage_.Open(path_), 0);
    ASSERT_EQ(storage_.Parse(), 0);
    const ContainerEngine& engine = storage_.Engine();
    EXPECT_EQ(engine.FormatVersion(), 13u);
    EXPECT_EQ(engine.SnapshotFormat(), 9u);
    EXPECT_EQ(engine.BankCapacity(), 32512u);
    EXPECT_EQ(engine.SlotChecksumResult(), 0) << "the checksum covers 120 + 16 x 32512 bytes";
    ASSERT_EQ(engine.BankCount(), 2u);
    for (const BankRecord& bank : engine.BankTable()) {
        EXPECT_EQ(bank.primaryStatus, 0);
        EXPECT_EQ(bank.secondaryStatus, 0);
        EXPECT_NE(bank.primaryOffset, bank.secondaryOffset);
    }
    EXPECT_EQ(storage_.GetBlockstoreCount(), 13u);
}

TEST_F(RealContainer, ListsTheBackupTree)
{
    OpeningReport report;
    std::vector<veeam_dir_item_record> root;
    report.rootItem = [&](const veeam_dir_item_record& item) { root.push_back(item); };
    ASSERT_EQ(RunOpeningSequence(storage_, path_, report).outcome, OpeningOutcome::Opened);
    ASSERT_EQ(root.size(), 1u);
    ASSERT_TRUE(root[0].isFolder());

    std::vector<veeam_dir_item_record> items;
    const PageRef children = root[0].childrenRef();
    ASSERT_EQ(storage_.ReadFolder(children.page, children.bank, items), 5);
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name());
    EXPECT_EQ(names, (std::vector<std::string>{"summary.xml", "digest_66d23fcb-9393-439d-972a-972a132f2a9e",
                                               "5b5c13e8-c84b-40f7-aca6-beb67a10ff29", "GuestMembers.xml",
                                               "BackupComponents.xml"}));
    EXPECT_EQ(items[0].size(), 26317u);
    EXPECT_EQ(items[2].type(), 5u);
    EXPECT_EQ(items[2].size(), 1000203108864ull);
}

TEST_F(RealContainer, DecompressesAnLz4BlockToItsSourceSize)
{
    ASSERT_EQ(storage_.Open(path_), 0);
    ASSERT_EQ(storage_.Parse(), 0);
    BlockRecordList records;
    ASSERT_EQ(storage_.LoadBlockstoreCache(0, &records), 0);
    ASSERT_EQ(records.Count(), 13u);
    const BlockRecord& first = records.at(0);
    std::vector<uint8_t> data;
    BlockReadDetail detail;
    EXPECT_EQ(storage_.ReadBlock(first.offset(), first.compressedSize(), first.allocatedSize(), data, &detail), 0);
    EXPECT_TRUE(detail.hadMagic);
    EXPECT_EQ(detail.decodedBytes, 1048576);
}

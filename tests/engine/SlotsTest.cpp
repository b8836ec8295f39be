#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "ContainerFormat.h"
#include "RangeChecksums.h"
#include "SlotPair.h"
#include "TempDir.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::ContainerBuilder;
using orvane::testing::ScratchContainer;

namespace {

// A container whose metadata needs two banks.
orvane::testing::BuiltContainer writeTwoBankContainer(ScratchContainer& scratch)
{
    orvane::testing::BuilderOptions options;
    options.pagesPerBank = 16;
    ContainerBuilder builder(options);
    for (int i = 0; i < 30; ++i)
        builder.addFile("f" + std::to_string(i), 3, orvane::testing::PatternData(4096, uint32_t(i)));
    return scratch.write(builder);
}

std::vector<BankRecord> slotsFileRecords(const std::string& path)
{
    const auto bytes = orvane::testing::ReadWholeFile(path);
    std::vector<BankRecord> records;
    for (size_t at = 0; at + BankRecord::kSize <= bytes.size(); at += BankRecord::kSize)
        records.push_back(BankRecord::decode(ByteSpan(bytes.data() + at, BankRecord::kSize)));
    return records;
}

void writeU32(const std::string& path, uint64_t offset, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    MutableByteSpan(bytes.data(), 4).setU32le(0, value);
    ContainerBuilder::overwrite(path, offset, bytes);
}

} // namespace

TEST(Slots, ChecksEveryBankAgainstBothSlotsAndWritesSlotsFile)
{
    ScratchContainer scratch;
    const auto built = writeTwoBankContainer(scratch);
    ASSERT_GE(built.banks.size(), 2u);
    ContainerBuilder::breakBank(scratch.containerPath(), built, 1, true);
    ContainerBuilder::breakBank(scratch.containerPath(), built, 0, false);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);

    const auto& table = scratch.storage.Engine().BankTable();
    ASSERT_EQ(table.size(), built.banks.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].primaryOffset, built.banks[i].primaryOffset);
        EXPECT_EQ(table[i].secondaryOffset, built.banks[i].secondaryOffset);
        EXPECT_EQ(table[i].primaryBankNumber, i);
        EXPECT_EQ(table[i].secondaryBankNumber, i);
        EXPECT_EQ(table[i].primaryStatus, i == 1 ? -11 : 0) << "bank " << i;
        EXPECT_EQ(table[i].secondaryStatus, i == 0 ? -11 : 0) << "bank " << i;
    }
    const auto stored = slotsFileRecords(scratch.storage.Engine().SlotsFilePath());
    ASSERT_EQ(stored.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(stored[i].encode(), table[i].encode());
}

// A zeroed second slot lists no bank: its entries are no copies, never "OK" at offset 0.
TEST(Slots, ZeroedSecondarySlotIsNoCopyOfAnyBank)
{
    ScratchContainer scratch;
    writeTwoBankContainer(scratch);
    ContainerBuilder::fill(scratch.containerPath(), format::slot::kSecondaryOffset, 4096, 0);
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    for (const BankRecord& bank : scratch.storage.Engine().BankTable()) {
        EXPECT_EQ(bank.secondaryOffset, 0u);
        EXPECT_EQ(bank.secondarySize, 0u);
        EXPECT_EQ(bank.secondaryStatus, RESULT_CHECKSUM_MISMATCH);
        EXPECT_EQ(bank.primaryStatus, 0);
    }
}

// Bank entries that point past the end or claim 4 GiB: their missing bytes count
// as zeros, and the check neither reads nor allocates what the file does not hold.
TEST(Slots, BanksBeyondTheContainerAreCheckedAsZerosWithoutReadingThem)
{
    ScratchContainer scratch;
    const auto built = writeTwoBankContainer(scratch);
    const uint64_t entry1 = format::slot::kPrimaryOffset + format::slot::kBankTable + format::slot::kBankEntrySize;
    std::vector<uint8_t> farEntry(16);
    MutableByteSpan e(farEntry.data(), farEntry.size());
    e.setU32le(0, 0x12345678);
    e.setU64le(4, built.size + 4096);
    e.setU32le(12, 0xFFFFFFFF);
    ContainerBuilder::overwrite(scratch.containerPath(), entry1, farEntry);
    // Bank 0 claims 4 GiB from its real offset.
    writeU32(scratch.containerPath(), entry1 - 16 + 12, 0xFFFFFFFF);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto& table = scratch.storage.Engine().BankTable();
    EXPECT_EQ(table[0].primaryStatus, -11);
    EXPECT_EQ(table[1].primaryStatus, -11);
    EXPECT_EQ(table[1].primaryOffset, built.size + 4096);
    EXPECT_EQ(scratch.storage.Engine().SlotChecksumResult(), -11) << "the entries changed after the slot was sealed";
}

// Thousands of entries that all claim the whole file: each distinct range is
// read once, and what is read in all stays within a few times the file.
TEST(Slots, BankChecksumsReadEachRangeOnceWithinABudget)
{
    ScratchContainer scratch;
    const auto built = writeTwoBankContainer(scratch);
    ContainerFile file;
    ASSERT_EQ(file.Open(scratch.containerPath()), 0);
    RangeChecksums checksums(file, 2 * built.size);
    uint32_t first = 0, again = 0;
    ASSERT_TRUE(checksums.Of(0, 0xFFFFFFFF, first));
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(checksums.Of(0, 0xFFFFFFFF, again)) << "a range met before costs no read";
    EXPECT_EQ(again, first);
    uint32_t other = 0;
    EXPECT_TRUE(checksums.Of(1, 0xFFFFFFFF, other)) << "a second whole read fits the budget";
    EXPECT_FALSE(checksums.Of(2, 0xFFFFFFFF, other)) << "a third does not";
    EXPECT_TRUE(checksums.Of(built.size + 4096, 0xFFFFFFFF, other)) << "bytes past the end cost nothing";
}

TEST(Slots, HugeBankCountIsBoundedBySlotArea)
{
    ScratchContainer scratch;
    ContainerBuilder builder;
    builder.addFile("a", 3, orvane::testing::PatternData(100, 1));
    builder.setBankCount(0xFFFFFFFF);
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch.storage.GetBankCount(), format::slot::kMaxBankEntries);
}

TEST(Slots, CapacityWhoseChecksumRangeLeavesTheSlotAreaIsAMismatch)
{
    ScratchContainer scratch;
    orvane::testing::BuilderOptions options;
    options.bankCapacity = 0x10000000;
    ContainerBuilder builder(options);
    builder.addFile("a", 3, orvane::testing::PatternData(100, 1));
    scratch.write(builder);
    const auto log = scratch.open();
    EXPECT_EQ(log.result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch.storage.Engine().SlotChecksumResult(), -11);
}

TEST(Slots, HeaderWithAnotherBlockSizeLeavesHeaderFieldsUnsetButOpens)
{
    ScratchContainer scratch;
    orvane::testing::BuilderOptions options;
    options.headerBlockSize = 0x80000;
    options.formatVersion = 12;
    ContainerBuilder builder(options);
    builder.addFile("a", 3, orvane::testing::PatternData(100, 1));
    scratch.write(builder);
    EXPECT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    EXPECT_EQ(scratch.storage.GetFormatVersion(), 0u);
    EXPECT_EQ(scratch.storage.GetBlockSize(), 1048576u);
}

// Of two sound slots the newer is current; of equal versions, or when the
// newer one fails its checksum, the first. The second slot lies right after
// the first, as long as its bank capacity says.
TEST(Slots, TheNewerOfTwoSoundSlotsIsCurrent)
{
    struct Case {
        const char* name;
        uint32_t capacity;
        uint64_t versions[2];
        bool breakSecond;
        int current;
    };
    const Case cases[] = {
        {"equal versions", 32512, {7, 7}, false, 0},
        {"second newer", 32512, {7, 8}, false, 1},
        {"first newer", 32512, {9, 8}, false, 0},
        {"second newer but broken", 32512, {7, 8}, true, 0},
        {"older writers' capacity, second newer", 2976, {7, 8}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        orvane::testing::BuilderOptions options;
        options.pagesPerBank = 16;
        options.bankCapacity = c.capacity;
        options.slotVersions[0] = c.versions[0];
        options.slotVersions[1] = c.versions[1];
        ContainerBuilder builder(options);
        for (int i = 0; i < 30; ++i)
            builder.addFile("f" + std::to_string(i), 3, orvane::testing::PatternData(4096, uint32_t(i)));
        const auto built = scratch.write(builder);
        if (c.breakSecond)
            ContainerBuilder::breakSlotChecksum(scratch.containerPath(), false);
        const auto opened = scratch.open();
        ASSERT_EQ(opened.result.outcome, OpeningOutcome::Opened);
        const ContainerEngine& engine = scratch.storage.Engine();
        EXPECT_EQ(engine.Slots().current(), c.current);
        EXPECT_EQ(engine.Slots().slot(1).offset, format::slot::kPrimaryOffset + format::slot::AreaBytes(c.capacity));
        EXPECT_EQ(engine.Slots().slot(0).version, c.versions[0]);
        EXPECT_EQ(engine.Slots().slot(1).version, c.versions[1]);
        ASSERT_EQ(engine.BankCount(), built.banks.size());
        for (uint32_t i = 0; i < engine.BankCount(); ++i) {
            const BankRecord& bank = engine.BankTable()[i];
            EXPECT_EQ(bank.primaryOffset, c.current == 1 ? built.banks[i].secondaryOffset : built.banks[i].primaryOffset);
            EXPECT_EQ(bank.secondaryOffset, c.current == 1 ? built.banks[i].primaryOffset : built.banks[i].secondaryOffset);
        }
        EXPECT_EQ(opened.result.entriesFound, 30u);
    }
}

TEST(Slots, TheOlderProductWritesTheSecondSlotRightAfterTheFirst)
{
    const std::string gz = orvane::testing::TestdataFile("test9.vbk.gz");
    if (gz.empty())
        GTEST_SKIP() << "sample container not present";
    orvane::testing::TempDir dir;
    const std::string path = dir.file("test9.vbk");
    ASSERT_EQ(std::system(("gzip -dc '" + gz + "' > '" + path + "'").c_str()), 0);
    ContainerFile file;
    ASSERT_EQ(file.Open(path), 0);
    const SlotPair slots = SlotPair::Read(file);
    EXPECT_EQ(slots.slot(1).offset, 0xD000u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(slots.slot(i).sound()) << i;
        EXPECT_EQ(slots.slot(i).version, 7u) << i;
        EXPECT_EQ(slots.slot(i).capacity, 2976u) << i;
    }
    EXPECT_EQ(slots.current(), 0);
}

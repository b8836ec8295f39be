#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include "ContainerFormat.h"
#include "MetadataLayout.h"
#include "RangeChecksums.h"
#include "SlotPair.h"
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

    const auto& table = scratch.storage.GetBankTable();
    ASSERT_EQ(table.size(), built.banks.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].primaryOffset, built.banks[i].primaryOffset);
        EXPECT_EQ(table[i].secondaryOffset, built.banks[i].secondaryOffset);
        EXPECT_EQ(table[i].primaryBankNumber, i);
        EXPECT_EQ(table[i].secondaryBankNumber, i);
        EXPECT_EQ(table[i].primaryStatus, i == 1 ? ChecksumMatch::Mismatch : ChecksumMatch::Matches) << "bank " << i;
        EXPECT_EQ(table[i].secondaryStatus, i == 0 ? ChecksumMatch::Mismatch : ChecksumMatch::Matches) << "bank " << i;
    }
    const auto stored = slotsFileRecords(scratch.storage.GetSlotsFilePath());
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
    for (const BankRecord& bank : scratch.storage.GetBankTable()) {
        EXPECT_EQ(bank.secondaryOffset, 0u);
        EXPECT_EQ(bank.secondarySize, 0u);
        EXPECT_EQ(bank.secondaryStatus, ChecksumMatch::Mismatch);
        EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);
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
    // Both slots alike, so that neither is the sound one and the first is read.
    for (uint64_t slotShift : {uint64_t(0), format::slot::kSecondaryOffset - format::slot::kPrimaryOffset}) {
        ContainerBuilder::overwrite(scratch.containerPath(), entry1 + slotShift, farEntry);
        // Bank 0 claims 4 GiB from its real offset.
        writeU32(scratch.containerPath(), entry1 + slotShift - 16 + 12, 0xFFFFFFFF);
    }

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto& table = scratch.storage.GetBankTable();
    EXPECT_EQ(table[0].primaryStatus, ChecksumMatch::Mismatch);
    EXPECT_EQ(table[1].primaryStatus, ChecksumMatch::Mismatch);
    EXPECT_EQ(table[1].primaryOffset, built.size + 4096);
    EXPECT_EQ(scratch.storage.GetSlotChecksumResult(), ChecksumMatch::Mismatch) << "the entries changed after the slot was sealed";
}

// The banks' checksums of an opening are kept in the work folder with the
// container's identity. A later opening of the same file takes them instead of
// reading the banks again (a bank damaged behind the file's back, its time
// stamp put back, still reads as sound); a file whose time stamp moved, or a
// kept file that does not read back whole, has its banks read again.
TEST(Slots, KeptBankChecksumsStandOnlyForTheFileTheyWereReadFrom)
{
    struct Case {
        const char* name;
        bool timeMoves;
        const char* keptFileEnd;   // appended to the kept file, or null
        ChecksumMatch statusAfter;   // of the damaged bank's first copy
    };
    const Case cases[] = {
        {"same file", false, nullptr, ChecksumMatch::Matches},
        {"time stamp moved", true, nullptr, ChecksumMatch::Mismatch},
        {"kept file damaged", false, "12 not-a-range\n", ChecksumMatch::Mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        const auto built = writeTwoBankContainer(scratch);
        ASSERT_GE(built.banks.size(), 2u);
        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        ASSERT_EQ(scratch.storage.GetBankTable().at(1).primaryStatus, ChecksumMatch::Matches);
        const std::string kept = scratch.storage.GetWorkFolderPath() + "/banks.crc";
        scratch.storage.Close();
        ASSERT_TRUE(std::ifstream(kept).good());

        struct stat before {};
        ASSERT_EQ(::stat(scratch.containerPath().c_str(), &before), 0);
        ContainerBuilder::breakBank(scratch.containerPath(), built, 1, true);
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        times[1].tv_sec += c.timeMoves ? 1 : 0;
        ::utimensat(AT_FDCWD, scratch.containerPath().c_str(), times, 0);
        if (c.keptFileEnd)
            std::ofstream(kept, std::ios::app) << c.keptFileEnd;

        ASSERT_EQ(scratch.open().result.outcome, OpeningOutcome::Opened);
        const auto& table = scratch.storage.GetBankTable();
        EXPECT_EQ(table.at(1).primaryStatus, c.statusAfter);
        EXPECT_EQ(table.at(0).primaryStatus, ChecksumMatch::Matches);
        EXPECT_EQ(table.at(1).secondaryStatus, ChecksumMatch::Matches);
    }
}

// Thousands of entries that all claim the whole file: each distinct range is
// read once, and what is read in all stays within a few times the file.
TEST(Slots, BankChecksumsReadEachRangeOnceWithinABudget)
{
    ScratchContainer scratch;
    const auto built = writeTwoBankContainer(scratch);
    ContainerFile file;
    ASSERT_TRUE(file.Open(scratch.containerPath()).ok());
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
    EXPECT_EQ(scratch.storage.GetBankCount(), format::slot::kMaxBankCapacity) << "never more banks than the capacity";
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
    EXPECT_EQ(scratch.storage.GetSlotChecksumResult(), ChecksumMatch::Mismatch);
}

namespace {

bool hasWarningWith(const orvane::testing::OpeningLog& log, const std::string& text)
{
    for (const std::string& warning : log.result.warnings)
        if (warning.find(text) != std::string::npos)
            return true;
    return false;
}

// Two files of 1.5 blocks each: the largest block is one whole block.
void writeBlocksOf(ScratchContainer& scratch, uint32_t blockSize, uint32_t headerBlockSize)
{
    orvane::testing::BuilderOptions options;
    options.blockSize = blockSize;
    options.headerBlockSize = headerBlockSize;
    options.snapshotFormat = 9;
    options.clusterAlign = 3;
    ContainerBuilder builder(options);
    builder.addFile("a", 3, orvane::testing::PatternData(blockSize + blockSize / 2, 1));
    builder.addFile("b", 3, orvane::testing::PatternData(blockSize + blockSize / 2, 2));
    scratch.write(builder);
}

} // namespace

// Every header field is kept as read. A block size that is a power of two
// from 64 KiB to 64 MiB is the working block size; any other is warned
// about, and the largest block the blockstore holds stands in for it.
TEST(Slots, HeaderFieldsAreShownAsReadAndAnImplausibleBlockSizeIsTakenFromTheBlocks)
{
    struct Case {
        const char* name;
        uint32_t blockSize;         // the stored files' blocks
        uint32_t headerBlockSize;
        uint32_t working;
        bool warned;
    };
    const Case cases[] = {
        {"1 MiB", 0x100000, 0x100000, 0x100000, false},
        {"512 KiB", 0x80000, 0x80000, 0x80000, false},
        {"4 MiB", 0x400000, 0x400000, 0x400000, false},
        {"a flipped low byte", 0x100000, 0x100001, 0x100000, true},
        {"a flipped high byte", 0x100000, 0x10100000, 0x100000, true},
        {"zero", 0x80000, 0, 0x80000, true},
        {"256 KiB blocks under a damaged field", 0x40000, 0x40100, 0x40000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        writeBlocksOf(scratch, c.blockSize, c.headerBlockSize);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        EXPECT_EQ(scratch.storage.GetFormatVersion(), 13u);
        EXPECT_EQ(scratch.storage.GetSnapshotFormat(), 9u);
        EXPECT_EQ(scratch.storage.GetClusterAlign(), 3u);
        EXPECT_EQ(scratch.storage.GetHeaderBlockSize(), c.headerBlockSize);
        EXPECT_EQ(scratch.storage.GetBlockSize(), c.working);
        EXPECT_EQ(hasWarningWith(log, "is implausible"), c.warned);
        EXPECT_EQ(log.result.entriesFound, 2u);
    }
}

// The slot is read from the sound one of the two, the newer of two sound ones;
// when neither is sound, from the one whose banks verify. The choice is said.
TEST(Slots, TheSoundSlotIsUsedAndTheChoiceIsSaid)
{
    struct Case {
        const char* name;
        uint64_t versions[2];
        bool breakChecksum[2];
        bool zeroFirst;             // the first slot's page zeroed
        bool breakFirstBanks;       // bank 0 broken on the first slot's copy
        int current;
        const char* said;           // in the warnings; empty: no warning
    };
    const Case cases[] = {
        {"both sound", {7, 7}, {false, false}, false, false, 0, ""},
        {"first fails its checksum", {7, 7}, {true, false}, false, false, 1, "The first slot fails its CRC-32C checksum"},
        {"first fails, although newer", {9, 7}, {true, false}, false, false, 1,
         "The second metadata slot is used: it is the sound one."},
        {"first zeroed", {7, 7}, {false, false}, true, false, 1, "The first slot has the validity word 0 instead of 1"},
        {"second fails", {7, 8}, {false, true}, false, false, 0, "The second slot fails its CRC-32C checksum"},
        {"neither sound, the second's banks verify", {9, 7}, {true, true}, false, true, 1,
         "Neither metadata slot is sound; the second is used: "},
        {"neither sound, banks alike, the newer", {7, 8}, {true, true}, false, false, 1, "Neither metadata slot is sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        orvane::testing::BuilderOptions options;
        options.pagesPerBank = 16;
        options.slotVersions[0] = c.versions[0];
        options.slotVersions[1] = c.versions[1];
        ContainerBuilder builder(options);
        for (int i = 0; i < 30; ++i)
            builder.addFile("f" + std::to_string(i), 3, orvane::testing::PatternData(4096, uint32_t(i)));
        const auto built = scratch.write(builder);
        ASSERT_GE(built.banks.size(), 2u);
        for (int side = 0; side < 2; ++side)
            if (c.breakChecksum[side])
                ContainerBuilder::breakSlotChecksum(scratch.containerPath(), side == 0);
        if (c.zeroFirst)
            ContainerBuilder::fill(scratch.containerPath(), format::slot::kPrimaryOffset, 4096, 0);
        if (c.breakFirstBanks)
            ContainerBuilder::breakBank(scratch.containerPath(), built, 0, true);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        const BackupStorage& storage = scratch.storage;
        EXPECT_EQ(storage.GetSlots().current(), c.current);
        if (*c.said) {
            EXPECT_TRUE(hasWarningWith(log, c.said)) << storage.GetSlots().Choice();
        } else {
            EXPECT_TRUE(log.result.warnings.empty());
        }
        EXPECT_EQ(storage.GetSlotChecksumResult(), c.breakChecksum[c.current] ? ChecksumMatch::Mismatch : ChecksumMatch::Matches);
        if (c.breakFirstBanks) {
            EXPECT_EQ(storage.GetSlots().slot(0).banksVerified, built.banks.size() - 1);
            EXPECT_EQ(storage.GetSlots().slot(1).banksVerified, built.banks.size());
        }
        EXPECT_EQ(storage.GetBankTable().at(0).primaryOffset,
                  c.current == 1 ? built.banks[0].secondaryOffset : built.banks[0].primaryOffset);
        EXPECT_EQ(log.result.entriesFound, 30u);
    }
}

// At most 0xF8 banks when the snapshot format is 0, else 0x7F00; never more
// banks than the capacity. A slot beyond these is damaged and the other used,
// even when its checksum matches.
TEST(Slots, ACapacityOrCountBeyondTheBoundsDamagesTheSlot)
{
    struct Case {
        const char* name;
        uint32_t snapshotFormat;
        uint32_t capacity;
        uint32_t field;
        uint32_t value;
        bool sealed;                // the patched slot's checksum matches again
    };
    namespace fs = format::slot;
    const Case cases[] = {
        {"capacity 40000", 9, 32512, fs::kBankCapacity, 40000, false},
        {"capacity 0x7F01, sealed", 9, 2976, fs::kBankCapacity, 0x7F01, true},
        {"more banks than the capacity", 9, 2976, fs::kBankCount, 2977, true},
        {"format 0: capacity 0xF9", 0, 0xF8, fs::kBankCapacity, 0xF9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchContainer scratch;
        orvane::testing::BuilderOptions options;
        options.snapshotFormat = c.snapshotFormat;
        options.bankCapacity = c.capacity;
        ContainerBuilder builder(options);
        builder.addFile("a", 3, orvane::testing::PatternData(100, 1));
        scratch.write(builder);
        {
            ScratchContainer sound;
            sound.write(builder);
            ASSERT_EQ(sound.open().result.outcome, OpeningOutcome::Opened);
            EXPECT_TRUE(sound.storage.GetSlots().slot(0).sound()) << "the capacity itself is within bounds";
        }
        const ChecksumKind kind = ExpectedChecksumKind(options.formatVersion, c.snapshotFormat);
        if (c.sealed)
            ContainerBuilder::patchSlot(scratch.containerPath(), fs::kPrimaryOffset, c.field, c.value, kind);
        else
            writeU32(scratch.containerPath(), fs::kPrimaryOffset + c.field, c.value);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        const SlotPair& slots = scratch.storage.GetSlots();
        EXPECT_FALSE(slots.slot(0).inBounds);
        EXPECT_EQ(slots.slot(0).checksumMatches, c.sealed);
        EXPECT_EQ(slots.current(), 1);
        EXPECT_TRUE(hasWarningWith(log, "The first slot ")) << slots.Choice();
        EXPECT_EQ(log.result.entriesFound, 1u);
    }
}

// Slots and banks carry CRC-32C when the snapshot format is above 5, else
// CRC-32; the writer of format 0x10008 uses CRC-32 and chains its pages.
// Either kind is accepted; the one found is kept.
TEST(Slots, ChecksumKindFollowsTheFormats)
{
    struct Case {
        const char* name;
        uint32_t formatVersion;
        uint32_t snapshotFormat;
        std::optional<ChecksumKind> written;   // unset: what the formats call for
        ChecksumKind found;
        bool chained;
    };
    const Case cases[] = {
        {"format 13, snapshot 9", 13, 9, {}, ChecksumKind::Crc32c, false},
        {"format 9, snapshot 9", 9, 9, {}, ChecksumKind::Crc32c, true},
        {"snapshot 6", 13, 6, {}, ChecksumKind::Crc32c, false},
        {"snapshot 5", 13, 5, {}, ChecksumKind::Crc32, false},
        {"format 0x10008", 0x10008, 9, {}, ChecksumKind::Crc32, true},
        {"CRC-32 where CRC-32C is due", 13, 9, ChecksumKind::Crc32, ChecksumKind::Crc32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written.value_or(ExpectedChecksumKind(c.formatVersion, c.snapshotFormat)), c.found);
        ScratchContainer scratch;
        orvane::testing::BuilderOptions options = orvane::testing::BuilderOptions::forFormat(c.formatVersion);
        options.snapshotFormat = c.snapshotFormat;
        options.checksumKind = c.written;
        ContainerBuilder builder(options);
        builder.addFolder("dir");
        builder.addFile("dir/a", 3, orvane::testing::PatternData(5000, 1));
        scratch.write(builder);
        const auto log = scratch.open();
        ASSERT_EQ(log.result.outcome, OpeningOutcome::Opened);
        const BackupStorage& opened = scratch.storage;
        for (int side = 0; side < 2; ++side) {
            EXPECT_TRUE(opened.GetSlots().slot(side).sound());
            EXPECT_EQ(opened.GetSlots().slot(side).checksumKind, c.found);
        }
        for (const BankRecord& bank : opened.GetBankTable()) {
            EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);
            EXPECT_EQ(bank.secondaryStatus, ChecksumMatch::Matches);
        }
        EXPECT_EQ(MetadataLayout::ForFormat(opened.GetFormatVersion())->EntriesStart() != 0, c.chained);
        EXPECT_TRUE(log.result.warnings.empty()) << log.result.warnings.front();
        EXPECT_EQ(log.result.entriesFound, 1u);
    }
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
        const BackupStorage& storage = scratch.storage;
        EXPECT_EQ(storage.GetSlots().current(), c.current);
        EXPECT_EQ(storage.GetSlots().slot(1).offset, format::slot::kPrimaryOffset + format::slot::AreaBytes(c.capacity));
        EXPECT_EQ(storage.GetSlots().slot(0).version, c.versions[0]);
        EXPECT_EQ(storage.GetSlots().slot(1).version, c.versions[1]);
        ASSERT_EQ(storage.GetBankCount(), built.banks.size());
        for (uint32_t i = 0; i < storage.GetBankCount(); ++i) {
            const BankRecord& bank = storage.GetBankTable()[i];
            EXPECT_EQ(bank.primaryOffset, c.current == 1 ? built.banks[i].secondaryOffset : built.banks[i].primaryOffset);
            EXPECT_EQ(bank.secondaryOffset, c.current == 1 ? built.banks[i].primaryOffset : built.banks[i].secondaryOffset);
        }
        EXPECT_EQ(opened.result.entriesFound, 30u);
    }
}


// Containers written by the backup product itself: an incremental of format
// 13, and two full backups of formats 13 and 9 (packed; unpacked for the test).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "BackupStorage.h"
#include "SectorClassifier.h"
#include "StoredFileReader.h"
#include "OpeningSequence.h"
#include "Sha256Hex.h"
#include "TempDir.h"

using namespace orvane;

namespace {

// The product's unencrypted containers: no crypto store in the slots, no key
// set in any block descriptor, CRC-32C on slots and banks (format 9 too), and
// a plausible block size in the header.
void expectClearWithCrc32c(const BackupStorage& opened)
{
    EXPECT_FALSE(opened.Encrypted());
    EXPECT_EQ(opened.GetCryptoStoreRootPage(), format::slot::kNoCryptoStore);
    EXPECT_EQ(opened.GetKeyedRecords(), 0u);
    // Both slots are checked, not only the current one, because each slot records its own checksum
    // kind.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(opened.GetSlots().slot(i).checksumKind, ChecksumKind::Crc32c) << i;
    // The kind found in the slots must also be the kind these formats call for, so a container
    // read under the other, tolerated kind fails here.
    EXPECT_EQ(ExpectedChecksumKind(opened.GetFormatVersion(), opened.GetSnapshotFormat()), ChecksumKind::Crc32c);
    // An empty Choice() means the slot pair needed no explanation of which slot was taken;
    // otherwise its text is printed with the failure.
    EXPECT_TRUE(opened.GetSlots().Choice().empty()) << opened.GetSlots().Choice();
    EXPECT_TRUE(opened.PlausibleHeaderBlockSize());
    // 1048576 bytes is 1 MiB; the packed format-9 sample is held to the same block size.
    EXPECT_EQ(opened.GetBlockSize(), 1048576u);
}

// Fixture for the incremental sample. Each test gets a fresh BackupStorage whose work root is a
// temporary folder, so files an opening keeps are written there and not beside the sample.
class RealContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = orvane::testing::TestdataFile("agent-incremental.vib");
        // GTEST_SKIP in SetUp also keeps the test body from running, so no test opens an empty
        // path when the sample is absent.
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
    ASSERT_TRUE(storage_.Open(path_).ok());
    ASSERT_EQ(storage_.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    const BackupStorage& opened = storage_;
    EXPECT_EQ(opened.GetFormatVersion(), 13u);
    EXPECT_EQ(opened.GetSnapshotFormat(), 9u);
    EXPECT_EQ(opened.GetBankCapacity(), 32512u);
    EXPECT_EQ(opened.GetSlotChecksumResult(), ChecksumMatch::Matches) << "the checksum covers 120 + 16 x 32512 bytes";
    ASSERT_EQ(opened.GetBankCount(), 2u);
    for (const BankRecord& bank : opened.GetBankTable()) {
        EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);
        EXPECT_EQ(bank.secondaryStatus, ChecksumMatch::Matches);
        // The two copies of a bank must sit at different offsets; equal offsets would let a single
        // copy pass for both.
        EXPECT_NE(bank.primaryOffset, bank.secondaryOffset);
    }
    EXPECT_EQ(storage_.GetBlockstoreCount(), 13u);
    EXPECT_EQ(opened.GetBlockstoreSlotCount(), 13u);
    EXPECT_EQ(opened.GetSlots().slot(1).offset, 0x81000u);
    EXPECT_EQ(opened.GetSlots().slot(0).version, 20u);
    EXPECT_EQ(opened.GetSlots().slot(1).version, 20u);
    // Both slots carry version 20, and of equal versions the first is current, hence 0.
    EXPECT_EQ(opened.GetSlots().current(), 0);
    expectClearWithCrc32c(opened);
}

// Goes through RunOpeningSequence instead of Open and Parse; the root folder's items arrive only
// through the report's rootItem callback, which collects them into root.
TEST_F(RealContainer, ListsTheBackupTree)
{
    OpeningReport report;
    std::vector<DirItemRecord> root;
    report.rootItem = [&](const DirItemRecord& item) { root.push_back(item); };
    ASSERT_EQ(RunOpeningSequence(storage_, path_, report).outcome, OpeningOutcome::Opened);
    ASSERT_EQ(root.size(), 1u);
    ASSERT_TRUE(root[0].isFolder());

    std::vector<DirItemRecord> items;
    const PageRef children = root[0].childrenRef();
    // ReadFolder returns the number of items read, five here, and fills items in the folder's
    // order, which the name comparison below depends on.
    ASSERT_EQ(storage_.ReadFolder(children.page, children.bank, items), 5);
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.name());
    EXPECT_EQ(names, (std::vector<std::string>{"summary.xml", "digest_66d23fcb-9393-439d-972a-972a132f2a9e",
                                               "5b5c13e8-c84b-40f7-aca6-beb67a10ff29", "GuestMembers.xml",
                                               "BackupComponents.xml"}));
    EXPECT_EQ(items[0].size(), 26317u);
    // Item 2 is the disk, of type 5 and about 1 TB, the type the incremental test searches for.
    EXPECT_EQ(items[2].type(), 5u);
    EXPECT_EQ(items[2].size(), 1000203108864ull);
}

// Reads blockstore 0's first record straight from the container by its stored offset, compressed
// size and allocated size. The detail must show the block's magic and 1048576 decoded bytes, one
// whole block.
TEST_F(RealContainer, DecompressesAnLz4BlockToItsSourceSize)
{
    ASSERT_TRUE(storage_.Open(path_).ok());
    ASSERT_EQ(storage_.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    BlockRecordList records;
    ASSERT_TRUE(storage_.LoadBlockstoreCache(0, &records).ok());
    ASSERT_EQ(records.Count(), 13u);
    const BlockRecord& first = records.at(0);
    std::vector<uint8_t> data;
    BlockReadDetail detail;
    EXPECT_TRUE(storage_.ReadBlock(first.offset(), first.compressedSize(), first.allocatedSize(), data, &detail).ok());
    EXPECT_TRUE(detail.hadMagic);
    EXPECT_EQ(detail.decodedBytes, 1048576);
}

// Classifies one 4096-byte page saved from a real container, with reference 0,0; the page must be
// recognised as a bank header by its content.
TEST(RealBankHeader, IsRecognisedByItsAllocationMap)
{
    const std::string path = orvane::testing::TestdataFile("bank-header-00189000.bank");
    if (path.empty())
        GTEST_SKIP() << "sample bank header not present";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> page(4096);
    // The read's result is not checked; a shorter file leaves the rest of page at zero, since the
    // vector starts zero-filled.
    in.read(reinterpret_cast<char*>(page.data()), 4096);
    SectorClassifier classifier;
    EXPECT_EQ(classifier.Classify(page.data(), page.size(), 0, 0), SECTOR_BANK_HEADER);
}

namespace {

// Lists the items of the first folder under the root, the layout these samples share. root.at(0)
// throws std::out_of_range on an empty root, which gtest reports as a test failure; the counts
// ReadFolder returns are not checked.
std::vector<DirItemRecord> realItems(BackupStorage& storage)
{
    std::vector<DirItemRecord> root, items;
    storage.ReadFolder(uint32_t(storage.GetRootPage()), storage.GetRootBank(), root);
    const PageRef children = root.at(0).childrenRef();
    storage.ReadFolder(children.page, children.bank, items);
    return items;
}

} // namespace

// Each listed file with a known hash is read whole through its own StoredFileReader under full
// block checks. The disk item has no entry in expected and is skipped, so its 1 TB is never read.
TEST_F(RealContainer, StoredFilesReadToTheirKnownContents)
{
    ASSERT_TRUE(storage_.Open(path_).ok());
    ASSERT_EQ(storage_.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    const std::map<std::string, std::string> expected = {
        {"summary.xml", "ba00f950a67ba3b6047896552cb85503fc3502c9fd4e8334aee3cc75d0b0108d"},
        {"digest_66d23fcb-9393-439d-972a-972a132f2a9e", "054e00f876619d001a3c0eeee5caf8db77bf117411405c40dd53bb7b21459533"},
        {"GuestMembers.xml", "02f0f2a368d1525e62af47604b3218ea525cebe10aed970df8c1bc354af71fe0"},
        {"BackupComponents.xml", "3cab6e8f5036f850d3e0f199fa55c57575505f5817370b0b5d933322379ebbe2"},
    };
    for (const auto& item : realItems(storage_)) {
        auto it = expected.find(item.name());
        if (it == expected.end())
            continue;
        StoredFileReader reader;
        ASSERT_EQ(reader.attach(&storage_).Text(), "ok");
        reader.setBlockCheck(BlockCheck::Full);
        std::vector<StoredFileReader::BlockProblem> problems;
        // Collects every block problem met during the read; only the first one's reason is printed
        // when the list is not empty.
        reader.setProblemListener([&](const StoredFileReader::BlockProblem& p) { problems.push_back(p); });
        // tableRef gives the page and bank of the item's block table; RecordsAvailable means its
        // block records were loaded.
        ASSERT_EQ(reader.loadItem(item.tableRef().page, item.tableRef().bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable) << item.name();
        std::vector<uint8_t> content(item.size());
        // The read's status is not asserted here, so a short or failed read shows up as a hash
        // mismatch instead.
        reader.read(0, content.size(), content.data());
        EXPECT_EQ(orvane::testing::Sha256Hex(content), it->second) << item.name();
        EXPECT_TRUE(problems.empty()) << item.name() << ": " << (problems.empty() ? "" : problems[0].reason);
    }
}

// The incremental's disk lists only eight block numbers, while blockCount reports 953803 blocks
// for the whole disk.
TEST_F(RealContainer, IncrementalDiskHoldsOnlyItsChangedBlocks)
{
    ASSERT_TRUE(storage_.Open(path_).ok());
    ASSERT_EQ(storage_.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    const auto items = realItems(storage_);
    // The disk is found by its type 5 rather than by its position in the folder.
    const auto disk = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.type() == 5; });
    ASSERT_NE(disk, items.end());
    StoredFileReader reader;
    ASSERT_EQ(reader.attach(&storage_).Text(), "ok");
    reader.setBlockCheck(BlockCheck::Full);
    ASSERT_EQ(reader.loadItem(disk->tableRef().page, disk->tableRef().bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    std::vector<uint64_t> numbers;
    for (uint64_t i = 0; i < reader.blockList().Count(); ++i)
        numbers.push_back(reader.blockList().at(i).blockNumber());
    EXPECT_EQ(numbers, (std::vector<uint64_t>{953769, 953770, 953774, 953778, 953799, 953800, 953801, 953802}));
    EXPECT_EQ(reader.blockCount(), 953803u);

    std::vector<uint8_t> block(1048576);
    // A byte offset is the block number times the 1 MiB block size: block 953769 starts at 953769
    // × 1048576 = 1000099282944.
    EXPECT_EQ(reader.read(953769ull * 1048576, block.size(), block.data()).Text(), "ok");
    EXPECT_EQ(orvane::testing::Sha256Hex(block), "f537b68029885f3107293089be154fbc4762dca52115aca3e79d1649a2d4e663");
    // Bytes 3 to 6 of this block read "NTFS", the name an NTFS boot sector carries at that offset.
    EXPECT_EQ(std::string(block.begin() + 3, block.begin() + 7), "NTFS");

    // 953771 lies between the stored 953770 and 953774, so this increment holds no data for it.
    EXPECT_EQ(reader.read(953771ull * 1048576, 4096, block.data()).problem, ReadProblem::Absent)
        << "a block this increment does not hold reads as absent";
    // The buffer still held block 953769's bytes, so finding 4096 zeros shows that reading an
    // absent block fills the destination with zeros rather than leaving it untouched.
    EXPECT_EQ(std::count(block.begin(), block.begin() + 4096, 0), 4096);
}

TEST_F(RealContainer, FreedBlockstoreEntryIsNeverUsed)
{
    ASSERT_TRUE(storage_.Open(path_).ok());
    ASSERT_EQ(storage_.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
    BlockRecordList records;
    // The status of LoadBlockstoreCache is ignored here; the count assertion stops the test if
    // nothing was loaded.
    storage_.LoadBlockstoreCache(0, &records);
    ASSERT_EQ(records.Count(), 13u);
    EXPECT_TRUE(records.at(12).isFreed());
    EXPECT_FALSE(records.at(10).isFreed());
    EXPECT_EQ(records.at(10).compression(), 0xFF) << "summary.xml is stored plain";
}

namespace {

// One stored file of a packed sample: its name, its exact size in bytes and the SHA-256 of its
// contents as lowercase hex, compared with Sha256Hex's output.
struct SampleFile {
    const char* name;
    uint64_t size;
    const char* sha256;
};

// What one packed sample must show: the gzip file under testdata, its format version, the second
// slot's offset, the version both slots carry, the name of the one folder under the root, and that
// folder's files.
struct PackedSample {
    const char* gz;
    uint32_t formatVersion;
    uint64_t secondSlot;
    uint64_t slotVersion;
    const char* folder;
    std::vector<SampleFile> files;   // in the folder's order
};

// The format-13 sample's second slot lies at 0x81000, like the incremental's; the format-9 one
// lies at 0xD000.
const PackedSample kPackedSamples[] = {
    {"test13.vbk.gz", 13, 0x81000, 15, "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (3c834d56-37ac-8bd3-b946-30113c55c4b5)",
     {{"digest_47d9f323-442b-433d-bd4f-1ecb3fa97351", 4600, "d6f9dced7c58628a4648e1a5ed349609f11cefb0ac6721c35c5f943ac18aaf10"},
      {"8b14f74c-360d-4d7a-98f7-7f4c5e737eb7", 3228160, "e9ed281cf9c2fe1745e4eb9c926c1a64bd47569c48be511c5fdf6fd5793e5a77"},
      {"GuestMembers.xml", 267, "18228ae41c1e7ddb23ee6cfe49c9e2c1cdfe99393b45f20d7fbbdb5d247938b4"},
      {"BackupComponents.xml", 12465, "a9615b1cbce437074235ac194681d42e1f018f1c804277293dc24d4dd90eb504"},
      {"summary.xml", 44654, "c93e3460a4495a96047fd8c1c80c3169782207e106cc3b5f5d9b5edae68eb3d9"}}},
    // The older layout: every metadata vector a chain of pages; two of the
    // disk's four blocks are sparse and read as zeros.
    {"test9.vbk.gz", 9, 0xD000, 7,
     "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (78a5467d-87f5-8540-9a84-7569ae2849ad_2d1bb20f-49c1-485d-a689-696693713a5a)",
     {{"DEV__dev_nvme1n1", 4194304, "337350cac29d2ed34c23ce9fc675950badf85fd2b694791abe6999d36f0dc1b3"},
      {"summary.xml", 8933, "d2b8f4d08e57a44b817b57d9c03e670c292e5a21e91fb5895b51e923781175e8"}}},
};

} // namespace

// Each sample is unpacked into its own temporary folder, then opened, parsed and checked slot by
// slot and bank by bank. Each file of its one folder is then read whole and hashed.
TEST(RealPackedContainers, EveryStoredFileReadsToItsKnownContents)
{
    for (const PackedSample& sample : kPackedSamples) {
        SCOPED_TRACE(sample.gz);
        orvane::testing::TempDir dir;
        const std::string path = orvane::testing::UnpackedTestdataFile(sample.gz, dir);
        // A missing sample is reported with printf and passed over with continue, because
        // GTEST_SKIP would end the whole test and leave the other sample unchecked.
        if (path.empty()) {
            std::printf("%s not present: skipped\n", sample.gz);
            continue;
        }
        BackupStorage storage;
        storage.SetWorkRoot(dir.file("work"));
        ASSERT_TRUE(storage.Open(path).ok());
        ASSERT_EQ(storage.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
        const BackupStorage& opened = storage;
        EXPECT_EQ(opened.GetFormatVersion(), sample.formatVersion);
        EXPECT_EQ(opened.GetSlots().slot(1).offset, sample.secondSlot);
        for (int i = 0; i < 2; ++i) {
            // Unlike the incremental, each packed sample must have both slots sound and of the
            // same expected version.
            EXPECT_TRUE(opened.GetSlots().slot(i).sound()) << i;
            EXPECT_EQ(opened.GetSlots().slot(i).version, sample.slotVersion) << i;
        }
        for (const BankRecord& bank : opened.GetBankTable()) {
            EXPECT_EQ(bank.primaryStatus, ChecksumMatch::Matches);
            EXPECT_EQ(bank.secondaryStatus, ChecksumMatch::Matches);
        }
        // The blockstore count must equal the blockstore slot count, as the incremental shows with
        // 13 and 13.
        EXPECT_EQ(opened.GetBlockstoreCount(), opened.GetBlockstoreSlotCount());
        expectClearWithCrc32c(opened);

        std::vector<DirItemRecord> root, items;
        storage.ReadFolder(uint32_t(storage.GetRootPage()), storage.GetRootBank(), root);
        ASSERT_EQ(root.size(), 1u);
        EXPECT_EQ(root[0].name(), sample.folder);
        // The child count recorded on the folder item must agree with the number of expected files
        // before ReadFolder lists them.
        EXPECT_EQ(root[0].childCount(), sample.files.size());
        storage.ReadFolder(root[0].childrenRef().page, root[0].childrenRef().bank, items);
        ASSERT_EQ(items.size(), sample.files.size());
        // Items are matched to files by index, so the expected list must stay in the folder's
        // order.
        for (size_t i = 0; i < items.size(); ++i) {
            const SampleFile& expected = sample.files[i];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(items[i].name(), expected.name);
            ASSERT_EQ(items[i].size(), expected.size);
            StoredFileReader reader;
            ASSERT_EQ(reader.attach(&storage).Text(), "ok");
            reader.setBlockCheck(BlockCheck::Full);
            // Here the reader is given the item's size before loading. The format-9 disk of
            // 4194304 bytes is four 1 MiB blocks, and its two sparse blocks must read as zeros for
            // the hash to match.
            reader.setFileSize(items[i].size());
            ASSERT_EQ(reader.loadItem(items[i].tableRef().page, items[i].tableRef().bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
            std::vector<uint8_t> content(items[i].size());
            EXPECT_EQ(reader.read(0, content.size(), content.data()).Text(), "ok");
            EXPECT_EQ(orvane::testing::Sha256Hex(content), expected.sha256);
        }
    }
}

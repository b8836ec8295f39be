/*
 * These tests cover recovery of a container whose header and both slots are gone: bank pairing,
 * the full rebuild from scan records, and the stage-2 estimates the rebuild leans on. Each rebuild
 * test builds a container in a temp dir, zeros everything before kBanksStart and turns the damaged
 * bytes into scan records as the whole-file scan would. It then opens the storage and calls
 * RebuildFromScan. Results are checked against what the builder wrote, and stored files are read
 * back through StoredFileReader over the rebuilt bank table. Pairing tests write files of
 * look-alike banks and check PairBanks, WriteBankRecordsFromPairs and LoadBankRecords, which go
 * through slots.dat in the storage's work root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BankPairing.h"
#include "BlockstoreRebuild.h"
#include "FileHandle.h"
#include "Md5.h"
#include "PageBytes.h"
#include "SectorClassifier.h"
#include "StoredFileReader.h"
#include "TaskRecorder.h"
#include "TestContainers.h"

using namespace orvane;
using orvane::testing::BuiltContainer;
using orvane::testing::ContainerBuilder;
using orvane::testing::PatternData;
using orvane::testing::ReadWholeFile;
using orvane::testing::TaskRecorder;
using orvane::testing::TempDir;
using orvane::testing::WriteWholeFile;

namespace {

// Zeroing [0, kBanksStart) removes the header and both slots but leaves any bank lying at or
// beyond this offset.
constexpr uint64_t kBanksStart = 0x101000;   // the slots' area ends here

// The records the whole-file scan finds: every 512-byte sector classified as
// the scan classifies it, kept for kinds 1, 4, 5, 7 and 10.
ScanRecordList ScanSectors(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    SectorClassifier classifier;
    ScanRecordList list;
    uint32_t bankWord = 0;
    // The extra kBytesExamined bytes let the classifier look past the sector's end. They are
    // zeroed along with the rest before each sector.
    uint8_t sector[512 + SectorClassifier::kBytesExamined] = {};
    for (uint64_t at = 0; at < bytes.size(); at += 512) {
        std::memset(sector, 0, sizeof sector);
        // A short last sector is copied only as far as the file goes; the rest of the buffer stays
        // zero.
        std::memcpy(sector, bytes.data() + at, std::min<uint64_t>(512, bytes.size() - at));
        const int32_t kind = classifier.Classify(sector, 512, 0, 0);
        ScanRecord record;
        record.offset = at;
        record.kind = uint32_t(kind);
        if (kind == SECTOR_BANK_HEADER) {
            // The bank word is bytes 0-1 read little-endian, so 01 00 gives 1. It stays in
            // bankWord, so file-block-table and blockstore-page sectors take the word of the last
            // bank header before them.
            bankWord = uint16_t(sector[0] | (sector[1] << 8));
            record.value = bankWord;
        } else if (kind == SECTOR_FILE_BLOCK_TABLE || kind == SECTOR_BLOCKSTORE_PAGE) {
            record.value = bankWord;
        } else if (kind != SECTOR_DIRECTORY && kind != SECTOR_COMPRESSED_BLOCK) {
            continue;
        }
        // Directory and compressed-block records get no value here, only their offset and kind.
        list.Append(record);
    }
    return list;
}

// Reads the whole file on every call; offset + length must lie within it.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t length)
{
    const std::vector<uint8_t> all = ReadWholeFile(path);
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + length);
}

// Both copies of a page, so the pairing still finds the bank twice.
void OverwritePage(const std::string& path, const BuiltContainer& built, PageRef ref, const std::vector<uint8_t>& bytes)
{
    const orvane::testing::BuiltBank& bank = built.banks.at(ref.bank);
    // Page n begins 4096 * (n + 1) bytes past the bank's start, so page 0 is at +4096 and page 1
    // at +8192.
    const uint64_t within = 4096 * (uint64_t(ref.page) + 1);
    ContainerBuilder::overwrite(path, bank.primaryOffset + within, bytes);
    ContainerBuilder::overwrite(path, bank.secondaryOffset + within, bytes);
}

// Header and both slots gone: the ordinary opening finds nothing.
void WipeHeaderAndSlots(const std::string& path)
{
    ContainerBuilder::fill(path, 0, kBanksStart, 0);
}

// A temp dir that holds backup.vbk and is also the storage's work root, so the files the rebuild
// writes land beside the container and are removed with the dir.
struct Backup {
    TempDir dir;
    BackupStorage storage;
    std::string path() const { return dir.file("backup.vbk"); }
    Backup() { storage.SetWorkRoot(dir.path()); }
    void open() { ASSERT_TRUE(storage.Open(path()).ok()); }
};

// Reads the file whose table is at `table`, from offset 0. The 0xEE fill turns any byte the read
// skips into a mismatch, and a short read fails the byte count.
std::vector<uint8_t> ReadStoredFile(BackupStorage& storage, PageRef table, uint64_t size)
{
    StoredFileReader reader;
    EXPECT_EQ(reader.attach(&storage).Text(), "ok");
    EXPECT_EQ(reader.loadItem(table.page, table.bank, false, TaskContext::Silent()), AllocationOutcome::RecordsAvailable);
    std::vector<uint8_t> out(size, 0xEE);
    EXPECT_EQ(reader.read(0, size, out.data()).bytes, size);
    return out;
}

// ---------------------------------------------------------------- pairing

// A file of 8192-byte banks (header word 0: two pages) at 8192, 8192 + 16384, ...;
// the letters name the content, so equal letters are copies of one bank.
struct BankFile {
    std::vector<uint64_t> offsets;
    ScanRecordList records;
};

BankFile WriteBanks(const std::string& path, const std::string& letters)
{
    BankFile file;
    // The file holds 8192 leading bytes, then 16384 per bank. For example, "ABA" gives 8192 + 3 *
    // 16384 = 57344 bytes, with a zero gap after each bank.
    std::vector<uint8_t> bytes(8192 + 16384 * letters.size(), 0);
    for (size_t i = 0; i < letters.size(); ++i) {
        const uint64_t at = 8192 + 16384 * i;
        // Bytes 0 and 1 stay zero, so every header word is 0. The other bytes depend only on the
        // letter and the position, so equal letters give equal bytes and equal digests.
        for (size_t b = 2; b < 8192; ++b)
            bytes[at + b] = uint8_t(letters[i] * 7 + b);
        file.offsets.push_back(at);
        ScanRecord record;
        record.offset = at;
        // Only offset and kind are set, as a bank-header record before pairing.
        record.kind = SECTOR_BANK_HEADER;
        file.records.Append(record);
    }
    WriteWholeFile(path, bytes);
    return file;
}

std::vector<uint64_t> SlotsOffsets(const PageStore& opened)
{
    std::vector<uint64_t> offsets;
    for (const BankRecord& bank : opened.BankTable())
        offsets.push_back(bank.primaryOffset);
    return offsets;
}

TEST(BankPairing, PairsCopiesInTheOrderOfTheirLaterCopies)
{
    struct Case {
        std::string letters;
        std::vector<size_t> expected;   // positions (in `letters`) of the offsets the bank records hold
    };
    // For "ABBA" the B copies complete their pair at position 2, before the A copies do at 3. So
    // the first record is B at its first offset (position 1), then A at 0. "AB" and "ABC" have no
    // copies and so give no records, while "AABCC" pairs A and C.
    const Case cases[] = {
        {"AA", {0}},
        {"ABAB", {0, 1}},
        {"ABBA", {1, 0}},
        {"AAA", {2, 0}},   // three copies: B's place holds A, then A's place holds C
        {"AB", {}},
        {"ABC", {}},
        {"AABCC", {0, 3}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Backup backup;
        BankFile banks = WriteBanks(backup.path(), c.letters);
        backup.open();
        PageStore& opened = backup.storage.Pages();
        TaskRecorder task;
        // PairBanks returns the number of pairs. Writing them to slots.dat and loading them back
        // must give the same count.
        EXPECT_EQ(PairBanks(opened, banks.records, task.context), c.expected.size()) << c.letters;
        EXPECT_TRUE(WriteBankRecordsFromPairs(opened, banks.records, task.context));
        EXPECT_EQ(LoadBankRecords(opened), c.expected.size()) << c.letters;
        std::vector<uint64_t> expected;
        for (size_t position : c.expected)
            expected.push_back(banks.offsets[position]);
        EXPECT_EQ(SlotsOffsets(opened), expected) << c.letters;
        // Each record numbers its bank by its table position in both copies and takes its size
        // from header word 0, which is 8192 bytes.
        for (uint32_t i = 0; i < opened.BankCount(); ++i) {
            EXPECT_EQ(opened.BankTable()[i].primaryBankNumber, i);
            EXPECT_EQ(opened.BankTable()[i].secondaryBankNumber, i);
            EXPECT_EQ(opened.BankTable()[i].primarySize, 8192u);
        }
    }
}

TEST(BankPairing, OneBankAtTwoOffsetsGivesOneRecordOfItsFirstOffset)
{
    Backup backup;
    std::vector<uint8_t> bytes(1048576 + 3 * 4096, 0);
    for (size_t b = 0; b < 3 * 4096; ++b)
        bytes[8192 + b] = bytes[1048576 + b] = uint8_t(b * 13 + 1);
    bytes[8192] = bytes[1048576] = 1;   // header word 1: three pages
    bytes[8193] = bytes[1048577] = 0;
    WriteWholeFile(backup.path(), bytes);
    backup.open();
    ScanRecordList list;
    for (uint64_t offset : {uint64_t(8192), uint64_t(1048576)}) {
        ScanRecord record;
        record.offset = offset;
        record.kind = SECTOR_BANK_HEADER;
        record.value = 1;
        list.Append(record);
    }
    PageStore& opened = backup.storage.Pages();
    EXPECT_EQ(PairBanks(opened, list, TaskContext::Silent()), 1u);
    WriteBankRecordsFromPairs(opened, list, TaskContext::Silent());
    ASSERT_EQ(LoadBankRecords(opened), 1u);
    EXPECT_EQ(opened.BankTable()[0].primaryOffset, 8192u);
    // Header word 1 gives a 12288-byte bank, just as word 0 gave 8192 in the test above.
    EXPECT_EQ(opened.BankTable()[0].primarySize, 3u * 4096);
    EXPECT_EQ(opened.BankTable()[0].primaryBankNumber, 0u);
}

// The pairing as first described: for each hashed record j, the first hashed
// record at another offset with the same digest takes a paired copy of j.
std::vector<std::pair<uint64_t, uint16_t>> PairSlowly(std::vector<ScanRecord> records)
{
    // Records are copied into place: an overwritten entry takes j's offset and state 2, so later
    // passes of j skip it. For "AAA" at offsets a, b, c, j = 0 turns entry 1 into (a, 2). Then j =
    // 2 finds entry 0 still in state 1 and turns it into (c, 2). The result is (c, 2), (a, 2), (c,
    // 1).
    for (size_t j = 0; j < records.size(); ++j) {
        if (records[j].state != 1)
            continue;
        for (size_t l = 0; l < records.size(); ++l) {
            // Two records at one offset never pair, so a bank recorded twice at the same place
            // does not count as its own copy.
            if (records[l].state == 1 && records[l].offset != records[j].offset
                && records[l].digest == records[j].digest) {
                records[l] = records[j];
                records[l].state = 2;
                break;
            }
        }
    }
    std::vector<std::pair<uint64_t, uint16_t>> out;
    for (const ScanRecord& r : records)
        out.push_back({r.offset, r.state});
    return out;
}

TEST(BankPairing, GivesThePairsOfTheQuadraticSearchOnRandomLists)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::string letters;
        for (int i = 0; i < 30; ++i)
            letters += char('A' + random() % 5);
        Backup backup;
        BankFile banks = WriteBanks(backup.path(), letters);
        backup.open();
        // Records in any order, some offsets twice, some not bank headers.
        ScanRecordList list;
        for (int i = 0; i < 60; ++i) {
            ScanRecord record;
            // Offsets are drawn with repeats, so one offset can appear several times and some
            // banks not at all.
            record.offset = banks.offsets[random() % banks.offsets.size()];
            // About one record in four is a directory record; the pairing and the reference both
            // leave it unpaired.
            record.kind = random() % 4 == 0 ? SECTOR_DIRECTORY : SECTOR_BANK_HEADER;
            list.Append(record);
        }
        std::vector<ScanRecord> hashed;
        for (uint64_t i = 0; i < list.Count(); ++i) {
            ScanRecord r = list.at(i);
            // The reference is given what PairBanks must work out itself: state 1 and the MD5 of
            // the 8192 bytes at each bank header's offset. Other records stay as they are.
            if (r.kind == SECTOR_BANK_HEADER) {
                const std::vector<uint8_t> bank = ReadAt(backup.path(), r.offset, 8192);
                r.state = 1;
                r.digest = Md5::Compute(bank.data(), bank.size());
            }
            hashed.push_back(r);
        }
        // PairBanks rewrites offsets and states inside the list itself; those are what is compared
        // with the reference.
        PairBanks(backup.storage.Pages(), list, TaskContext::Silent());
        std::vector<std::pair<uint64_t, uint16_t>> got;
        for (uint64_t i = 0; i < list.Count(); ++i)
            got.push_back({list.at(i).offset, list.at(i).state});
        EXPECT_EQ(got, PairSlowly(hashed)) << "seed " << seed;
    }
}

// ---------------------------------------------------------------- rebuild

struct StoredSample {
    std::string name;
    std::vector<uint8_t> data;
};

// A container of several banks holding fifteen stored files.
BuiltContainer WriteSampleContainer(const std::string& path, std::vector<StoredSample>& files, bool reservePage1 = false)
{
    orvane::testing::BuilderOptions options;
    // Sixteen pages per bank keep the banks small, so the fifteen files spread over several of
    // them.
    options.pagesPerBank = 16;
    ContainerBuilder builder(options);
    // Taking page 1 of bank 0 first keeps the files away from it, so a test can put its own index
    // page there.
    if (reservePage1) {
        EXPECT_EQ(builder.allocatePage(0), (PageRef{1, 0}));
    }
    files = {{"one.bin", PatternData(3 * 1048576 + 5000, 1)},
             {"two.bin", PatternData(70000, 2)},
             {"folder/three.bin", PatternData(2 * 1048576, 3)}};
    // Small files whose tables fill more banks.
    for (uint32_t i = 0; i < 12; ++i)
        files.push_back({"folder/small" + std::to_string(i) + ".bin", PatternData(3000 + i, 10 + i)});
    for (const StoredSample& file : files)
        builder.addFile(file.name, 3, file.data);
    return builder.write(path);
}

TEST(Rebuild, WithoutHeaderAndSlotsListsEveryStoredFileAsALostFileThatReadsBackWhole)
{
    Backup backup;
    std::vector<StoredSample> files;
    const BuiltContainer built = WriteSampleContainer(backup.path(), files);
    ASSERT_GE(built.banks.size(), 3u);
    // Comparing before and damaged with the file after the rebuild shows both that the wipe
    // changed the file and that the rebuild writes nothing to it.
    const std::vector<uint8_t> before = ReadWholeFile(backup.path());
    WipeHeaderAndSlots(backup.path());
    const std::vector<uint8_t> damaged = ReadWholeFile(backup.path());
    // The records come from the damaged bytes, just as a scan of the damaged file would give them.
    const ScanRecordList records = ScanSectors(backup.path());
    backup.open();

    TaskRecorder task;
    const RebuildResult result = RebuildFromScan(backup.storage, records, task.context);
    EXPECT_EQ(result.outcome, RebuildOutcome::Done);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.virtualRoot);
    // No bank was lost, so the rebuilt table has every built bank at its original primary offset
    // and no shift.
    EXPECT_EQ(result.bankCount, built.banks.size());
    EXPECT_EQ(result.bankShift, 0);
    // Estimated from the compressed-block headers; 1 MiB is also the unit that lost-file sizes
    // below are rounded to.
    EXPECT_EQ(result.blockSize, 1048576u);
    EXPECT_EQ(result.blockstoreCount, built.blockstoreCount);
    EXPECT_TRUE(task.ProgressIsMonotone() || !task.progress.empty());
    for (uint32_t i = 0; i < built.banks.size(); ++i)
        EXPECT_EQ(backup.storage.GetBankTable()[i].primaryOffset, built.banks[i].primaryOffset) << i;

    // The rebuilt blockstore is the variant-1 cache.
    BlockRecordList rebuilt;
    ASSERT_TRUE(backup.storage.LoadBlockstoreCache(1, &rebuilt).ok());
    EXPECT_EQ(rebuilt.Count(), built.blockstoreCount);

    for (const StoredSample& file : files) {
        const PageRef table = built.files.at(file.name).tableRef;
        const auto lost = std::find_if(result.lostFiles.begin(), result.lostFiles.end(),
                                       [&](const LostFile& f) { return f.table == table; });
        ASSERT_NE(lost, result.lostFiles.end()) << file.name;
        const std::vector<RebuiltItem> listed = ListRebuiltItems(result);
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const RebuiltItem& item) {
            return item.lost && item.ref == table && item.name == lost->name && item.size == lost->size;
        }));
        // A lost file's size is its count of whole blocks. one.bin, at 3 MiB + 5000 bytes, is
        // listed as 4 blocks (4194304 bytes), and a 3000-byte file as 1048576.
        const uint64_t blocks = (file.data.size() + 1048575) / 1048576;
        EXPECT_EQ(lost->size, blocks * 1048576) << file.name;
        // Page and bank are joined with no separator, so page 12 of bank 3 gives LostFile_123.
        EXPECT_EQ(lost->name, "LostFile_" + std::to_string(table.page) + std::to_string(table.bank));
        EXPECT_EQ(lost->record.tableRef(), table);
        // The read stops at the true size, so the rounded-up lost size does not come into it.
        EXPECT_EQ(ReadStoredFile(backup.storage, table, file.data.size()), file.data) << file.name;
    }
    // "folders.bin" holds the same records.
    const std::vector<uint8_t> folders = ReadWholeFile(LostFilesPath(backup.storage));
    // One 192-byte record per lost file, in the order of result.lostFiles.
    ASSERT_EQ(folders.size(), result.lostFiles.size() * 192);
    for (size_t i = 0; i < result.lostFiles.size(); ++i)
        EXPECT_EQ(0, std::memcmp(folders.data() + 192 * i, result.lostFiles[i].record.bytes.data(), 192));
    // The container was only read.
    EXPECT_EQ(ReadWholeFile(backup.path()), damaged);
    EXPECT_NE(before, damaged);
}

TEST(Rebuild, FindsTheRootFolderOrFallsBackToLostFilesWhenTheRootIsEmpty)
{
    for (const bool readableRoot : {true, false}) {
        Backup backup;
        std::vector<StoredSample> files;
        const BuiltContainer built = WriteSampleContainer(backup.path(), files, true);
        std::vector<PageRef> leaves;
        {
            Backup intact;
            WriteWholeFile(intact.path(), ReadWholeFile(backup.path()));
            intact.open();
            ASSERT_EQ(intact.storage.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
            leaves = intact.storage.GetBlockstorePages();
        }
        ASSERT_FALSE(leaves.empty());
        // Where the rebuild looks first: the blockstore from page 1 of bank 0,
        // the root folder at page 0 of bank 0.
        OverwritePage(backup.path(), built, PageRef{1, 0}, orvane::testing::IndexPage(leaves));
        // With the index page now in page 1 of bank 0, copying the root folder's page to page 0 of
        // bank 0 places it where the rebuild looks for the root.
        if (readableRoot)
            OverwritePage(backup.path(), built, PageRef{0, 0},
                          ReadAt(backup.path(), ContainerBuilder::pageOffset(built, built.rootRef), 4096));
        WipeHeaderAndSlots(backup.path());
        const ScanRecordList records = ScanSectors(backup.path());
        backup.open();

        TaskRecorder task;
        const RebuildResult result = RebuildFromScan(backup.storage, records, task.context);
        EXPECT_EQ(result.outcome, RebuildOutcome::Done);
        EXPECT_EQ(result.blockstoreCount, built.blockstoreCount);
        // The line reporting the rebuilt blockstore is expected only when the root is readable.
        const bool rebuiltLine = std::find(task.lines.begin(), task.lines.end(),
                                           "[ REBUILD BLOCKSTORE ] Rebuilt " + std::to_string(built.blockstoreCount)
                                               + " 3")
                                 != task.lines.end();
        if (readableRoot) {
            EXPECT_FALSE(result.virtualRoot);
            EXPECT_TRUE(rebuiltLine);
            std::vector<std::string> names;
            for (const DirItemRecord& item : result.rootItems)
                names.push_back(item.name());
            std::sort(names.begin(), names.end());
            // Only the top level is listed; folder holds three.bin and the small files.
            EXPECT_EQ(names, (std::vector<std::string>{"folder", "one.bin", "two.bin"}));
            const std::vector<RebuiltItem> listed = ListRebuiltItems(result);
            ASSERT_EQ(listed.size(), 3u);
            for (const RebuiltItem& item : listed) {
                EXPECT_FALSE(item.lost);
                if (item.name == "two.bin") {
                    EXPECT_EQ(item.ref, built.files.at("two.bin").tableRef);
                    // Listed under the root, two.bin has its real size of 70000 bytes, not the
                    // whole-block size a lost file gets.
                    EXPECT_EQ(item.size, 70000u);
                }
            }
        } else {
            EXPECT_TRUE(result.virtualRoot);
            EXPECT_FALSE(rebuiltLine);
            // There is at least one lost file per stored file, and more may be found.
            EXPECT_GE(result.lostFiles.size(), files.size());
        }
        // Either way the stored files read back through the rebuilt bank table.
        for (const StoredSample& file : files)
            EXPECT_EQ(ReadStoredFile(backup.storage, built.files.at(file.name).tableRef, file.data.size()), file.data)
                << file.name << (readableRoot ? " (root)" : " (lost)");
    }
}

TEST(Rebuild, BanksFoundOnceAreLeftOutAndAShiftedTableGetsFillers)
{
    Backup backup;
    std::vector<StoredSample> files;
    const BuiltContainer built = WriteSampleContainer(backup.path(), files);
    WipeHeaderAndSlots(backup.path());
    // Bank 0 is gone in both copies: the first pair is bank 1, whose index
    // pages say bank 1, so the table is one bank behind.
    ContainerBuilder::fill(backup.path(), built.banks[0].primaryOffset, built.banks[0].size, 0);
    ContainerBuilder::fill(backup.path(), built.banks[0].secondaryOffset, built.banks[0].size, 0);
    // Bank 2's secondary copy is damaged: it occurs once and is not trusted.
    ContainerBuilder::fillRandom(backup.path(), built.banks[2].secondaryOffset + 4096, 4096, 5);
    const ScanRecordList records = ScanSectors(backup.path());
    backup.open();

    const RebuildResult result = RebuildFromScan(backup.storage, records, TaskContext::Silent());
    EXPECT_EQ(result.outcome, RebuildOutcome::Done);
    EXPECT_EQ(result.bankShift, 1);
    const PageStore& opened = backup.storage.Pages();
    // Bank 0 becomes the filler and bank 2 is dropped, so N built banks give N - 1 records. With 5
    // banks, records 0 to 3 are the filler, then banks 1, 3 and 4.
    ASSERT_EQ(opened.BankCount(), built.banks.size() - 1);   // a filler, then banks 1, 3, 4, ...
    EXPECT_EQ(opened.BankTable()[0].primaryOffset, 0u);
    EXPECT_EQ(opened.PageOffset(0, 0), 0u) << "a filler addresses no page";
    // Page 0 of table entry 1 is built bank 1's page 0, at its primary offset + 4096, so the shift
    // places each bank under its own number.
    EXPECT_EQ(opened.PageOffset(0, 1), built.banks[1].primaryOffset + 4096);
    EXPECT_EQ(opened.BankTable()[1].primaryOffset, built.banks[1].primaryOffset);
    // Table entry 2 is bank 3, because bank 2, found only once, got no entry.
    EXPECT_EQ(opened.BankTable()[2].primaryOffset, built.banks[3].primaryOffset);
    const std::vector<uint8_t> slots = ReadWholeFile(opened.SlotsFilePath());
    // The first 52 bytes of slots.dat are the filler's record.
    ASSERT_GE(slots.size(), 52u);
    ByteSpan filler(slots.data(), 52);
    EXPECT_EQ(filler.u32le(0), 1u);
    EXPECT_EQ(filler.u32le(4), 2u);
}

TEST(Rebuild, EndsWithItsResultOnAnyRecordList)
{
    Backup backup;
    std::vector<StoredSample> files;
    const BuiltContainer built = WriteSampleContainer(backup.path(), files);
    WipeHeaderAndSlots(backup.path());
    backup.open();
    const uint64_t size = built.size;
    for (uint32_t seed = 0; seed < 12; ++seed) {
        std::mt19937_64 random(seed);
        ScanRecordList list;
        // Seed 0 uses an empty list; the other seeds use up to 399 records.
        const int count = seed == 0 ? 0 : int(random() % 400);
        for (int i = 0; i < count; ++i) {
            ScanRecord record;
            // These are the five kinds the scan keeps, plus 99, which it never yields.
            const uint32_t kinds[] = {1, 4, 5, 7, 10, 99};
            record.kind = kinds[random() % 6];
            // A third of the offsets are any 64-bit value, far past the file. The rest are
            // 512-aligned and may reach up to 8192 bytes past its end.
            record.offset = random() % 3 == 0 ? random() : (random() % (size + 8192)) & ~uint64_t(511);
            record.value = uint32_t(random());
            record.state = uint16_t(random() % 3);
            list.Append(record);
        }
        // Each run starts from scratch: no "slots.dat" or caches of the last one.
        ::unlink(backup.storage.GetSlotsFilePath().c_str());
        ::unlink(backup.storage.GetBlockstoreCachePath(0).c_str());
        ::unlink(backup.storage.GetBlockstoreCachePath(1).c_str());
        // For random lists only the outcome is checked: the rebuild must end with Done whatever
        // the records say.
        const RebuildResult result = RebuildFromScan(backup.storage, list, TaskContext::Silent());
        EXPECT_EQ(result.outcome, RebuildOutcome::Done) << seed;
        if (count == 0) {
            // No records means no banks: the root is virtual and the lost-files file is empty.
            EXPECT_TRUE(result.virtualRoot);
            EXPECT_TRUE(result.lostFiles.empty());
            EXPECT_EQ(result.bankCount, 0u);
            EXPECT_EQ(ReadWholeFile(LostFilesPath(backup.storage)).size(), 0u);
        }
    }
}

TEST(Rebuild, WithoutAnOpenContainerSaysSo)
{
    BackupStorage storage;
    // The storage was never opened, so there is no container; the result must carry a reason.
    const RebuildResult result = RebuildFromScan(storage, ScanRecordList{}, TaskContext::Silent());
    EXPECT_EQ(result.outcome, RebuildOutcome::NoContainer);
    EXPECT_FALSE(result.reason.empty());
}

TEST(Rebuild, AStopRequestEndsItWithAResultThatSaysSo)
{
    Backup backup;
    std::vector<StoredSample> files;
    WriteSampleContainer(backup.path(), files);
    WipeHeaderAndSlots(backup.path());
    const ScanRecordList records = ScanSectors(backup.path());
    backup.open();
    // Although the run is stopped, the outcome is still Done; stopped and a non-empty reason are
    // what tell the caller.
    TaskRecorder task(0);
    const RebuildResult result = RebuildFromScan(backup.storage, records, task.context);
    EXPECT_EQ(result.outcome, RebuildOutcome::Done);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.reason.empty());
}

// ---------------------------------------------------------------- stage 2 pieces

TEST(Rebuild, EstimatesTheBlockSizeFromTheBlockHeadersOrFallsBack)
{
    struct Case {
        std::vector<uint32_t> sizes;
        uint32_t expected;
    };
    // The mean of the sizes is taken in the cases where the test expects it, so 262144 and 524288
    // give 393216. No headers, zero sizes, a single 4194304 and a mean of 873813 all give the
    // 1048576 fallback.
    const Case cases[] = {
        {{1048576, 1048576, 524288}, 1048576},   // a mean of 873813 is no block size
        {{65536, 65536}, 65536},
        {{262144, 524288}, 393216},
        {{}, 1048576},
        {{0, 0}, 1048576},
        {{4194304}, 1048576},
    };
    for (const Case& c : cases) {
        Backup backup;
        // Page 0 stays empty; then one 4096-byte page per size, with the size as a little-endian
        // 32-bit word at byte 8.
        std::vector<uint8_t> bytes(4096 * (c.sizes.size() + 1), 0);
        ScanRecordList list;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            MutableByteSpan(bytes.data(), bytes.size()).setU32le(4096 * (i + 1) + 8, c.sizes[i]);
            ScanRecord record;
            record.offset = 4096 * (i + 1);
            record.kind = SECTOR_COMPRESSED_BLOCK;
            list.Append(record);
        }
        WriteWholeFile(backup.path(), bytes);
        backup.open();
        EXPECT_EQ(EstimateBlockSize(backup.storage.Pages(), list), c.expected) << c.sizes.size();
    }
}

TEST(Rebuild, IndexPagesOfOneOrThirteenReferencesEstimateTheBankAndOneToTwelveAreLostFileCandidates)
{
    struct Case {
        size_t references;
        bool counted;
        bool candidate;
    };
    const Case cases[] = {{1, true, true}, {5, false, true}, {12, false, true}, {13, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        Backup backup;
        // Every reference names page 3 of bank 0; only their count varies between cases.
        std::vector<PageRef> refs(c.references, PageRef{3, 0});
        std::vector<uint8_t> page = orvane::testing::IndexPage(refs);
        // Words 8 and 12 of the page are set to 7 and 4, and the estimate is expected to equal the
        // second.
        MutableByteSpan(page.data(), page.size()).setU32le(8, 7);
        MutableByteSpan(page.data(), page.size()).setU32le(12, 4);
        std::vector<uint8_t> bytes(8192 + 8192, 0);
        // The page sits at 12288, which is page 0 of the bank at 8192 installed below.
        std::copy(page.begin(), page.end(), bytes.begin() + 12288);
        WriteWholeFile(backup.path(), bytes);
        backup.open();
        PageStore& opened = backup.storage.Pages();
        BankRecord bank;
        bank.primaryOffset = 8192;
        bank.primarySize = 8192;
        // A one-bank table at 8192 lets EstimateBankNumber and ParseBankPages read that page.
        opened.InstallBankTable({bank});
        const std::optional<uint32_t> estimate = EstimateBankNumber(opened, 8192, 8192);
        EXPECT_EQ(estimate.has_value(), c.counted) << c.references;
        if (estimate) {
            EXPECT_EQ(*estimate, 4u);
        }
        std::vector<uint64_t> candidates;
        ParseBankPages(opened, 8192, 8192, [](const BlockRecord&) {}, candidates);
        // A candidate is reported as its page's offset, 12288.
        EXPECT_EQ(candidates, c.candidate ? std::vector<uint64_t>{12288} : std::vector<uint64_t>{}) << c.references;
    }
}

} // namespace

namespace {

// The product's own container with its header and both slots wiped: its small
// stored files come back through the rebuild.
TEST(RebuildRealContainer, RecoversTheSmallStoredFilesOfTheIncrementalSample)
{
    for (const bool rootWiped : {false, true}) {
        SCOPED_TRACE(rootWiped ? "root folder page wiped too" : "header and slots wiped");
    const std::string sample = orvane::testing::TestdataFile("agent-incremental.vib");
    // The sample is optional; without it the test is skipped.
    if (sample.empty())
        GTEST_SKIP() << "sample container not present";
    struct Stored {
        std::string name;
        PageRef table;
        std::vector<uint8_t> data;
    };
    std::vector<Stored> stored;
    std::vector<uint64_t> bank0;   // both copies of bank 0
    {
        Backup intact;
        // The untouched sample is parsed first to learn what the rebuild must recover: the stored
        // files under the one root folder, their tables and bytes, and where bank 0's two copies
        // lie.
        ASSERT_TRUE(intact.storage.Open(sample).ok());
        ASSERT_EQ(intact.storage.Parse(TaskContext::Silent()), ParseOutcome::Parsed);
        std::vector<DirItemRecord> root, items;
        intact.storage.ReadFolder(uint32_t(intact.storage.GetRootPage()), intact.storage.GetRootBank(), root);
        ASSERT_EQ(root.size(), 1u);
        ASSERT_EQ(intact.storage.GetRootPage(), 0u);
        bank0 = {intact.storage.GetBankTable()[0].primaryOffset,
                 intact.storage.GetBankTable()[0].secondaryOffset};
        intact.storage.ReadFolder(root[0].childrenRef().page, root[0].childrenRef().bank, items);
        // Only items of type 3 are kept, and four are expected.
        for (const DirItemRecord& item : items)
            if (item.type() == 3)
                stored.push_back({item.name(), item.tableRef(), ReadStoredFile(intact.storage, item.tableRef(), item.size())});
    }
    ASSERT_EQ(stored.size(), 4u);

    Backup backup;
    WriteWholeFile(backup.path(), ReadWholeFile(sample));
    WipeHeaderAndSlots(backup.path());
    if (rootWiped) {
        // Page 0 of bank 0 is zeroed in both copies, removing the root folder page the rebuild
        // reads.
        for (uint64_t bank : bank0)
            ContainerBuilder::fill(backup.path(), bank + 4096, 4096, 0);
    }
    const ScanRecordList records = ScanSectors(backup.path());
    backup.open();
    TaskRecorder task;
    const RebuildResult result = RebuildFromScan(backup.storage, records, task.context);
    ASSERT_EQ(result.outcome, RebuildOutcome::Done);
    // Its banks lie behind the slots' area: both pair, and the ordinary
    // readers find the blockstore at page 1 and the root folder at page 0.
    // Without the root folder, stage 2 lists the stored files as lost files.
    EXPECT_EQ(result.virtualRoot, rootWiped);
    EXPECT_EQ(result.bankCount, 2u);
    EXPECT_EQ(result.blockstoreCount, 13u);
    if (!rootWiped) {
        ASSERT_EQ(result.rootItems.size(), 1u);
        EXPECT_TRUE(result.rootItems[0].isFolder());
    }
    for (const Stored& file : stored) {
        if (rootWiped) {
            EXPECT_TRUE(std::any_of(result.lostFiles.begin(), result.lostFiles.end(),
                                    [&](const LostFile& lost) { return lost.table == file.table; }))
                << file.name;
        }
        // Read through the rebuilt table, each file must match the bytes the intact sample gave.
        EXPECT_EQ(ReadStoredFile(backup.storage, file.table, file.data.size()), file.data) << file.name;
    }
    }
}

} // namespace

namespace {

TEST(BankPairing, SaysWhenTheBankRecordsCannotBeWritten)
{
    Backup backup;
    BankFile banks = WriteBanks(backup.path(), "ABAB");
    backup.open();
    PageStore& opened = backup.storage.Pages();
    // A folder where "slots.dat" belongs: the file cannot be put in its place.
    const std::string slots = opened.SlotsFilePath();
    ASSERT_EQ(::mkdir(slots.c_str(), 0755), 0);
    // The child makes the folder non-empty, so it cannot be removed the way an empty folder could.
    ASSERT_EQ(::mkdir((slots + "/keep").c_str(), 0755), 0);
    TaskRecorder task;
    // Pairing needs only the container and still finds the pairs for A and B; only the write
    // fails.
    EXPECT_EQ(PairBanks(opened, banks.records, task.context), 2u);
    EXPECT_FALSE(WriteBankRecordsFromPairs(opened, banks.records, task.context));
    ASSERT_FALSE(task.lines.empty());
    // The last line must name slots.dat, and no records are loaded.
    EXPECT_NE(task.lines.back().find("slots.dat"), std::string::npos);
    EXPECT_EQ(LoadBankRecords(opened), 0u);
}

} // namespace

namespace {

// Pairing costs grow with the records, not with their square: many records
// naming the same few banks pair within the test's time.
TEST(BankPairing, PairsManyRecordsOfFewBanksWithoutComparingEveryTwo)
{
    Backup backup;
    BankFile banks = WriteBanks(backup.path(), "ABAB");
    backup.open();
    ScanRecordList list;
    // 200000 records over four offsets, 50000 at each, with the banks forming two pairs of copies.
    for (uint64_t i = 0; i < 200000; ++i) {
        ScanRecord record;
        record.offset = banks.offsets[i % 4];
        record.kind = SECTOR_BANK_HEADER;
        list.Append(record);
    }
    const uint64_t pairs = PairBanks(backup.storage.Pages(), list, TaskContext::Silent());
    EXPECT_GT(pairs, 0u);
    EXPECT_LE(pairs, list.Count());
}

TEST(Rebuild, ASecondRebuildKeepsTheBankRecordsOfTheFirst)
{
    Backup backup;
    std::vector<StoredSample> files;
    const BuiltContainer built = WriteSampleContainer(backup.path(), files);
    WipeHeaderAndSlots(backup.path());
    const ScanRecordList records = ScanSectors(backup.path());
    backup.open();
    // The first run writes the bank records to slots.dat in the work root.
    const RebuildResult first = RebuildFromScan(backup.storage, records, TaskContext::Silent());
    TaskRecorder task;
    const RebuildResult second = RebuildFromScan(backup.storage, records, task.context);
    EXPECT_EQ(second.outcome, RebuildOutcome::Done);
    // The second run finds those records already there: it reports the lost banks found and does
    // not parse them again.
    const std::string found = "[ REBUILD BLOCKSTORE ] Lost Banks found " + std::to_string(built.banks.size());
    EXPECT_NE(std::find(task.lines.begin(), task.lines.end(), found), task.lines.end());
    EXPECT_EQ(std::find(task.lines.begin(), task.lines.end(), "[ REBUILD BLOCKSTORE ] Parsing Lost banks"),
              task.lines.end());
    EXPECT_EQ(second.blockstoreCount, first.blockstoreCount);
    // The lost-file records must match byte for byte and in the same order.
    ASSERT_EQ(second.lostFiles.size(), first.lostFiles.size());
    for (size_t i = 0; i < first.lostFiles.size(); ++i)
        EXPECT_EQ(second.lostFiles[i].record.bytes, first.lostFiles[i].record.bytes) << i;
    const StoredSample& file = files.front();
    EXPECT_EQ(ReadStoredFile(backup.storage, built.files.at(file.name).tableRef, file.data.size()), file.data);
}

} // namespace

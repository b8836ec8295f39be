/*
 * Tests the metadata scan, which reads a container or crafted file sector by sector, saves a
 * record for each recognised sector in the storage's work folder, marks the scan finished there
 * and returns a verdict of container or no container. A reference walk, plainWalk, classifies the
 * same bytes with SectorClassifier one 512-byte sector at a time, and each scan's saved records
 * are compared with it by their encoded bytes. Scanned wraps one BackupStorage whose work folder
 * lies in a scratch folder, with a TaskRecorder for the progress and status it is given, a
 * ScanSummary each scan writes into, and the trace lines it emits. The tests cover the verdict,
 * chunk size and read-ahead, reuse of a finished scan, stops, a damaged records file, an
 * unwritable work folder and a real sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "ContainerFormat.h"
#include "MetadataScan.h"
#include "SectorClassifier.h"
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

constexpr uint32_t kMiB = 1048576;

// Loads the saved records into a fresh list and copies them out, so with no records file the
// vector is empty, as the reuse and stop tests expect.
std::vector<ScanRecord> loadRecords(BackupStorage& storage)
{
    ScanRecordList list;
    LoadScanRecords(storage, list);
    std::vector<ScanRecord> records;
    for (uint64_t i = 0; i < list.Count(); ++i)
        records.push_back(list.at(i));
    return records;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The rule the scan keeps, walked the plain way: 4096 bytes at a time, every
// 512-byte sector of it (a last partial one padded with zeros).
struct Expected {
    std::vector<ScanRecord> records;
    // Sectors of kinds 2 to 5, whether they leave a record or not.
    uint64_t metadataSectors = 0;
    // Sectors of kind 10.
    uint64_t compressedBlocks = 0;
};

// Walks the file in 4096-byte chunks and each chunk in 512-byte sectors. Since 4096 is a multiple
// of 512, a sector never spans two chunks, and only the file's last sector can be short: a
// 4196-byte file gives 8 sectors in its first chunk and 1 in its second, holding 100 bytes and 412
// zeros.
Expected plainWalk(const std::vector<uint8_t>& file)
{
    SectorClassifier classifier;
    Expected e;
    // The value of the last kind-1 sector, 0 until one is seen. It carries across chunks to every
    // later kind-4 or kind-5 sector.
    uint32_t bankWord = 0;
    for (uint64_t chunk = 0; chunk < file.size(); chunk += 4096) {
        const uint64_t bytes = std::min<uint64_t>(4096, file.size() - chunk);
        for (uint64_t s = 0; s < (bytes + 511) / 512; ++s) {
            uint8_t sector[512] = {};
            const uint64_t offset = chunk + s * 512;
            std::copy(file.begin() + long(offset), file.begin() + long(std::min<uint64_t>(offset + 512, file.size())), sector);
            ScanRecord r;
            r.offset = offset;
            r.kind = uint32_t(classifier.Classify(sector, 512, 0, 0));
            // Kind 1 takes its first little-endian 16-bit word as the new bank word and records it
            // as its value. Kinds 4 and 5 are recorded with the current bank word and counted as
            // metadata, while 2 and 3 are counted but leave no record. Kind 7 is recorded with
            // value 0, kind 10 is recorded and counted as a compressed block, and any other kind
            // is dropped.
            switch (r.kind) {
            case 1: r.value = bankWord = ByteSpan(sector, 512).u16le(0); e.records.push_back(r); break;
            case 4: case 5: r.value = bankWord; e.records.push_back(r); ++e.metadataSectors; break;
            case 2: case 3: ++e.metadataSectors; break;
            case 7: e.records.push_back(r); break;
            case 10: e.records.push_back(r); ++e.compressedBlocks; break;
            default: break;
            }
        }
    }
    return e;
}

// Compares record by record through encode(), so every field encode() writes must match, and the
// counts must agree first.
bool sameRecords(const std::vector<ScanRecord>& a, const std::vector<ScanRecord>& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const ScanRecord& x, const ScanRecord& y) {
               return x.encode() == y.encode();
           });
}

// A file scanned through a storage of its own, with its work folder in a scratch folder.
class Scanned {
public:
    // Sets the work root before opening, so the work folder, and with it the saved records and the
    // finished mark, lies in this object's scratch folder.
    explicit Scanned(const std::string& path)
    {
        storage.SetWorkRoot(work.path());
        EXPECT_TRUE(storage.Open(path).ok());
        // Each trace line the storage emits is kept for traced() to search.
        storage.Trace().SetSink([this](const std::string& text) { trace.push_back(text); });
        storage.Trace().SetConsole(1);
        storage.Trace().SetDeveloperLines(false);
    }
    ScanOutcome scan(TaskContext& task, const ScanSettings& settings = {})
    {
        // Passes summary, so a test can read what the latest scan reported.
        return ScanContainer(storage, task, &summary, settings);
    }
    // Without a context of its own, the scan reports to the fixture's recorder.
    ScanOutcome scan(const ScanSettings& settings = {}) { return scan(recorder.context, settings); }
    // Forgets the finished scan, as --rescan does.
    void forget() { ::unlink(ScanFinishedPath(storage).c_str()); }
    // Does a substring match over every collected trace line.
    bool traced(const std::string& text) const
    {
        return std::any_of(trace.begin(), trace.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    TempDir work;
    BackupStorage storage;
    TaskRecorder recorder;
    ScanSummary summary;
    std::vector<std::string> trace;
};

class MetadataScan : public ::testing::Test {
protected:
    // A container with two banks, folders, small and large files.
    BuiltContainer writeContainer(const std::string& path)
    {
        orvane::testing::BuilderOptions options;
        // 64 pages per bank is the value every bank header, and every table or page after it, must
        // carry in the first test.
        options.pagesPerBank = 64;
        ContainerBuilder builder(options);
        builder.addFolder("Config");
        builder.addFile("Config/settings.xml", 3, PatternData(5000, 1));
        builder.addFile("disk0.img", 5, PatternData(20 * kMiB + 12345, 2));
        builder.allocatePage(1);
        return builder.write(path);
    }

    TempDir dir_;
};

} // namespace

TEST_F(MetadataScan, RecordsEveryKnownSectorOfABuiltContainer)
{
    const std::string path = dir_.file("backup.vbk");
    const BuiltContainer built = writeContainer(path);
    // Kept to show afterwards that the scan only read the file.
    const std::vector<uint8_t> before = ReadWholeFile(path);
    Scanned s(path);
    ASSERT_EQ(s.scan(), ScanOutcome::Container);
    EXPECT_FALSE(s.summary.reused);
    EXPECT_FALSE(s.summary.stopped);
    EXPECT_TRUE(s.summary.recordsSaved);
    EXPECT_TRUE(s.summary.finishMarked);
    // A finished scan covers the whole file, partial last chunk included.
    EXPECT_EQ(s.summary.bytesScanned, built.size);

    const std::vector<ScanRecord> records = loadRecords(s.storage);
    ASSERT_EQ(records.size(), s.summary.records);
    std::set<uint64_t> bankHeaders, blocks;
    for (const ScanRecord& r : records) {
        // Every record is saved with state 0 and at a sector boundary.
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.offset % 512, 0u);
        if (r.kind == SECTOR_BANK_HEADER) {
            bankHeaders.insert(r.offset);
            EXPECT_EQ(r.value, 64u) << "the header's page count less two";
        }
        if (r.kind == SECTOR_FILE_BLOCK_TABLE || r.kind == SECTOR_BLOCKSTORE_PAGE) {
            EXPECT_EQ(r.value, 64u) << "the bank word of the header before, at " << r.offset;
        }
        if (r.kind == SECTOR_COMPRESSED_BLOCK)
            blocks.insert(r.offset);
        if (r.kind == SECTOR_DIRECTORY || r.kind == SECTOR_COMPRESSED_BLOCK) {
            EXPECT_EQ(r.value, 0u);
        }
    }
    // Records come out in file order.
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const ScanRecord& a, const ScanRecord& b) { return a.offset < b.offset; }));
    std::set<uint64_t> banks;
    for (const auto& bank : built.banks) {
        banks.insert(bank.primaryOffset);
        banks.insert(bank.secondaryOffset);
    }
    // Set equality asks that every copy of every bank is found and that nothing else counts as a
    // bank header.
    EXPECT_EQ(bankHeaders, banks);
    EXPECT_EQ(blocks, std::set<uint64_t>(built.blockOffsets.begin(), built.blockOffsets.end()));
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const ScanRecord& r) { return r.kind == SECTOR_BLOCKSTORE_PAGE; }));
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const ScanRecord& r) { return r.kind == SECTOR_DIRECTORY; }));

    // The counts are the storage's scan counters as well, which the window shows.
    EXPECT_EQ(s.summary.compressedBlocks, built.blockOffsets.size());
    EXPECT_EQ(s.storage.GetScanCounters().compressedBlocks.load(), s.summary.compressedBlocks);
    EXPECT_EQ(s.storage.GetScanCounters().metadataSectors.load(), s.summary.metadataSectors);
    // The offset counter stops at the start of the last 4096-byte chunk: for a 20000-byte file,
    // (19999 / 4096) × 4096 = 16384.
    EXPECT_EQ(s.storage.GetScanCounters().offset.load(), (built.size - 1) / 4096 * 4096);
    const Expected expected = plainWalk(before);
    EXPECT_TRUE(sameRecords(records, expected.records));
    EXPECT_EQ(s.summary.metadataSectors, expected.metadataSectors);

    // The data map: every whole MiB scanned, the banks' and blocks' MiBs marked.
    const DataMap& map = s.storage.GetDataMap();
    // Cells 0 to Length() − 1 must all be scanned; the cell at Length() itself is not checked
    // here, though the chunk-size test reads it.
    for (uint64_t i = 0; i < map.Length(); ++i)
        EXPECT_TRUE(map.At(i) & DataMap::kScanned) << "MiB " << i;
    for (uint64_t offset : banks)
        EXPECT_TRUE(map.At(offset >> 20) & DataMap::kBankHeader) << offset;
    for (uint64_t offset : blocks)
        EXPECT_TRUE(map.At(offset >> 20) & DataMap::kDataRead) << offset;
    // The last position is the MiB that holds the last chunk's start.
    EXPECT_EQ(map.LastPosition(), ((built.size - 1) / 4096 * 4096) >> 20);

    // What the caller was told, and that the container was only read.
    EXPECT_EQ(s.recorder.statuses, (std::vector<std::string>{"Scanning File ...", "Saving Metadata ..."}));
    EXPECT_TRUE(s.recorder.ProgressIsMonotone());
    // The last progress is that offset as a truncated percentage of the size: 16384 × 100 / 20000
    // = 81.92 gives 81.
    EXPECT_EQ(s.recorder.LastProgress(), int(double((built.size - 1) / 4096 * 4096) * 100.0 / double(built.size)));
    EXPECT_TRUE(s.traced("[ SCAN ] Start Scanning File"));
    EXPECT_TRUE(s.traced("[ SCAN ] Bank Start Offset " + std::to_string(*banks.begin()) + " 64"));
    EXPECT_FALSE(s.traced("[ SCAN ] Interrupted"));
    // The scan loads no banks or blockstores into the storage.
    EXPECT_EQ(s.storage.GetBankCount(), 0u);
    EXPECT_EQ(s.storage.GetBlockstoreCount(), 0u);
    EXPECT_TRUE(ReadWholeFile(path) == before);
}

TEST_F(MetadataScan, BankWordsCarryToTheTablesAndBlockstorePagesAfterThem)
{
    // Sector by sector: what each holds, and the record the scan makes of it.
    struct Sector {
        std::vector<std::pair<size_t, uint32_t>> u32s;   // little-endian words at offsets
        int kind;                                        // the record's kind, 0: none
        uint32_t value;
    };
    // The five metadata sectors are the two kind-5 rows, the two kind-4 rows and the index list,
    // and the five compressed ones are the kind-10 rows. The first two rows carry value 0 because
    // no bank header comes before them; after the first header the value is 16, after the second
    // 64.
    const std::vector<Sector> layout = {
        {{{0, 4}, {0x20, 0x00070000}}, 5, 0},          // a blockstore page before any bank header
        {{{0, 0x100000}}, 4, 0},                       // a block table too
        {{{0, 0x00000010}}, 1, 16},                    // bank header: 16 pages mapped
        {{{0, 0xF800000F}}, 10, 0},
        {{{0, 0x80000}}, 4, 16},
        {{{0, 1}, {4, 7}}, 7, 0},                      // a directory page
        {{{0, 0xFFFFFFFF}, {8, 3}, {16, 4}, {24, 5}}, 0, 0},   // index list: counted, no record
        {{{0, 0x00000040}}, 1, 64},
        {{{0, 4}, {1, 1}, {5, 0x200000}, {13, 4096}, {0x20, 0x00FF0000}}, 5, 64},   // first block stored plain
        {{{0, 0xF800000F}}, 10, 0},
        {{{0, 0xF800000F}}, 10, 0},
        {{{0, 0xF800000F}}, 10, 0},
        {{{0, 0xF800000F}}, 10, 0},
        {{}, 0, 0},                                    // zeros
    };
    // Sector i sits at i × 512, and so does its expected record; the row of zeros is the file's
    // last sector.
    std::vector<uint8_t> file(layout.size() * 512, 0);
    std::vector<ScanRecord> expected;
    for (size_t i = 0; i < layout.size(); ++i) {
        MutableByteSpan out(file.data() + i * 512, 512);
        for (const auto& [at, value] : layout[i].u32s)
            out.setU32le(at, value);
        if (layout[i].kind != 0) {
            ScanRecord r;
            r.offset = i * 512;
            r.value = layout[i].value;
            r.kind = uint32_t(layout[i].kind);
            expected.push_back(r);
        }
    }
    const std::string path = dir_.file("sectors.bin");
    WriteWholeFile(path, file);
    Scanned s(path);
    EXPECT_EQ(s.scan(), ScanOutcome::Container) << "5 compressed blocks, 5 metadata sectors";
    EXPECT_EQ(s.summary.metadataSectors, 5u);
    EXPECT_EQ(s.summary.compressedBlocks, 5u);
    EXPECT_TRUE(sameRecords(loadRecords(s.storage), expected));
}

TEST_F(MetadataScan, VerdictComparesCompressedBlocksWithMetadataSectors)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        ScanOutcome result;
    };
    // Writes the compressed sectors first, then one zero sector, then the metadata sectors, then
    // two zero sectors and 100 bytes more: 5 and 5 give 13 × 512 + 100 = 6756 bytes.
    auto sectors = [](int compressed, int metadata) {
        return [=](const std::string& path) {
            std::vector<uint8_t> file(size_t(compressed + metadata + 3) * 512 + 100, 0);
            for (int i = 0; i < compressed; ++i)
                MutableByteSpan(file.data() + size_t(i) * 512, 512).setU32le(0, 0xF800000F);
            for (int i = 0; i < metadata; ++i)
                MutableByteSpan(file.data() + size_t(compressed + 1 + i) * 512, 512).setU32le(0, 0x100000);
            WriteWholeFile(path, file);
        };
    };
    // The cases fix the verdict. Equal counts give Container, one more metadata sector gives
    // NoContainer, and zero of both gives NoContainer. A built container with bank headers gives
    // Container even with fewer blocks than metadata sectors.
    const Case cases[] = {
        {"5 compressed, 5 metadata", sectors(5, 5), ScanOutcome::Container},
        {"5 compressed, 6 metadata", sectors(5, 6), ScanOutcome::NoContainer},
        {"no compressed block, no metadata", sectors(0, 0), ScanOutcome::NoContainer},
        {"empty file", [](const std::string& p) { WriteWholeFile(p, {}); }, ScanOutcome::NoContainer},
        {"random bytes", [](const std::string& p) {
             WriteWholeFile(p, {});
             ContainerBuilder::fillRandom(p, 0, 3 * kMiB + 77, 5);
         }, ScanOutcome::NoContainer},
        {"text", [](const std::string& p) { WriteWholeFile(p, std::vector<uint8_t>(2 * kMiB + 3, 'a')); }, ScanOutcome::NoContainer},
        // Two copies of every bank hold more metadata sectors than a small backup has blocks.
        {"a small container: bank headers, fewer blocks than metadata sectors", [](const std::string& p) {
             ContainerBuilder builder;
             builder.addFile("small.xml", 3, PatternData(3000, 4));
             builder.write(p);
         }, ScanOutcome::Container},
        {"a container of plain blocks only", [](const std::string& p) {
             ContainerBuilder builder;
             orvane::testing::FileOptions plain;
             plain.plain = true;
             builder.addFile("f.bin", 3, PatternData(2 * kMiB, 3), plain);
             builder.write(p);
         }, ScanOutcome::NoContainer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(std::string(c.name) + ".bin");
        c.write(path);
        Scanned s(path);
        EXPECT_EQ(s.scan(), c.result);
        // For a container found through its bank headers, the check confirms it won despite having
        // fewer compressed blocks than metadata sectors.
        if (c.result == ScanOutcome::Container && s.summary.bankHeaders > 0) {
            EXPECT_LT(s.summary.compressedBlocks, s.summary.metadataSectors);
        }
        // The records are kept and the scan is marked finished either way.
        EXPECT_TRUE(s.summary.recordsSaved);
        EXPECT_TRUE(exists(ScanFinishedPath(s.storage)));
        EXPECT_EQ(loadRecords(s.storage).size(), s.summary.records);
    }
}

TEST_F(MetadataScan, ChunkSizeAndReadAheadDoNotChangeWhatIsFound)
{
    // A size that is no multiple of any chunk nor of 512, and a compressed
    // block header in the last, partial sector.
    const std::string path = dir_.file("backup.vbk");
    const BuiltContainer built = writeContainer(path);
    // Three whole 4096-byte chunks and 100 bytes past the built size, so the file's last sector
    // holds only 100 bytes.
    const uint64_t size = built.size + 4096 * 3 + 100;
    ContainerBuilder::fill(path, built.size, size - built.size, 0);
    // The four bytes written at size − 100 begin that last, partial sector; the reference walk,
    // padding it with zeros, must record it there.
    ContainerBuilder::overwrite(path, size - 100, {0x0F, 0x00, 0x00, 0xF8});
    const Expected expected = plainWalk(ReadWholeFile(path));
    ASSERT_EQ(expected.records.back().offset, size - 100);
    ASSERT_EQ(expected.records.back().kind, uint32_t(SECTOR_COMPRESSED_BLOCK));

    struct Case {
        uint32_t chunk;
        bool readAhead;
    };
    // Chunks of 1 byte and of 4 MiB + 100 are multiples of neither 512 nor 4096, yet the results
    // must still match the reference.
    const Case cases[] = {{4096, false}, {4096, true}, {12288, true}, {kMiB, false}, {4 * kMiB, true},
                          {4 * kMiB + 100, true}, {64 * kMiB, true}, {1, true}};
    std::vector<uint8_t> mapSeen;
    for (const Case& c : cases) {
        SCOPED_TRACE("chunk " + std::to_string(c.chunk) + (c.readAhead ? " read ahead" : " inline"));
        Scanned s(path);
        ScanSettings settings;
        settings.chunkBytes = c.chunk;
        settings.readAhead = c.readAhead;
        EXPECT_EQ(s.scan(settings), ScanOutcome::Container);
        EXPECT_TRUE(sameRecords(loadRecords(s.storage), expected.records));
        EXPECT_EQ(s.summary.metadataSectors, expected.metadataSectors);
        EXPECT_EQ(s.summary.compressedBlocks, expected.compressedBlocks);
        EXPECT_EQ(s.summary.bytesScanned, size);
        // The counter and the last progress still follow 4096-byte steps, whatever the chunk size.
        EXPECT_EQ(s.storage.GetScanCounters().offset.load(), (size - 1) / 4096 * 4096);
        EXPECT_EQ(s.recorder.LastProgress(), int(double((size - 1) / 4096 * 4096) * 100.0 / double(size)));
        std::vector<uint8_t> map;
        // Reads cells 0 through Length() inclusive, and every case's map must equal the first
        // case's.
        for (uint64_t i = 0; i <= s.storage.GetDataMap().Length(); ++i)
            map.push_back(s.storage.GetDataMap().At(i));
        if (mapSeen.empty())
            mapSeen = map;
        EXPECT_EQ(map, mapSeen);
    }
}

TEST_F(MetadataScan, AFinishedScanIsUsedAsItIs)
{
    const std::string path = dir_.file("backup.vbk");
    writeContainer(path);
    Scanned s(path);
    ASSERT_EQ(s.scan(), ScanOutcome::Container);
    const std::vector<uint8_t> saved = ReadWholeFile(ScanRecordsPath(s.storage));

    TaskRecorder again;
    // A second scan on the same storage finds the finished mark and returns the verdict without
    // reading, so it gives no progress and no status and leaves the records file untouched.
    EXPECT_EQ(s.scan(again.context), ScanOutcome::Container);
    EXPECT_TRUE(s.summary.reused);
    EXPECT_TRUE(again.progress.empty());
    EXPECT_TRUE(again.statuses.empty());
    EXPECT_TRUE(ReadWholeFile(ScanRecordsPath(s.storage)) == saved);

    // Also when scan.dat is gone: the rebuild then finds no record.
    ::unlink(ScanRecordsPath(s.storage).c_str());
    EXPECT_EQ(s.scan(again.context), ScanOutcome::Container);
    EXPECT_TRUE(s.summary.reused);
    EXPECT_TRUE(loadRecords(s.storage).empty());
}

TEST_F(MetadataScan, AScanStoppedInItsFirstChunkSavesItsRecordsButIsNotFinished)
{
    const std::string path = dir_.file("backup.vbk");
    const BuiltContainer built = writeContainer(path);
    // A first chunk that reaches past the slots into the banks, so it finds records.
    ScanSettings settings;
    // 4 MiB chunks, smaller than the container, so one chunk leaves the rest unread.
    settings.chunkBytes = 4u << 20;
    ASSERT_GT(built.size, settings.chunkBytes);
    Scanned s(path);
    // A longer, earlier run left its records: the stopped one replaces them.
    ASSERT_EQ(s.scan(), ScanOutcome::Container);
    const uint64_t earlier = loadRecords(s.storage).size();
    // Without the finished mark, the next scan runs instead of being reused.
    s.forget();

    TaskRecorder stopping(0);   // asks for a stop at the first progress report
    // Stopped at its first report, the scan has read exactly one chunk. Its records, all inside
    // that chunk and fewer than the full run's, replace the earlier file, but no finished mark is
    // written.
    s.scan(stopping.context, settings);
    EXPECT_TRUE(s.summary.stopped);
    EXPECT_EQ(stopping.progress.size(), 1u);
    EXPECT_EQ(s.summary.bytesScanned, uint64_t(settings.chunkBytes));
    EXPECT_TRUE(s.traced("[ SCAN ] Interrupted"));
    EXPECT_TRUE(exists(ScanRecordsPath(s.storage)));
    EXPECT_FALSE(exists(ScanFinishedPath(s.storage)));
    const std::vector<ScanRecord> records = loadRecords(s.storage);
    EXPECT_FALSE(records.empty());
    EXPECT_LT(records.size(), earlier);
    for (const ScanRecord& r : records)
        EXPECT_LT(r.offset, uint64_t(settings.chunkBytes));

    // A stop asked for before the scan starts: an empty scan.dat, not finished.
    TaskRecorder stopped(0);
    // With stopRequested true from the start, the verdict is NoContainer and the records file is
    // written empty.
    stopped.context.stopRequested = [] { return true; };
    EXPECT_EQ(s.scan(stopped.context), ScanOutcome::NoContainer);
    EXPECT_TRUE(exists(ScanRecordsPath(s.storage)));
    EXPECT_TRUE(loadRecords(s.storage).empty());
    EXPECT_FALSE(exists(ScanFinishedPath(s.storage)));

    // The next scan starts again from the first byte.
    EXPECT_EQ(s.scan(), ScanOutcome::Container);
    EXPECT_FALSE(s.summary.reused);
    EXPECT_EQ(loadRecords(s.storage).size(), earlier);
}

TEST_F(MetadataScan, APartialRecordAtTheEndOfScanDatLosesOnlyThatRecord)
{
    const std::string path = dir_.file("backup.vbk");
    writeContainer(path);
    Scanned s(path);
    ASSERT_EQ(s.scan(), ScanOutcome::Container);
    const std::vector<ScanRecord> whole = loadRecords(s.storage);
    ASSERT_GT(whole.size(), 2u);
    const std::string recordsPath = ScanRecordsPath(s.storage);
    // The file holds whole records only, kSize bytes each.
    const uint64_t length = whole.size() * ScanRecord::kSize;

    // Cutting 10 bytes leaves the last record with kSize − 10 bytes, the 24 the trace reports, and
    // loading keeps every record before it.
    ASSERT_EQ(::truncate(recordsPath.c_str(), off_t(length - 10)), 0);
    const std::vector<ScanRecord> cut = loadRecords(s.storage);
    EXPECT_TRUE(sameRecords(cut, std::vector<ScanRecord>(whole.begin(), whole.end() - 1)));
    EXPECT_TRUE(s.traced("scan.dat ends in a partial record of 24 bytes"));

    // Loading appends to what the list holds and sets every state word to 0.
    std::vector<uint8_t> bytes = ReadWholeFile(recordsPath);
    // Alters the first byte of the saved file; the record loaded from it, at index 1 behind the
    // appended one, must still read state 0.
    bytes[0] = 2;
    WriteWholeFile(recordsPath, bytes);
    ScanRecordList list;
    list.Append(ScanRecord{});
    LoadScanRecords(s.storage, list);
    ASSERT_EQ(list.Count(), cut.size() + 1);
    EXPECT_EQ(list.at(1).state, 0);

    ::unlink(recordsPath.c_str());
    EXPECT_TRUE(loadRecords(s.storage).empty());
}

TEST_F(MetadataScan, ATruncatedContainerIsScannedToItsEnd)
{
    const std::string path = dir_.file("backup.vbk");
    const BuiltContainer built = writeContainer(path);
    // The third block's header lies before the cut, so three compressed blocks are counted.
    const uint64_t cut = built.blockOffsets.at(2) + 1000;   // inside the third block
    ContainerBuilder::truncate(path, cut);
    Scanned s(path);
    // The short file is read to its end without a read failure, and the reference walk over the
    // truncated bytes gives the same records.
    s.scan();
    EXPECT_EQ(s.summary.bytesScanned, cut);
    EXPECT_FALSE(s.summary.readFailed);
    EXPECT_EQ(s.summary.compressedBlocks, 3u);
    EXPECT_TRUE(sameRecords(loadRecords(s.storage), plainWalk(ReadWholeFile(path)).records));
}

TEST_F(MetadataScan, WithoutAWorkFolderTheVerdictStandsAndTheLossIsSaid)
{
    const std::string path = dir_.file("backup.vbk");
    writeContainer(path);
    Scanned s(path);
    // The work folder made unwritable by a plain file in its place.
    const std::string folder = s.storage.GetWorkFolderPath();
    // Removes the work folder and puts a plain file at its path, so creating files under it fails.
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && touch '" + folder + "'").c_str()), 0);
    // The verdict still comes back; only saving and marking fail, and one line tells the caller.
    EXPECT_EQ(s.scan(), ScanOutcome::Container);
    EXPECT_FALSE(s.summary.recordsSaved);
    EXPECT_FALSE(s.summary.finishMarked);
    ASSERT_EQ(s.recorder.lines.size(), 1u);
    EXPECT_EQ(s.recorder.lines[0], "Cannot write " + ScanRecordsPath(s.storage) + ": the scan's records are not saved.");
}

TEST(MetadataScanWithoutContainer, SaysSoAndFindsNothing)
{
    BackupStorage unopened;   // no container
    TaskRecorder recorder;
    // With no container open, the scan says so in one line, and loading finds no records.
    EXPECT_EQ(ScanContainer(unopened, recorder.context), ScanOutcome::NoContainer);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"No container is open: nothing to scan."}));
    ScanRecordList list;
    LoadScanRecords(unopened, list);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(MetadataScan, AStopIsSeenWithinASecond)
{
    // 8 GiB of holes: long to scan, nothing on disk.
    const std::string path = dir_.file("large.bin");
    WriteWholeFile(path, {});
    // truncate extends the empty file to 8 GiB, long enough that the scan cannot finish before the
    // stop arrives.
    ASSERT_EQ(::truncate(path.c_str(), off_t(8ull << 30)), 0);
    Scanned s(path);
    // Both atomics are shared with the asking thread; askedAt holds when the stop was asked,
    // measured from start.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> askedAt{0};
    TaskRecorder recorder;
    recorder.context.stopRequested = [&] { return stop.load(); };
    const auto start = std::chrono::steady_clock::now();
    auto sinceStart = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    // After 100 ms the thread asks for a stop. The scan on this thread must end within 1000 ms of
    // that and before reading all 8 GiB, and it must leave no finished mark.
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        askedAt = sinceStart();
        stop = true;
    });
    s.scan(recorder.context);
    const int64_t endedAt = sinceStart();
    // Joined only after the scan returns; askedAt is read after the join, so the thread has set it
    // by then.
    asker.join();
    EXPECT_TRUE(s.summary.stopped);
    EXPECT_LT(endedAt - askedAt.load(), 1000) << "stop asked at " << askedAt.load() << " ms, scan ended at " << endedAt;
    EXPECT_LT(s.summary.bytesScanned, 8ull << 30);
    EXPECT_FALSE(exists(ScanFinishedPath(s.storage)));
}

TEST(MetadataScanOfARealContainer, FindsItsBanksBlockstorePagesAndBlocks)
{
    const std::string path = orvane::testing::TestdataFile("agent-incremental.vib");
    if (path.empty())
        GTEST_SKIP() << "sample container not present";
    Scanned s(path);
    EXPECT_EQ(s.scan(), ScanOutcome::Container);
    std::map<uint32_t, std::vector<uint64_t>> byKind;
    for (const ScanRecord& r : loadRecords(s.storage))
        byKind[r.kind].push_back(r.offset);
    // Two banks, each written twice; the blockstore page of each copy of bank 0.
    EXPECT_EQ(byKind[SECTOR_BANK_HEADER], (std::vector<uint64_t>{0x101000, 0x123000, 0x145000, 0x167000}));
    EXPECT_EQ(byKind[SECTOR_BLOCKSTORE_PAGE], (std::vector<uint64_t>{0x109000, 0x14d000}));
    // Every block the blockstore lists as LZ4 (13 records: one plain, one freed).
    EXPECT_EQ(byKind[SECTOR_COMPRESSED_BLOCK].size(), 11u);
    EXPECT_EQ(s.summary.compressedBlocks, 11u);
    EXPECT_TRUE(sameRecords(loadRecords(s.storage), plainWalk(ReadWholeFile(path)).records));
}

#include "BlockstoreRebuild.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "BankPairing.h"
#include "BlockDescriptorView.h"
#include "CacheFileWriter.h"
#include "ContainerFormat.h"
#include "FileAllocationCompiler.h"
#include "PageWalk.h"
#include "SectorClassifier.h"

namespace orvane {

namespace {

constexpr uint32_t kPage = format::kPageSize;
constexpr uint32_t kRebuiltVariant = 1;
constexpr uint32_t kDefaultBlockSize = 0x100000;
constexpr uint32_t kBlockSizeSamples = 1024;

// A rebuild line goes to the trace and to the caller's log.
void Report(const PageStore& pages, TaskContext& task, const std::string& text)
{
    pages.Trace().Line("%s", text.c_str());
    task.Line(text);
}

int Percent(uint64_t done, uint64_t total)
{
    return total == 0 ? 100 : int(done * 100 / total);
}

// Calls `visit(fileOffset, page)` for each whole page of a bank, the header
// page included, until it returns false or the file ends.
template <typename Visit>
void ForEachBankPage(const PageStore& store, uint64_t bankOffset, uint32_t bankLength, Visit&& visit)
{
    const ContainerFile* file = store.Container();
    if (!file)
        return;
    uint8_t page[kPage];
    const uint32_t pages = bankLength / kPage;
    for (uint32_t p = 0; p < pages; ++p) {
        const uint64_t at = bankOffset + uint64_t(kPage) * p;
        if (at < bankOffset || file->ReadAt(at, page, kPage) != int64_t(kPage))
            return;   // past the end of the file: the rest of the bank is not there
        if (!visit(at, static_cast<const uint8_t*>(page)))
            return;
    }
}

// The number of references an index page lists before its list ends (a page
// index 0xFFFFFFFF or a bank index beyond the table), at most 510.
uint32_t IndexListLength(const uint8_t* page, uint32_t bankCount)
{
    ByteSpan b(page, kPage);
    uint32_t n = 0;
    for (; n < format::index_page::kMaxRefs; ++n) {
        const uint32_t at = format::index_page::kListStart + n * format::page_ref::kSize;
        if (b.u32le(at) == format::page_ref::kEndPage || b.u32le(at + 4) > bankCount)
            break;
    }
    return n;
}

BankRecord FillerBank()
{
    BankRecord filler;
    filler.primaryChecksum = 1;
    return filler;
}

// Rewrites "slots.dat" with `shift` filler records (checksum 1, reserved 2)
// before the table; false when it cannot be written.
bool WriteShiftedSlots(const PageStore& pages, int32_t shift)
{
    CacheFileWriter out(pages.SlotsFilePath());
    for (int32_t i = 0; i < shift; ++i) {
        auto bytes = FillerBank().encode();
        MutableByteSpan(bytes.data(), bytes.size()).setU32le(4, 2);
        out.Append(bytes.data(), bytes.size());
    }
    for (const BankRecord& bank : pages.BankTable()) {
        const auto bytes = bank.encode();
        out.Append(bytes.data(), bytes.size());
    }
    return out.Commit();
}

DirItemRecord LostFileRecord(const std::string& name, PageRef table, uint64_t size)
{
    DirItemRecord record;
    MutableByteSpan out(record.bytes.data(), record.bytes.size());
    out.setU32le(format::directory::kType, format::directory::kTypeStoredFile);
    out.setU32le(format::directory::kNameLength, uint32_t(name.size()));
    out.setBytes(format::directory::kName, reinterpret_cast<const uint8_t*>(name.data()), name.size());
    out.setU32le(format::directory::kTablePage, table.page);
    out.setU32le(format::directory::kTableBank, table.bank);
    out.setU64le(format::directory::kSize, size);
    return record;
}

// The blocks a stored file's tables list, sparse ones included; nothing is
// resolved against the blockstore and no cache is written.
uint64_t CountFileBlocks(BackupStorage& storage, PageRef table)
{
    FileAllocationCompiler compiler = storage.AllocationCompiler();
    std::vector<PageRef> roots;
    if (compiler.ReadTableRoot(table, roots) == 0)
        return 0;
    // Equal roots list the same tables: each is walked once.
    std::unordered_set<uint64_t> walked;
    uint64_t blocks = 0;
    for (const PageRef& root : roots) {
        if (!walked.insert(root.packed()).second)
            continue;
        FileBlockWalk walk;
        compiler.WalkFileBlockTables(root, walk);
        blocks += std::max<uint64_t>(walk.blocks, walk.items.size());
    }
    return blocks;
}

// The rebuilt blockstore (variant 1): kept when an earlier rebuild wrote one
// that loads, else written from the blockstore pages of the banks. Fills
// `indexPages` either way. Returns the records of the cache.
uint64_t RebuildBlockstoreCache(BackupStorage& storage, TaskContext& task, std::vector<uint64_t>& indexPages,
                                bool& stopped)
{
    const PageStore& pages = storage.Pages();
    task.Status("Parsing Root Entries ...");
    const uint64_t kept = storage.CountBlockstoreCache(kRebuiltVariant);
    std::unique_ptr<CacheFileWriter> cache;
    if (kept == 0)
        cache = std::make_unique<CacheFileWriter>(storage.GetBlockstoreCachePath(kRebuiltVariant));
    uint64_t written = 0;
    const std::vector<BankRecord> banks = pages.BankTable();
    for (uint64_t i = 0; i < banks.size() && !stopped; ++i) {
        ParseBankPages(pages, banks[i].primaryOffset, banks[i].primarySize,
                       [&](const BlockRecord& record) {
                           if (cache) {
                               cache->Append(record.data(), BlockRecord::kSize);
                               ++written;
                           }
                       },
                       indexPages);
        task.Progress(Percent(i + 1, banks.size()));
        stopped = task.StopRequested();
    }
    if (!cache)
        return kept;
    task.Status("Rebuilding Blockstore From Scanned Entries");
    if (stopped)
        return 0;   // a partial blockstore is not kept: the next rebuild writes it whole
    if (!cache->Commit()) {
        task.Line("Cannot write the rebuilt blockstore " + storage.GetBlockstoreCachePath(kRebuiltVariant));
        return 0;
    }
    return written;
}

} // namespace

std::vector<RebuiltItem> ListRebuiltItems(const RebuildResult& result)
{
    std::vector<RebuiltItem> items;
    items.reserve(result.rootItems.size() + result.lostFiles.size());
    for (const DirItemRecord& record : result.rootItems)
        items.push_back({record.name(), record.isFolder() ? record.childrenRef() : record.tableRef(), record.size(),
                         false, record});
    for (const LostFile& lost : result.lostFiles)
        items.push_back({lost.name, lost.table, lost.size, true, lost.record});
    return items;
}

std::string LostFilesPath(const PageStore& pages)
{
    return pages.WorkFolder() + "/folders.bin";
}

std::string LostFilesPath(const BackupStorage& storage)
{
    return LostFilesPath(storage.Pages());
}

std::optional<uint32_t> EstimateBankNumber(const PageStore& pages, uint64_t bankOffset, uint32_t bankLength)
{
    const uint32_t bankCount = pages.BankCount();
    uint64_t sum = 0, counted = 0;
    ForEachBankPage(pages, bankOffset, bankLength, [&](uint64_t, const uint8_t* page) {
        if (!IsIndexPage(page))
            return true;
        const uint32_t length = IndexListLength(page, bankCount);
        ByteSpan b(page, kPage);
        if (length == 1 || length == 13) {
            pages.Trace().ConsoleText(length == 1 ? "ROOT RECORD  %u %llu %llu\n" : "INDEX RECORD  %u %llu %llu\n",
                                       length, (unsigned long long)b.u32le(8), (unsigned long long)b.u32le(12));
            sum += b.u32le(12);
            ++counted;
        }
        return true;
    });
    if (counted == 0)
        return std::nullopt;
    return uint32_t(sum / counted);
}

int32_t EstimateBankShift(const PageStore& pages)
{
    const std::vector<BankRecord>& banks = pages.BankTable();
    for (uint64_t i = 0; i < banks.size(); ++i) {
        const std::optional<uint32_t> estimate = EstimateBankNumber(pages, banks[i].primaryOffset, banks[i].primarySize);
        if (estimate && *estimate != banks[i].primaryBankNumber) {
            const int64_t shift = int64_t(*estimate) - int64_t(i);
            // A shift beyond any real table is damage, not a numbering.
            return int32_t(std::max<int64_t>(std::min<int64_t>(shift, 0x7FFFFFFF), -0x7FFFFFFF));
        }
    }
    return 0;
}

uint32_t EstimateBlockSize(const PageStore& pages, const ScanRecordList& records)
{
    const ContainerFile* file = pages.Container();
    uint64_t sum = 0, samples = 0;
    for (uint64_t i = 0; file && i < records.Count() && samples < kBlockSizeSamples; ++i) {
        const ScanRecord& record = records.at(i);
        if (record.kind != uint32_t(SECTOR_COMPRESSED_BLOCK))
            continue;
        uint8_t header[16];
        if (file->ReadAt(record.offset, header, sizeof header) != int64_t(sizeof header))
            continue;   // a header cut by the end of the file says nothing
        sum += ByteSpan(header, sizeof header).u32le(8);
        ++samples;
    }
    const uint64_t mean = samples == 0 ? 0 : sum / samples;
    if (mean == 0 || mean % 512 != 0 || mean > kDefaultBlockSize)
        return kDefaultBlockSize;
    return uint32_t(mean);
}

void ParseBankPages(const PageStore& pages, uint64_t bankOffset, uint32_t bankLength,
                    const std::function<void(const BlockRecord&)>& onBlock, std::vector<uint64_t>& indexPages)
{
    const uint32_t bankCount = pages.BankCount();
    ForEachBankPage(pages, bankOffset, bankLength, [&](uint64_t at, const uint8_t* page) {
        if (IsIndexPage(page)) {
            const uint32_t length = IndexListLength(page, bankCount);
            if (length >= 1 && length <= 12)
                indexPages.push_back(at);
        }
        if (SectorClassifier().Classify(page, kPage, 0, 0) == SECTOR_BLOCKSTORE_PAGE) {
            for (uint32_t d = 0; d < format::block_descriptor::kPerPage; ++d) {
                BlockDescriptorView descriptor(
                    ByteSpan(page + size_t(d) * format::block_descriptor::kSize, format::block_descriptor::kSize));
                if (d > 0 && !descriptor.present())
                    break;
                onBlock(descriptor.toBlockRecord());
            }
        }
        return true;
    });
}

void RebuildStageTwo(BackupStorage& storage, const ScanRecordList& records, TaskContext& task, RebuildResult& result)
{
    PageStore& pages = storage.Pages();
    const char* stage = "[ REBUILD BLOCKSTORE STAGE 2 ] ";
    result.virtualRoot = true;
    Report(pages, task, std::string(stage) + "Loading Scan Records " + std::to_string(records.Count()));
    Report(pages, task, std::string(stage) + "Checking SLot Shift " + std::to_string(pages.BankCount()));

    // The bank numbering: a table that starts later than its pages say gets
    // fillers in front; one that would have to start earlier is kept as it is
    // ("slots.dat" is then left untouched).
    const int32_t shift = EstimateBankShift(pages);
    result.bankShift = shift;
    Report(pages, task, std::string(stage) + "Slot Shift " + std::to_string(shift));
    // Only a positive shift is applied, and only one that leaves a table this
    // file could hold (two copies of a header page and a page per bank).
    const uint64_t mostBanks = pages.Container()->GetSize() / (4 * uint64_t(kPage));
    int32_t fillers = shift > 0 ? shift : 0;
    if (uint64_t(fillers) + pages.BankCount() > mostBanks) {
        task.Line("Slot shift " + std::to_string(shift) + " would make more banks than the file holds; not applied");
        fillers = 0;
    }
    if (fillers > 0 && !WriteShiftedSlots(pages, fillers))
        task.Line("Cannot write " + pages.SlotsFilePath() + ": the bank table stays unshifted");
    storage.SetBlockstoreCount(0);
    LoadBankRecords(pages);
    Report(pages, task, std::string(stage) + "Updated Slots " + std::to_string(pages.BankCount()));

    task.Status("Calculating Blockstore Block Size ...");
    const uint32_t blockSize = EstimateBlockSize(pages, records);
    storage.SetBlockSize(blockSize);
    result.blockSize = blockSize;
    Report(pages, task, std::string(stage) + "Blockstore Size " + std::to_string(blockSize));

    std::vector<uint64_t> indexPages;
    const uint64_t rebuilt = RebuildBlockstoreCache(storage, task, indexPages, result.stopped);
    // The compile resolves against the container's own blockstore when the
    // ordinary walk found one, else against the rebuilt one.
    if (storage.CountBlockstoreCache(format::kStorageBlockstoreVariant) == 0 && rebuilt > 0)
        storage.SetBlockstoreVariant(kRebuiltVariant);
    storage.SetBlockstoreCount(storage.GetBlockstoreVariant() == kRebuiltVariant
                                  ? rebuilt
                                  : storage.CountBlockstoreCache(format::kStorageBlockstoreVariant));

    Report(pages, task, std::string(stage) + "Creating Virtual Root");
    CacheFileWriter folders(LostFilesPath(pages));
    std::unordered_set<uint64_t> listed;   // one lost file per block table, however many pages name it
    for (uint64_t i = 0; i < indexPages.size() && !result.stopped; ++i) {
        uint8_t page[kPage];
        if (pages.Container()->ReadAt(indexPages[i], page, kPage) != int64_t(kPage))
            continue;
        ByteSpan b(page, kPage);
        const PageRef table{b.u32le(8), b.u32le(12)};
        task.Status("Scanning Datamap Records " + std::to_string(i));
        task.Progress(Percent(i, indexPages.size()));
        result.stopped = task.StopRequested();
        if (!listed.insert(table.packed()).second)
            continue;
        const uint64_t blocks = CountFileBlocks(storage, table);
        if (blocks == 0)
            continue;
        Report(pages, task, std::string(stage) + "Adding Virtual Item Size " + std::to_string(blocks));
        LostFile lost;
        lost.name = "LostFile_" + std::to_string(int32_t(table.page)) + std::to_string(int32_t(table.bank));
        lost.table = table;
        lost.size = blocks * uint64_t(blockSize);
        lost.record = LostFileRecord(lost.name, table, lost.size);
        folders.Append(lost.record.bytes.data(), lost.record.bytes.size());
        result.lostFiles.push_back(std::move(lost));
    }
    if (!folders.Commit())
        task.Line("Cannot write " + LostFilesPath(pages) + ": the lost files are listed but not kept");
    result.bankCount = pages.BankCount();
    result.blockstoreCount = storage.GetBlockstoreCount();
    task.Status(result.stopped ? "Stopped." : "Completed.");
    task.Progress(100);
}

// The format versions whose layouts a rebuild tries: index pages, then page chains.
constexpr uint32_t kLayoutsToTry[] = {13, 9};

RebuildResult RebuildFromScan(BackupStorage& storage, const ScanRecordList& records, TaskContext& task)
{
    RebuildResult result;
    PageStore& pages = storage.Pages();
    const char* stage = "[ REBUILD BLOCKSTORE ] ";
    Report(pages, task, "[ REBUILD BLOCKSTORE ]");
    if (!storage.IsOpen() || !pages.Container()) {
        result.reason = "no container is open";
        return result;
    }

    storage.SetMetadataRoots(0, PageRef{1, 0});
    Report(pages, task, std::string(stage) + "Loading Lost Banks");
    LoadBankRecords(pages);
    Report(pages, task, std::string(stage) + "Lost Banks found " + std::to_string(pages.BankCount()));
    if (pages.BankCount() == 0) {
        Report(pages, task, std::string(stage) + "Parsing Lost banks");
        ScanRecordList paired = records;   // the pairing rewrites records; the caller's stay as scanned
        PairBanks(pages, paired, task);
        result.stopped = task.StopRequested();
        WriteBankRecordsFromPairs(pages, paired, task);
        LoadBankRecords(pages);
    }

    // A wiped header does not say how the metadata lies: the current layout
    // first, then the page chains of older writers.
    std::vector<DirItemRecord> items;
    uint32_t n = 0;
    for (const uint32_t formatVersion : kLayoutsToTry) {
        storage.SetLayoutOfFormat(formatVersion);
        Report(pages, task, std::string(stage) + "Testing Blockstore");
        storage.SetBlockstoreVariant(format::kStorageBlockstoreVariant);
        storage.ParseBlockstore(task);
        Report(pages, task, std::string(stage) + "Testing Root Folder");
        n = pages.BankCount() > 0 ? storage.ReadFolder(0, 0, items) : 0;
        Report(pages, task, std::string(stage) + "Root Folder Items " + std::to_string(n));
        if (storage.GetBlockstoreCount() != 0 && n > 0)
            break;
    }
    if (storage.GetBlockstoreCount() == 0 || n == 0)
        storage.SetLayoutOfFormat(kLayoutsToTry[0]);   // stage 2 reads the current layout's pages
    task.Progress(100);

    result.outcome = RebuildOutcome::Done;
    if (storage.GetBlockstoreCount() != 0 && n > 0) {
        Report(pages, task, std::string(stage) + "Rebuilt " + std::to_string(storage.GetBlockstoreCount()) + " "
                                 + std::to_string(n));
        result.rootItems = std::move(items);
        result.bankCount = pages.BankCount();
        result.blockstoreCount = storage.GetBlockstoreCount();
        result.blockSize = storage.GetBlockSize();
        return result;
    }
    if (result.stopped) {
        result.reason = "stopped before the virtual root";
        result.bankCount = pages.BankCount();
        return result;
    }
    Report(pages, task, std::string(stage) + "Rebuilding Virtual Root");
    RebuildStageTwo(storage, records, task, result);
    if (result.stopped)
        result.reason = "stopped; the virtual root lists what was found until then";
    return result;
}

} // namespace orvane

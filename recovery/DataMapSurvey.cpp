#include "DataMapSurvey.h"

#include <algorithm>
#include <sys/stat.h>

#include "BackupStorage.h"
#include "BlockstoreLeafSink.h"
#include "MetadataLayout.h"
#include "ContainerFormat.h"
#include "MetadataScan.h"
#include "SectorClassifier.h"

namespace orvane {

namespace {

// A block record whose allocated size runs past this is damaged: only the
// MiB it starts in is marked, so a table of such records costs no more than
// a table of whole ones.
constexpr uint64_t kMaxBlockSpan = 64ull << 20;

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Every MiB of [offset, offset + length) that lies in the file.
void markRange(DataMap& map, uint64_t containerSize, uint64_t offset, uint64_t length, uint8_t bit)
{
    if (offset >= containerSize)
        return;
    if (length == 0 || length > kMaxBlockSpan)
        length = 1;
    const uint64_t end = std::min(containerSize, offset + length);   // offset < size: no overflow with length <= 64 MiB
    for (uint64_t cell = offset >> 20; cell <= (end - 1) >> 20; ++cell)
        map.Mark(std::max(offset, cell << 20), bit);
}

// Marks each descriptor page the layout's walk lists. A container holds no
// more pages than its size allows: a walk that lists more goes round in
// circles and ends there.
class PageMarks : public BlockstoreLeafSink {
public:
    explicit PageMarks(PageStore& pages) : pages_(pages), bound_(pages.ContainerSize() / 4096 + 1) {}
    bool AddLeaf(PageRef ref) override
    {
        if (++listed_ > bound_)
            return false;
        if (ref.bank < pages_.BankCount()) {
            pages_.Map().Mark(pages_.PageOffset(ref.page, ref.bank), DataMap::kBlockstorePage);
            ++marked_;
        }
        return true;
    }
    uint64_t LeafCount() const override { return marked_; }

private:
    PageStore& pages_;
    uint64_t bound_;
    uint64_t listed_ = 0;
    uint64_t marked_ = 0;
};

} // namespace

uint64_t DataMapSurvey::MarkBlockstorePages(BackupStorage& storage)
{
    if (storage.MetadataEncrypted() || storage.GetBankCount() == 0)
        return 0;
    const std::unique_ptr<MetadataLayout> layout = MetadataLayout::ForFormat(storage.GetFormatVersion());
    PageMarks marks(storage.Pages());
    layout->WalkBlockstore(storage.Pages(), storage.GetBlockstoreRef(), marks);
    return marks.LeafCount();
}

uint64_t DataMapSurvey::MarkStoredBlocks(BackupStorage& storage)
{
    DataMap& map = storage.GetDataMap();
    const uint64_t size = storage.GetContainerSize();
    uint64_t marked = 0;
    storage.ForEachBlockstoreRecord(format::kStorageBlockstoreVariant, [&](const BlockRecord& record) {
        if (record.isFreed() || record.offset() >= size)
            return;
        markRange(map, size, record.offset(), record.allocatedSize(), DataMap::kDataRead);
        ++marked;
    });
    return marked;
}

bool DataMapSurvey::MarkFinishedScan(BackupStorage& storage)
{
    return MarkFinishedScan(storage.Pages());
}

bool DataMapSurvey::MarkFinishedScan(PageStore& pages)
{
    if (pages.WorkFolder().empty() || !exists(ScanFinishedPath(pages)))
        return false;
    ScanRecordList records;
    LoadScanRecords(pages, records);
    MarkScanRecords(pages, records);
    return true;
}

void DataMapSurvey::MarkScanRecords(PageStore& pages, const ScanRecordList& records)
{
    DataMap& map = pages.Map();
    const uint64_t size = pages.ContainerSize();
    // A finished scan passed over every MiB of the file.
    for (uint64_t cell = 0; size > 0 && cell <= (size - 1) >> 20; ++cell)
        map.Mark(cell << 20, DataMap::kScanned);
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const ScanRecord& record = records.at(i);
        if (record.kind == SECTOR_BANK_HEADER)
            map.Mark(record.offset, DataMap::kBankHeader);
        else if (record.kind == SECTOR_COMPRESSED_BLOCK)
            map.Mark(record.offset, DataMap::kDataRead);
    }
}

} // namespace orvane

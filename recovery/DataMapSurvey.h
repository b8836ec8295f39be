#pragma once
// Marks the data map from what the container and its work folder say, without
// reading any block: where the blockstore places its data blocks, and what a
// finished whole-file scan found. The window's map shows these marks as the
// engine sets them while it reads and scans; a picture of a container drawn
// without reading it all starts from here.
//
//   DataMapSurvey::MarkBlockstorePages(storage);  // the blockstore's pages: metadata
//   DataMapSurvey::MarkStoredBlocks(storage);     // every stored block's MiBs: data
//   DataMapSurvey::MarkFinishedScan(storage);     // scanned, bank headers, compressed blocks

#include <cstdint>

namespace orvane {

class BackupStorage;
class PageStore;
class ScanRecordList;

class DataMapSurvey {
public:
    // Marks the MiBs each blockstore block occupies (offset to offset +
    // allocated size) as data; freed entries and blocks that lie past the end
    // of the file are left out. The blocks marked.
    static uint64_t MarkStoredBlocks(BackupStorage& storage);
    // Marks the MiBs of the blockstore's descriptor pages, as the walk of an
    // opening without a blockstore cache marks them; an opening that found
    // the cache walked nothing. The pages marked.
    static uint64_t MarkBlockstorePages(BackupStorage& storage);
    // When the work folder holds a finished scan ("status.dat"), marks what
    // that scan marked as it read: every MiB scanned, the bank headers and the
    // compressed blocks of its records. False when there is no finished scan.
    static bool MarkFinishedScan(BackupStorage& storage);
    static bool MarkFinishedScan(PageStore& pages);
    // The marks of a scan's records over `pages`' map.
    static void MarkScanRecords(PageStore& pages, const ScanRecordList& records);
};

} // namespace orvane

#pragma once
// The whole-file scan of a damaged container: every 512-byte sector from the
// first byte to the end is classified, the sectors that start a known
// structure are recorded in "scan.dat" of the work folder, the data map shows
// what was seen, and two counts decide whether the file looks like a
// container at all. The rebuild starts from the records.
//
//   ScanSummary summary;
//   if (ScanContainer(storage, task, &summary) == ScanOutcome::NoContainer)
//       ... "File is inconsistent or is not a Veeam Backup File."
//   ScanRecordList records;
//   LoadScanRecords(storage, records);

#include <cstdint>
#include <string>

#include "ScanOutcome.h"
#include "ScanRecordList.h"
#include "TaskContext.h"

namespace orvane {

class BackupStorage;
class PageStore;
struct ScanCounters;

// What a scan did, for callers that say more than its verdict.
struct ScanSummary {
    bool reused = false;          // "status.dat" was there: the finished scan's records stand, nothing was read
    bool stopped = false;         // a stop request ended the scan before the end of the file
    bool readFailed = false;      // a read failed or came back short; the scan ended there
    bool recordsSaved = false;    // "scan.dat" holds this scan's records
    bool finishMarked = false;    // "status.dat" was written
    uint64_t bytesScanned = 0;
    uint64_t records = 0;
    uint64_t metadataSectors = 0;
    uint64_t compressedBlocks = 0;
    uint64_t bankHeaders = 0;
};

struct ScanSettings {
    // Small enough to stay in the processor's cache between the copy out of
    // the page cache and the classification: 4 MiB chunks scanned a cached
    // file at about 0.7 of cat's rate, 256 KiB ones at about 0.8 to 0.9.
    static constexpr uint32_t kDefaultChunk = 256u << 10;
    // Bytes per read: a multiple of 4096 (rounded down, at least 4096, at most 64 MiB).
    uint32_t chunkBytes = kDefaultChunk;
    // Read and classify chunks on a thread of its own as well as on the
    // caller's, ahead of the caller; false: each chunk is read and classified
    // on the caller's thread when it is needed.
    bool readAhead = true;
};

// Container (the scan ran or a finished one stands; the file looks like a
// container) or NoContainer (no container structure: no compressed block, or
// no bank header and fewer compressed blocks than metadata sectors). A stop is
// seen through `task` once per chunk.
// The scan of `pages`' file, which forgets its bank table; `counters` show how far it came.
ScanOutcome ScanContainer(PageStore& pages, ScanCounters& counters, TaskContext& task,
                          ScanSummary* summary = nullptr, const ScanSettings& settings = {});
// The same over the open container, which first forgets its banks, blockstore count and encryption.
ScanOutcome ScanContainer(BackupStorage& storage, TaskContext& task, ScanSummary* summary = nullptr,
                          const ScanSettings& settings = {});

// The scan's verdict: data blocks, and either the metadata banks' headers or
// at least as many data blocks as metadata sectors.
bool LooksLikeContainer(uint64_t compressedBlocks, uint64_t metadataSectors, uint64_t bankHeaders);
// The verdict of a finished scan judged again from its records: index
// sectors leave no record, so the recorded tables and pages stand for the
// metadata sectors (the least there were).
bool RecordsLookLikeContainer(const ScanRecordList& records);

// Appends every whole record of "scan.dat" to `list`, each with state 0; a
// missing file leaves the list as it was, and a partial record at the end (a
// scan.dat cut short) is left out.
void LoadScanRecords(const PageStore& pages, ScanRecordList& list);
void LoadScanRecords(BackupStorage& storage, ScanRecordList& list);

// The work folder's files of the scan.
std::string ScanRecordsPath(const PageStore& pages);   // ".../scan.dat"
std::string ScanFinishedPath(const PageStore& pages);  // ".../status.dat"
std::string ScanRecordsPath(const BackupStorage& storage);
std::string ScanFinishedPath(const BackupStorage& storage);

} // namespace orvane

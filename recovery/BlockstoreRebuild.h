#pragma once
// The rebuild of a damaged container after the whole-file scan.
//
// Stage 1 pairs the banks the scan found (BankPairing.h), installs them as
// the bank table and lets the ordinary readers try: the blockstore chain from
// page 1 of bank 0 and the root folder at page 0 of bank 0. When they do not
// find both, stage 2 works from the pages of the banks directly: it corrects
// the numbering of the bank table from what the index pages say about their
// own bank, estimates the block size from the compressed blocks' headers,
// collects the blockstore pages into the rebuilt blockstore cache (variant 1)
// and makes a virtual root of lost files, one per index page whose block
// tables list blocks, kept in "folders.bin" of the work folder.
//
// The container is only read. Every count and length taken from it is bounded
// by the file: banks are read a page (or a MiB) at a time, never whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BlockRecord.h"
#include "PageStore.h"
#include "PageRef.h"
#include "ScanRecordList.h"
#include "TaskContext.h"
#include "DirItemRecord.h"

namespace orvane {

// What the rebuild comes to. The values are the codes the command line's
// JSON has always shown.
enum class RebuildOutcome : int {
    Done = 2,            // the tree shows the root folder or the virtual root
    NoContainer = -12,   // nothing to rebuild from
};

// One lost file of the virtual root: a stored file's block tables found
// without the folder that named it.
struct LostFile {
    std::string name;        // "LostFile_<page><bank>"
    PageRef table;           // its block table PageRef
    uint64_t size = 0;       // blocks x block size
    DirItemRecord record;   // as written to "folders.bin"
};

struct RebuildResult {
    RebuildOutcome outcome = RebuildOutcome::NoContainer;
    std::string reason;                  // a short why, for error lines
    bool stopped = false;                // a stop request ended it early
    bool virtualRoot = false;            // stage 2 ran: lostFiles is what the tree shows
    uint32_t bankCount = 0;
    uint64_t blockstoreCount = 0;
    int32_t bankShift = 0;               // stage 2's estimate (a negative one changes nothing)
    uint32_t blockSize = 0;
    std::vector<DirItemRecord> rootItems;   // stage 1 found a root folder
    std::vector<LostFile> lostFiles;
};

// One item of what a rebuild shows, the same for the root folder's items and
// for lost files, for the folder tree and the command line.
struct RebuiltItem {
    std::string name;
    PageRef ref;             // a folder's children, a stored file's block table
    uint64_t size = 0;
    bool lost = false;       // a lost file of the virtual root
    DirItemRecord record;
};
std::vector<RebuiltItem> ListRebuiltItems(const RebuildResult& result);

// The whole rebuild after the scan, from the records it found in offset order.
RebuildResult RebuildFromScan(BackupStorage& storage, const ScanRecordList& records, TaskContext& task);

// ---- Stage 2 and its pieces.

// Writes the rebuilt blockstore and the virtual root; fills the stage-2 fields of `result`.
void RebuildStageTwo(BackupStorage& storage, const ScanRecordList& records, TaskContext& task, RebuildResult& result);

// The bank index the bank's own index pages claim (their u32 at +12), averaged
// over the pages whose reference list ends after 1 or 13 references; nothing
// when no page counts.
std::optional<uint32_t> EstimateBankNumber(const PageStore& pages, uint64_t bankOffset, uint32_t bankLength);

// How far the table positions lag behind the bank numbers the pages claim:
// the first bank whose estimate differs from its number gives estimate - position.
int32_t EstimateBankShift(const PageStore& pages);

// The mean of the unpacked sizes in the headers of up to 1024 compressed
// blocks; 1048576 when there is none, or when the mean is 0, not a multiple of
// 512, or above 1 MiB (a damaged file gives no better answer).
uint32_t EstimateBlockSize(const PageStore& pages, const ScanRecordList& records);

// Every whole page of a bank: a blockstore page gives its present
// descriptors as block records (`onBlock`), an index page listing 1 to 12
// references its file offset (`indexPages`).
void ParseBankPages(const PageStore& pages, uint64_t bankOffset, uint32_t bankLength,
                    const std::function<void(const BlockRecord&)>& onBlock, std::vector<uint64_t>& indexPages);

// The file name of the virtual root in the work folder.
std::string LostFilesPath(const PageStore& pages);
std::string LostFilesPath(const BackupStorage& storage);

} // namespace orvane

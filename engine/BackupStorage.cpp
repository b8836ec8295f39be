/*
 * Holds one opened container and the parts read from it: the container file, a page store, a model
 * of header and slots, and the blockstore. Open attaches the file and prepares a per-container
 * work folder for caches. Parse then reads the header, slots, banks and blockstore in that order.
 * The allocation calls build or load a stored file's block records. The count of blocks past the
 * end is cached behind the kNotCounted sentinel, and Open and Close reset it.
 */
#include "BackupStorage.h"

#include <algorithm>

#include "FileAllocationCompiler.h"
#include "FileBlocks.h"
#include "WorkFolder.h"

namespace orvane {

BackupStorage::BackupStorage() = default;

ReadResult BackupStorage::Open(const std::string& path)
{
    // If the container fails to open, its result is returned and none of the state below is
    // touched.
    if (ReadResult opened = container_.Open(path); !opened.ok())
        return opened;
    containerPath_ = path;
    containerSize_ = container_.GetSize();
    // Counts and damaged-block records from an earlier container are cleared before anything is
    // read from this one.
    blocksPastEnd_ = kNotCounted;
    headerAccepted_ = false;
    damagedBlocks_.Clear();

    WorkFolder folder(workRoot_, WorkFolder::NameFor(path));
    workFolderName_ = folder.name();
    // A folder that cannot be made is not fatal: every cache is then rebuilt on use.
    workFolderUsable_ = folder.Create();
    // The folder is bound to the container's identity only when the folder was created and the
    // identity could be obtained.
    if (workFolderUsable_) {
        ContainerIdentity identity;
        if (ContainerIdentity::Of(path, identity))
            folder.BindTo(identity);
    }
    // The page store receives the folder path even when the folder could not be created.
    pages_.SetWorkFolder(folder.path());
    pages_.Attach(&container_);
    opened_ = 1;
    return ReadResult::Ok();
}

ParseOutcome BackupStorage::Parse(TaskContext& task)
{
    // A header that fails to parse is recorded but does not stop the parse. Only a bad primary
    // slot, or ending up with no banks, returns BadSnapshot.
    headerAccepted_ = model_.ReadHeader() == ParseOutcome::Parsed;
    if (model_.CheckPrimarySlot() == ParseOutcome::BadSnapshot)
        return ParseOutcome::BadSnapshot;
    model_.ParseSlots(task);
    if (pages_.BankCount() == 0)
        return ParseOutcome::BadSnapshot;
    // The banks of a backup whose slot names a crypto store are encrypted:
    // their pages would be walked as noise.
    if (model_.MetadataEncrypted())
        return ParseOutcome::Parsed;
    blockstore_.Parse(task);
    RecountBlocksPastEnd();
    if (!model_.PlausibleHeaderBlockSize())
        model_.TakeBlockSizeFromBlocks(largestSourceSize_);
    return ParseOutcome::Parsed;
}

void BackupStorage::Close()
{
    // Resetting to kNotCounted makes the next CountBlocksPastEnd recount instead of returning a
    // stale value.
    blocksPastEnd_ = kNotCounted;
    damagedBlocks_.Clear();
    opened_ = 0;
    scanCounters_.offset = 0;
    blockstore_.Close();
    model_.ForgetEncryption();
    pages_.Close();
    container_.Close();
}

uint64_t BackupStorage::blockLimitFor(std::optional<uint64_t> fileSize) const
{
    const uint64_t blockSize = model_.BlockSize();
    if (!fileSize || blockSize == 0)
        return ~uint64_t(0);
    return BlocksSpanned(*fileSize, blockSize);
}

AllocationOutcome BackupStorage::CompileFileAllocation(uint32_t page, uint32_t bank, BlockRecordList* list,
                                                       TaskContext& task, std::optional<uint64_t> fileSize)
{
    // A null list is allowed. The records then go into a local list that is dropped on return, and
    // only the outcome is kept.
    BlockRecordList own;
    const AllocationOutcome compiled = compile(page, bank, list ? list : &own, task, fileSize);
    if (compiled == AllocationOutcome::RecordsAvailable)
        task.Status("Completed.");
    return compiled;
}

AllocationOutcome BackupStorage::LoadFileAllocation(uint32_t page, uint32_t bank, bool useCache, TaskContext& task,
                                                    BlockRecordList* out, std::optional<uint64_t> fileSize)
{
    task.Status("Loading Cache ...");
    BlockRecordList records;
    if (useCache)
        AllocationCompiler().LoadCache({page, bank}, records, task);
    // An empty cache is treated like a missing one and falls back to a compile.
    if (!useCache || records.Count() == 0) {
        // The compile's own list, not a reading of the cache it wrote: the
        // records stand also where no cache can be kept.
        records.Clear();
        compile(page, bank, &records, task, fileSize);
        // Every failure or stop is reported as InconsistentFile, whatever outcome the compile
        // itself returned, including NoTables.
        if (records.Count() == 0 || task.StopRequested())
            return AllocationOutcome::InconsistentFile;
    }
    if (out)
        *out = std::move(records);
    task.Status("Completed.");
    return AllocationOutcome::RecordsAvailable;
}

void BackupStorage::LoadFileAllocationCache(uint32_t page, uint32_t bank, BlockRecordList& list)
{
    // Loads without reporting status or progress. The list is left as the cache load fills it.
    AllocationCompiler().LoadCache({page, bank}, list, TaskContext::Silent());
}

AllocationOutcome BackupStorage::compile(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                                         std::optional<uint64_t> fileSize)
{
    FileAllocationCompiler compiler = AllocationCompiler();
    // The limit must be set before Compile so that the file's size caps how many blocks are
    // compiled.
    compiler.SetBlockLimit(blockLimitFor(fileSize));
    return compiler.Compile({page, bank}, list, task);
}

void BackupStorage::ForgetBanks()
{
    model_.ForgetEncryption();
    pages_.ForgetBanks();
    blockstore_.SetCount(0);
}

uint64_t BackupStorage::CountBlocksPastEnd()
{
    // The first call stores the keyed-record count in the model and the largest source size, and
    // later calls return the cached count. Open and Close reset it so the next call counts again.
    if (blocksPastEnd_ != kNotCounted)
        return blocksPastEnd_;
    const BlockstoreCounts counts = blockstore_.Counts();
    model_.SetKeyedRecords(counts.keyed);
    largestSourceSize_ = counts.largestSourceSize;
    blocksPastEnd_ = counts.pastEnd;
    return counts.pastEnd;
}

std::string BackupStorage::GetWorkFolder() const
{
    // Returns only the folder's name, not its full path.
    return workFolderName_;
}

} // namespace orvane

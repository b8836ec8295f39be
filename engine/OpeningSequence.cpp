/*
 * Runs the steps of opening a container and reports each through the optional callbacks of an
 * OpeningReport, collecting the same facts in an OpeningResult. RunOpeningSequence opens the file
 * and parses it, then reports the chosen slot and any header doubts. Only when the metadata is not
 * encrypted does it go on to report blockstore trouble, layout doubts and truncation, then list
 * the root folder. An open or parse failure returns early with a failure kind, a reason and a next
 * step. Each warning goes to the log line and to the warning callback, and is kept in the result.
 */
#include "OpeningSequence.h"

#include <vector>

namespace orvane {

namespace {

// Any report member may be empty; call skips an unset callback, so callers wire up only the ones
// they use.
template <typename F, typename... Args>
void call(const F& callback, Args&&... args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

// What the user must know about the blockstore before trusting what follows.
// The format versions whose layouts have been seen: 9 chains its metadata pages, 13 indexes them.
constexpr uint32_t kOldestKnownFormat = 9;
constexpr uint32_t kNewestKnownFormat = 13;

void reportBlockstoreTrouble(const BackupStorage& storage, const OpeningReport& report)
{
    // The two checks are independent, so both lines can appear.
    if (storage.BlockstoreWalkCapped())
        call(report.line, std::string("Blockstore: the metadata lists more pages than the file holds; "
                                      "the walk stopped there and the blockstore may be incomplete."));
    if (storage.BlockstoreCacheFailed())
        call(report.line, std::string("Caches are off: the blockstore cache cannot be written in the work folder "
                                      "(")
                 + storage.GetWorkFolderPath() + "); its records are kept in memory for this session.");
}

// A warning is a log line and one of the result's warnings.
void warn(OpeningResult& result, const OpeningReport& report, const std::string& text)
{
    result.warnings.push_back(text);
    call(report.line, "Warning: " + text);
    call(report.warning, text);
}

// What the container says of itself that its metadata does not bear out: a
// layout this program may not read, or damage. Said, never passed over.
void reportLayoutDoubts(const BackupStorage& storage, const OpeningReport& report, OpeningResult& result)
{
    const uint32_t version = storage.GetFormatVersion();
    // Example: version 10 is known and passes. Version 14 is warned about as read the way 13 is
    // laid out, and version 5 as read the way 9 is.
    const bool known = version == format::header::kOlderWriterFormat
        || (version >= kOldestKnownFormat && version <= kNewestKnownFormat);
    if (!known)
        warn(result, report,
             "format version " + std::to_string(version) + " is not one this program knows; its metadata is read as format "
                 + std::to_string(version < 12 ? kOldestKnownFormat : kNewestKnownFormat) + " lays it out.");
    const uint64_t said = storage.GetBlockstoreSlotCount();
    // A slot count of 0 is taken as not stated, so no comparison is made.
    if (said != 0 && said != storage.GetBlockstoreCount())
        warn(result, report,
             "the slot says the blockstore holds " + std::to_string(said) + " records, but "
                 + std::to_string(storage.GetBlockstoreCount()) + " were found.");
}

// Which metadata slot is read and why, when it is not simply the first,
// sound one; damage to either slot is a warning.
void reportSlotChoice(const BackupStorage& storage, const OpeningReport& report, OpeningResult& result)
{
    const SlotPair& slots = storage.GetSlots();
    // An empty choice text means the slot choice needs no comment.
    if (slots.Choice().empty())
        return;
    if (slots.ChoiceShowsDamage())
        warn(result, report, slots.Choice());
    else
        call(report.line, slots.Choice());
}

// A header block size that no writer uses: shown as read, and the blocks read
// with the size the blockstore bears out.
void reportHeaderDoubts(const BackupStorage& storage, const OpeningReport& report, OpeningResult& result)
{
    if (storage.PlausibleHeaderBlockSize())
        return;
    const std::string said = "the header's block size " + std::to_string(storage.GetHeaderBlockSize())
        + " is implausible (not a power of two from 64 KiB to 64 MiB); blocks are read as "
        + std::to_string(storage.GetBlockSize()) + " bytes";
    // Encrypted metadata gets the default-size wording without asking BlockSizeFromBlocks.
    if (storage.MetadataEncrypted())
        warn(result, report, said + ", the default.");
    else
        warn(result, report,
             said + (storage.BlockSizeFromBlocks() ? ", the largest block the blockstore holds."
                                                  : ", the default: the blockstore shows no plausible block size."));
}

// A file cut short: what its slot says it holds, and the blocks it lost.
void reportTruncation(BackupStorage& storage, const OpeningReport& report, OpeningResult& result)
{
    const uint64_t size = storage.GetContainerSize();
    const uint64_t said = storage.GetSlotContainerSize();
    // Only a file shorter than its slot says is warned about; a longer one passes.
    if (said > size)
        warn(result, report,
             "the file is " + std::to_string(size) + " bytes, but its metadata slot says " + std::to_string(said)
                 + ": the file is cut short.");
    // blocksPastEnd is set even when it is zero, so the result carries the count in every opened
    // case.
    result.blocksPastEnd = storage.CountBlocksPastEnd();
    if (result.blocksPastEnd > 0)
        warn(result, report,
             std::to_string(result.blocksPastEnd) + " of the " + std::to_string(storage.GetBlockstoreCount())
                 + " blockstore blocks start or end past the end of the file; they cannot be read and their "
                   "bytes are zeros in what is saved.");
}

void fail(OpeningResult& result, const OpeningReport& report, OpeningFailure failure, const std::string& why,
          const std::string& next)
{
    // The failure kind, reason and next step go to the result and to the failed callback alike.
    result.failure = failure;
    result.failureText = why;
    result.nextStep = next;
    call(report.failed, failure, why, next);
}

// Why a file the engine could not parse is not a usable container.
void classifyBadSnapshot(BackupStorage& storage, const OpeningReport& report, OpeningResult& result)
{
    const std::string scan = "\"Scan Veeam File\" reads the whole file for the backup's metadata and blocks";
    // Checked in order: an empty file first, then a missing header. Only a file whose header was
    // accepted is called one with damaged slots.
    if (storage.GetContainerSize() == 0)
        fail(result, report, OpeningFailure::Empty, "The file is empty.",
             "Nothing can be read from it: check that the copy of the backup is complete.");
    else if (!storage.HeaderAccepted())
        fail(result, report, OpeningFailure::NotAContainer,
             "This is not a Veeam backup file: it has no container header and no usable metadata slot.",
             "If it is a backup whose beginning is damaged, " + scan + ".");
    else
        fail(result, report, OpeningFailure::SlotsDamaged,
             "The container header is there, but its metadata slots are damaged.",
             scan + " and rebuilds its folder tree.");
}

} // namespace

OpeningResult RunOpeningSequence(BackupStorage& storage, const std::string& path, const OpeningReport& report,
                                 TaskContext& task)
{
    OpeningResult result;
    call(report.line, "Opening File " + path);
    result.opened = storage.Open(path);
    if (!result.opened.ok()) {
        // The open result's own text is quoted inside the reason shown to the user.
        fail(result, report, OpeningFailure::CannotOpen, "The file cannot be opened: " + result.opened.what + ".",
             "Check the path and that you may read the file.");
        // volumeError fires for both the open failure and the parse failure.
        call(report.volumeError);
        call(report.line, std::string("Volume Error"));
        return result;
    }
    call(report.line, "File Size: " + std::to_string(storage.GetContainerSize()));
    call(report.line, std::string("Opening Volume ..."));
    // Only BadSnapshot ends the sequence here; any other parse outcome goes on.
    if (storage.Parse(task) == ParseOutcome::BadSnapshot) {
        call(report.line, std::string("Volume Error Bad Snapshot Data"));
        classifyBadSnapshot(storage, report, result);
        call(report.volumeError);
        result.outcome = OpeningOutcome::BadSnapshot;
        return result;
    }
    call(report.line, "Stored Slots :" + std::to_string(storage.GetBankCount()));
    call(report.line, "BlockStore Items :" + std::to_string(storage.GetBlockstoreCount()));
    // Both flags are kept. A backup that is encrypted but whose metadata is readable still has its
    // root folder listed; only encrypted metadata skips the checks and the listing below.
    result.encrypted = storage.Encrypted();
    result.metadataEncrypted = storage.MetadataEncrypted();
    reportSlotChoice(storage, report, result);
    reportHeaderDoubts(storage, report, result);
    if (result.encrypted)
        call(report.line, std::string(kEncryptedBackupText));
    // These checks read the blockstore and slot metadata, so they are skipped when that metadata
    // is encrypted.
    if (!result.metadataEncrypted) {
        reportBlockstoreTrouble(storage, report);
        reportLayoutDoubts(storage, report, result);
        reportTruncation(storage, report, result);
    }
    call(report.line, std::string("Volume analysis completed."));
    // The table-ready signals fire before the root folder is read.
    call(report.slotsTableReady);
    call(report.storageTableReady);
    call(report.line, std::string("Opening Root Node ..."));
    if (result.metadataEncrypted) {
        call(report.line, std::string("Displayed 0 entries."));
        // Encrypted metadata still counts as Opened, with zero entries.
        result.outcome = OpeningOutcome::Opened;
        return result;
    }

    std::vector<DirItemRecord> entries;
    entries.reserve(BackupStorage::kFolderCapacity);
    // The return goes to entryCount and the item total to entriesFound, which the check below
    // relies on.
    result.entryCount = storage.ReadFolder(uint32_t(storage.GetRootPage()), storage.GetRootBank(), entries,
                                           BackupStorage::kFolderCapacity, &result.entriesFound,
                                           &result.rootOutcome);
    for (const DirItemRecord& entry : entries)
        call(report.rootItem, entry);
    call(report.line, "Displayed " + std::to_string(result.entryCount) + " entries.");
    const uint32_t expected = storage.GetRootItemCount();
    // Warns only when nothing at all was found: a partial listing is not flagged, and a slot that
    // states 0 items never warns.
    if (result.entriesFound == 0 && expected > 0) {
        result.rootUnreadable = true;
        warn(result, report,
             "the slot says the root folder holds " + std::to_string(expected) + " items, but none could be read (format version "
                 + std::to_string(storage.GetFormatVersion()) + ").");
    }
    // An unreadable root is a warning, not a failure: the outcome is Opened either way.
    result.outcome = OpeningOutcome::Opened;
    return result;
}

} // namespace orvane

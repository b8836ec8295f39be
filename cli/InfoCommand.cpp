/*
 * Opens one backup through a CliSession and reports its header, slots, bank and blockstore counts,
 * compression kinds and the container's own summary, either as one JSON object or as labelled text
 * lines. The JSON form puts the session's log inside the object, and still prints it with opened
 * false when opening fails. The text form prints the log first and stops there on failure. Both
 * forms get the summary through readSummary, which turns encrypted backups away before anything is
 * read.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "BackupSet.h"
#include "Commands.h"
#include "CompressionCounts.h"
#include "Formatting.h"

namespace orvane::cli {

namespace {

// Encrypted metadata is not walked: its counts are unknown, not zero.
const char* const kNotReadEncrypted = "not read (the metadata is encrypted)";

// With encrypted metadata the blockstore is not walked, so the text says the count is unknown
// rather than printing a number.
std::string blockstoreCountText(CliSession& session)
{
    const BackupStorage& storage = session.Storage();
    return storage.MetadataEncrypted() ? kNotReadEncrypted : std::to_string(storage.GetBlockstoreCount());
}

// Loads the block records of the storage's blockstore variant into a list and counts them by
// compression kind; used by both the JSON and the text forms.
CompressionCounts blockstoreCompression(CliSession& session)
{
    BlockRecordList records;
    session.Storage().LoadBlockstoreCache(format::kStorageBlockstoreVariant, &records);
    return CompressionCounts::Of(records);
}

// What the container's summary.xml says of it; false with why not.
bool readSummary(CliSession& session, BackupSummary& summary, std::string& why)
{
    // An encrypted container is refused here, with its reason, before BackupSet is asked to read
    // summary.xml.
    if (session.Storage().Encrypted()) {
        why = "not read (the backup is encrypted)";
        return false;
    }
    return BackupSet::ReadSummary(session.Storage(), summary, why);
}

nlohmann::json summaryJson(CliSession& session)
{
    BackupSummary s;
    std::string why;
    // A summary that cannot be read becomes read false plus the reason, so a reader of the JSON
    // can tell an unread summary from one with empty fields.
    if (!readSummary(session, s, why))
        return {{"read", false}, {"reason", why}};
    return {{"read", true},
            {"job", s.jobName},
            {"backupId", s.backupId},
            {"machine", s.machineName},
            {"machineId", s.objectId},
            {"operatingSystem", s.operatingSystem},
            {"pointNumber", s.pointNumber},
            {"pointType", s.PointTypeWord()},
            {"createdUtc", s.pointCreatedUtc},
            {"partialIncrement", s.partialIncrement},
            {"encryptionState", s.encryptionState},
            {"filePath", s.storageFilePath}};
}

void printSummary(CliSession& session)
{
    BackupSummary s;
    std::string why;
    if (!readSummary(session, s, why)) {
        std::cout << "Summary:               " << why << "\n";
        return;
    }
    // The operating system is shown in parentheses only when the summary names one. An encryption
    // state that is empty or "0" prints as none, and any other value as "state N". It is labelled
    // as the summary's own claim, not checked against the header.
    std::cout << "Job:                   " << s.jobName << "\n"
              << "Machine:               " << s.machineName
              << (s.operatingSystem.empty() ? std::string() : " (" + s.operatingSystem + ")") << "\n"
              << "Restore point:         " << s.pointNumber << ", " << s.PointTypeWord()
              << (s.partialIncrement ? " (partial)" : "") << "\n"
              << "Created (UTC):         " << s.pointCreatedUtc << "\n"
              << "Encryption:            " << (s.encryptionState.empty() || s.encryptionState == "0" ? "none" : "state " + s.encryptionState)
              << " (as the summary says)\n";
}

nlohmann::json infoJson(CliSession& session, bool opened)
{
    const BackupStorage& storage = session.Storage();
    nlohmann::json out;
    out["path"] = session.Path();
    out["log"] = session.Log();
    out["opened"] = opened;
    // A backup that did not open reports only its path, its log and opened false.
    if (!opened)
        return out;
    // Opened through the rebuild of a finished scan: the header and slot below are what the damaged file says.
    out["rebuilt"] = session.Rebuilt();
    out["virtualRoot"] = session.VirtualRoot();
    out["containerSize"] = session.Storage().GetContainerSize();
    out["header"] = {{"formatVersion", storage.GetFormatVersion()},
                     {"snapshotFormat", storage.GetSnapshotFormat()},
                     {"blockSize", storage.GetHeaderBlockSize()},
                     {"blockSizePlausible", storage.PlausibleHeaderBlockSize()},
                     {"clusterAlign", storage.GetClusterAlign()}};
    out["blockSizeUsed"] = storage.GetBlockSize();
    out["encrypted"] = storage.Encrypted();
    out["metadataEncrypted"] = storage.MetadataEncrypted();
    out["slotChoice"] = storage.GetSlots().Choice();
    // The checksum kind comes from the slot the pair marks as current, so it describes the same
    // slot whose checksum and size are reported. The root page is cast to 32 bits to form the
    // page:bank text.
    out["primarySlot"] = {{"checksum", storage.GetSlotChecksum()},
                          {"checksumMatches", storage.GetSlotChecksumResult() == ChecksumMatch::Matches},
                          {"checksumKind", ChecksumKindName(storage.GetSlots().slot(storage.GetSlots().current()).checksumKind)},
                          {"containerSize", storage.GetSlotContainerSize()},
                          {"bankCapacity", storage.GetBankCapacity()},
                          {"rootFolder", PageRefText({uint32_t(storage.GetRootPage()), storage.GetRootBank()})},
                          {"blockstore", PageRefText(storage.GetBlockstoreRef())}};
    out["slots"] = SlotsJson(storage.GetSlots());
    out["bankCount"] = storage.GetBankCount();
    out["blockstoreCount"] = storage.GetBlockstoreCount();
    nlohmann::json kinds = nlohmann::json::array();
    // One array element per compression kind, holding its number, its name and its block count.
    const CompressionCounts compression = blockstoreCompression(session);
    for (const auto& [kind, count] : compression.ByKind())
        kinds.push_back({{"kind", kind}, {"name", CompressionCounts::KindName(kind)}, {"blocks", count}});
    out["compression"] = kinds;
    out["blocksPastEnd"] = session.Storage().CountBlocksPastEnd();
    out["rootEntries"] = session.Result().entryCount;
    out["rootEntriesFound"] = session.Result().entriesFound;
    out["workFolder"] = storage.GetWorkFolderPath();
    out["summary"] = summaryJson(session);
    return out;
}

void printInfo(CliSession& session)
{
    const BackupStorage& storage = session.Storage();
    // Only ChecksumMatch::Matches counts as a match; every other result prints as "does not
    // match".
    const bool slotOk = storage.GetSlotChecksumResult() == ChecksumMatch::Matches;
    const SlotInfo& used = storage.GetSlots().slot(storage.GetSlots().current());
    std::cout << "\n";
    // Encrypted backups get the shared banner plus one line telling whether the metadata is hidden
    // as well or only the blocks.
    if (storage.Encrypted())
        std::cout << kEncryptedBackupText << "\n"
                  << (storage.MetadataEncrypted() ? "Only the header, the slots and the bank table are stored in the clear.\n"
                                                 : "Its metadata is stored in the clear; its blocks are not.\n");
    if (session.Rebuilt())
        std::cout << "Metadata:              rebuilt from the finished scan"
                  << (session.VirtualRoot() ? " (no root folder: the root lists lost files)" : "") << "\n";
    std::cout
              << "Format version:        " << storage.GetFormatVersion() << "\n"
              << "Snapshot format:       " << storage.GetSnapshotFormat() << "\n"
              << "Block size:            " << storage.GetHeaderBlockSize()
              << (storage.PlausibleHeaderBlockSize() ? std::string()
                                                    : " (implausible; blocks are read as " + std::to_string(storage.GetBlockSize()) + ")")
              << "\n"
              << "Cluster align:         " << storage.GetClusterAlign() << "\n"
              << "Container size:        " << session.Storage().GetContainerSize() << " (slot says "
              << storage.GetSlotContainerSize() << ")\n"
              << "Primary slot checksum: " << Hex32(storage.GetSlotChecksum()) << " " << ChecksumKindName(used.checksumKind)
              << (slotOk ? " matches" : " does not match") << "\n"
              << SlotsLine(storage.GetSlots()) << "\n"
              << (storage.GetSlots().Choice().empty() ? std::string() : "Slot choice:           " + storage.GetSlots().Choice() + "\n")
              << "Bank count:            " << storage.GetBankCount() << "\n"
              << "Blockstore count:      " << blockstoreCountText(session) << "\n"
              << "Compression:           "
              << (storage.MetadataEncrypted() ? kNotReadEncrypted : blockstoreCompression(session).Text()) << "\n"
              << "Work folder:           " << storage.GetWorkFolderPath() << "\n";
    printSummary(session);
}

} // namespace

int RunInfo(const GlobalOptions& options, const std::string& backup)
{
    CliSession session(options);
    const bool opened = session.Open(backup);
    // In JSON mode nothing else is printed, and the exit status only follows whether the backup
    // opened.
    if (options.json) {
        std::cout << JsonText(infoJson(session, opened)) << std::endl;
        return opened ? kExitOk : kExitFailure;
    }
    for (const std::string& line : session.Log())
        std::cout << line << "\n";
    if (!opened)
        return kExitFailure;
    const OpeningResult& result = session.Result();
    // The session keeps fewer root entries than it found. For example, 120 found and 100 kept
    // prints "20 root entries not shown."
    if (result.entriesFound > uint64_t(result.entryCount))
        std::cout << (result.entriesFound - uint64_t(result.entryCount)) << " root entries not shown.\n";
    printInfo(session);
    // A container cut short: its last blocks cannot be read whole.
    if (const uint64_t past = session.Storage().CountBlocksPastEnd())
        std::cout << "Blocks past the end:   " << past << " (their stored bytes run past the end of the file)\n";
    return kExitOk;
}

} // namespace orvane::cli

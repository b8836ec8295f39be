// orvane-cli scan: the whole-file scan of a container whose metadata cannot be
// read, with its counts or the verdict that the file is no container.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <unistd.h>

#include "Commands.h"
#include "Formatting.h"
#include "Interrupt.h"
#include "BlockstoreRebuild.h"
#include "MetadataScan.h"
#include "SectorClassifier.h"
#include "TextTable.h"
#include "Progress.h"

namespace orvane::cli {

namespace {

const char* const kNotAContainer = "File is inconsistent or is not a Veeam Backup File.";

struct KindName {
    int32_t kind;
    const char* text;    // the text listing's
    const char* json;    // the JSON key
};
const KindName kKinds[] = {
    {SECTOR_BANK_HEADER, "Bank headers", "bankHeaders"},
    {SECTOR_FILE_BLOCK_TABLE, "Block table pages", "blockTablePages"},
    {SECTOR_BLOCKSTORE_PAGE, "Blockstore pages", "blockstorePages"},
    {SECTOR_DIRECTORY, "Directory pages", "directoryPages"},
    {SECTOR_COMPRESSED_BLOCK, "Compressed blocks", "compressedBlocks"},
};

struct Counts {
    std::map<int32_t, uint64_t> byKind;
    uint64_t records = 0;
    bool metadataKnown = true;    // a reused scan kept no count of the sectors it did not record
    uint64_t metadataSectors = 0;
    uint64_t compressedBlocks = 0;
    bool recordsLookLikeContainer = false;
};

// The counts of the records in scan.dat; the sector counts from the scan that
// just ran, or, for a finished scan that was reused, what its records say.
Counts countRecords(BackupStorage& storage, const ScanSummary& summary)
{
    ScanRecordList list;
    LoadScanRecords(storage, list);
    Counts counts;
    counts.records = list.Count();
    for (uint64_t i = 0; i < list.Count(); ++i)
        ++counts.byKind[int32_t(list.at(i).kind)];
    counts.recordsLookLikeContainer = RecordsLookLikeContainer(list);
    if (summary.reused) {
        counts.metadataKnown = false;
        counts.compressedBlocks = counts.byKind[SECTOR_COMPRESSED_BLOCK];
        // Index sectors leave no record: the recorded tables and pages are the least there were.
        counts.metadataSectors = counts.byKind[SECTOR_FILE_BLOCK_TABLE] + counts.byKind[SECTOR_BLOCKSTORE_PAGE];
    } else {
        counts.metadataSectors = summary.metadataSectors;
        counts.compressedBlocks = summary.compressedBlocks;
    }
    return counts;
}

std::string outcomeText(const ScanSummary& summary)
{
    if (summary.reused)
        return "previous scan reused (--rescan scans again)";
    if (summary.stopped)
        return "stopped; the next scan starts again from the first byte";
    if (summary.readFailed)
        return "ended by a read failure";
    return "finished";
}

nlohmann::json scanJson(CliSession& session, const ScanSummary& summary, const Counts& counts, bool consistent)
{
    nlohmann::json out;
    out["path"] = session.Path();
    out["metadataOpened"] = session.Result().outcome == OpeningOutcome::Opened;
    out["scan"] = summary.reused ? "reused" : summary.stopped ? "stopped" : summary.readFailed ? "readFailed" : "finished";
    out["containerSize"] = session.Storage().GetContainerSize();
    if (!summary.reused)
        out["bytesScanned"] = summary.bytesScanned;
    nlohmann::json records;
    records["total"] = counts.records;
    for (const KindName& k : kKinds) {
        const auto it = counts.byKind.find(k.kind);
        records[k.json] = it == counts.byKind.end() ? 0 : it->second;
    }
    out["records"] = records;
    out["metadataSectors"] = counts.metadataKnown ? nlohmann::json(counts.metadataSectors) : nlohmann::json();
    out["compressedBlocks"] = counts.compressedBlocks;
    out["recordsFile"] = ScanRecordsPath(session.Storage());
    // A stopped scan saw part of the file only: it gives no verdict.
    out["consistent"] = summary.stopped ? nlohmann::json() : nlohmann::json(consistent);
    if (!summary.stopped && !consistent)
        out["verdict"] = kNotAContainer;
    return out;
}

void printScan(CliSession& session, const ScanSummary& summary, const Counts& counts)
{
    const bool opened = session.Result().outcome == OpeningOutcome::Opened;
    std::cout << "Metadata:           " << (opened ? "readable" : "unusable (Volume Error Bad Snapshot Data)") << "\n"
              << "Scan:               " << outcomeText(summary) << "\n";
    if (!summary.reused)
        std::cout << "Bytes scanned:      " << summary.bytesScanned << " of " << session.Storage().GetContainerSize()
                  << "\n";
    std::cout << "Records:            " << counts.records << "\n";
    for (const KindName& k : kKinds) {
        const auto it = counts.byKind.find(k.kind);
        std::string label = std::string("  ") + k.text + ":";
        label.resize(22, ' ');
        std::cout << label << (it == counts.byKind.end() ? 0 : it->second) << "\n";
    }
    std::cout << "Metadata sectors:   "
              << (counts.metadataKnown ? std::to_string(counts.metadataSectors) : std::string("not counted by a reused scan"))
              << "\n"
              << "Compressed blocks:  " << counts.compressedBlocks << "\n"
              << "Records file:       " << ScanRecordsPath(session.Storage()) << "\n";
}

RebuildResult rebuild(BackupStorage& storage, const GlobalOptions& options)
{
    ScanRecordList records;
    LoadScanRecords(storage, records);
    ProgressLine progress("rebuild");
    TaskContext task = progress.Task(options.trace);
    task.stopRequested = [] { return InterruptStopsCommand::StopAsked(); };
    return RebuildFromScan(storage, records, task);
}

nlohmann::json rebuildJson(const RebuildResult& result)
{
    nlohmann::json out;
    out["code"] = int(result.outcome);
    out["banks"] = result.bankCount;
    out["blockstoreRecords"] = result.blockstoreCount;
    out["virtualRoot"] = result.virtualRoot;
    nlohmann::json items = nlohmann::json::array();
    for (const RebuiltItem& item : ListRebuiltItems(result))
        items.push_back({{"name", item.name},
                         {"nameHex", HexBytes(reinterpret_cast<const uint8_t*>(item.name.data()), item.name.size())},
                         {"reference", PageRefText(item.ref)},
                         {"size", item.record.isFolder() ? nlohmann::json() : nlohmann::json(item.size)},
                         {"childCount", item.record.isFolder() ? nlohmann::json(item.record.childCount()) : nlohmann::json()},
                         {"lost", item.lost}});
    out["items"] = items;
    return out;
}

void printRebuild(const RebuildResult& result)
{
    std::cout << "Rebuilt banks:      " << result.bankCount << "\n"
              << "Blockstore records: " << result.blockstoreCount << "\n"
              << (result.virtualRoot ? "Lost files (no root folder could be read):" : "Root folder:") << "\n";
    TextTable table({{"Size"}, {"Page Ref"}, {"Name", TextTable::Left}});
    for (const RebuiltItem& item : ListRebuiltItems(result))
        table.AddRow({item.lost ? std::to_string(item.size) : ItemSizeText(item.record), PageRefText(item.ref), item.name});
    table.Print(std::cout);
}

} // namespace

int RunScan(const GlobalOptions& options, const std::string& backup, bool rescan)
{
    // From the start: an interrupt that comes while the container opens still
    // reaches the scan, which stops at its first chunk. The records found so
    // far are saved and the scan is not marked finished.
    InterruptStopsCommand interrupts;
    CliSession session(options);
    if (!session.OpenFile(backup))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const std::string finished = ScanFinishedPath(storage);
    if (rescan && ::unlink(finished.c_str()) != 0 && errno != ENOENT) {
        PrintError(finished + ": cannot remove: " + std::strerror(errno));
        return kExitFailure;
    }

    ScanSummary summary;
    ScanOutcome result = ScanOutcome::NoContainer;
    {
        ProgressLine progress("scan");
        TaskContext task = progress.Task(options.trace);
        // What the scan could not save is said whatever the trace switch.
        task.line = [&progress](const std::string& text) {
            progress.Clear();
            PrintError("warning: " + text);
        };
        task.stopRequested = [] { return InterruptStopsCommand::StopAsked(); };
        result = ScanContainer(storage, task, &summary);
    }
    const Counts counts = countRecords(storage, summary);
    // A reused scan's verdict is judged again from its records.
    const bool consistent = summary.reused ? counts.recordsLookLikeContainer : result == ScanOutcome::Container;

    // The rebuild pairs the banks the records name and reads the blockstore
    // and the root folder (or the lost files) through them.
    std::optional<RebuildResult> rebuilt;
    if (!summary.stopped && consistent)
        rebuilt = rebuild(storage, options);

    if (options.json) {
        nlohmann::json out = scanJson(session, summary, counts, consistent);
        if (rebuilt)
            out["rebuild"] = rebuildJson(*rebuilt);
        std::cout << JsonText(out) << std::endl;
    } else {
        printScan(session, summary, counts);
        if (rebuilt)
            printRebuild(*rebuilt);
    }
    if (summary.stopped) {
        PrintError(backup + ": scan stopped at offset " + std::to_string(summary.bytesScanned)
                   + "; the records so far are saved");
        return kExitStopped;
    }
    if (!consistent) {
        PrintError(backup + ": " + kNotAContainer);
        return kExitFailure;
    }
    if (rebuilt->stopped) {
        PrintError(backup + ": the rebuild stopped: " + rebuilt->reason);
        return kExitStopped;
    }
    if (rebuilt->outcome != RebuildOutcome::Done) {
        PrintError(backup + ": the rebuild failed: " + rebuilt->reason);
        return kExitFailure;
    }
    if (ListRebuiltItems(*rebuilt).empty()) {
        PrintError(backup + ": the rebuild found neither a root folder nor a lost file");
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace orvane::cli

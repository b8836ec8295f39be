// alloc: a stored file's allocation records, compiled afresh from its block
// tables, one row per listed block, shown as the explorer's allocation table
// shows them (no location: offset 0 and no hash). An incremental disk lists
// only the blocks it holds; each row then shows the block's number in the disk.

#include <cstdio>
#include <vector>
#include <iostream>
#include <nlohmann/json.hpp>

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "Progress.h"

namespace orvane::cli {

namespace {

struct ShownRecord {
    uint64_t block = 0;           // the block's number in the file
    uint64_t offset = 0;          // 0 when the block has no location
    std::string hash;             // empty when the offset shown is 0
    bool hasIndex = false;        // false when the entry has no data
};

ShownRecord shown(uint64_t position, const BlockRecord& r)
{
    ShownRecord s;
    s.block = r.isNumbered() ? r.blockNumber() : position;
    s.offset = r.offset() == kNoData ? 0 : r.offset();
    if (s.offset != 0) {
        const auto hash = r.hash();
        s.hash = HexBytes(hash.data(), hash.size());
    }
    s.hasIndex = r.blockstoreIndex() != kNoData;
    return s;
}

nlohmann::json recordJson(uint64_t position, const BlockRecord& r)
{
    const ShownRecord s = shown(position, r);
    return {{"block", s.block},
            {"found", r.found() != 0},
            {"offset", s.offset},
            {"allocated", r.allocatedSize()},
            {"compressed", r.compressedSize()},
            {"sourceSize", r.sourceSize()},
            {"blockstoreIndex", s.hasIndex ? nlohmann::json(r.blockstoreIndex()) : nlohmann::json(nullptr)},
            {"hash", s.hash}};
}

// Blocks an increment does not hold, between `from` and `to` inclusive.
struct AbsentRun {
    uint64_t from, to;
};

// The runs of blocks a numbered (increment) list leaves out, up to the file's end.
std::vector<AbsentRun> absentRuns(const BlockRecordList& records, uint64_t fileBlocks)
{
    std::vector<AbsentRun> runs;
    if (records.Count() == 0 || !records.at(0).isNumbered())
        return runs;
    uint64_t next = 0;
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const uint64_t block = records.at(i).blockNumber();
        if (block > next)
            runs.push_back({next, block - 1});
        next = block + 1;
    }
    if (fileBlocks > next)
        runs.push_back({next, fileBlocks - 1});
    return runs;
}

void printAbsent(const AbsentRun& run)
{
    std::printf("%10s  absent: blocks %llu-%llu (%llu) are not in this backup\n", "", (unsigned long long)run.from,
                (unsigned long long)run.to, (unsigned long long)(run.to - run.from + 1));
}

// Streams the rows: a large disk holds hundreds of thousands of blocks.
void printRows(const BlockRecordList& records, uint64_t fileBlocks)
{
    char line[256];
    std::printf("%10s  %5s  %16s  %10s  %10s  %11s  %16s  %s\n", "Block", "Found", "Offset", "Allocated", "Compressed",
                "Source Size", "Blockstore Index", "Hash");
    const std::vector<AbsentRun> runs = absentRuns(records, fileBlocks);
    size_t nextRun = 0;
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const BlockRecord& r = records.at(i);
        const ShownRecord s = shown(i, r);
        for (; nextRun < runs.size() && runs[nextRun].from < s.block; ++nextRun)
            printAbsent(runs[nextRun]);
        const std::string index = s.hasIndex ? std::to_string(r.blockstoreIndex()) : "-";
        std::snprintf(line, sizeof line, "%10llu  %5u  %16llu  %10u  %10u  %11u  %16s  %s\n", (unsigned long long)s.block,
                      unsigned(r.found()), (unsigned long long)s.offset, r.allocatedSize(), r.compressedSize(),
                      r.sourceSize(), index.c_str(), s.hash.c_str());
        std::fputs(line, stdout);
    }
    for (; nextRun < runs.size(); ++nextRun)
        printAbsent(runs[nextRun]);
}

// Blocks that hold data the container cannot give back: their record is
// missing from the blockstore, or their stored bytes run past the end of a
// container cut short. Said on standard error; true when there are any.
bool unreadableBlocks(const std::string& backup, const std::string& path, const BlockRecordList& records,
                      uint64_t containerSize)
{
    uint64_t missing = 0, pastEnd = 0;
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const BlockRecord& r = records.at(i);
        const auto hash = r.hash();
        const bool hasData = r.blockstoreIndex() != kNoData && std::any_of(hash.begin(), hash.end(), [](uint8_t b) { return b != 0; });
        if (r.found() == 0)
            missing += hasData ? 1 : 0;
        else if (r.offset() > containerSize || r.compressedSize() > containerSize - r.offset())
            ++pastEnd;
    }
    const std::string shown = backup + ": " + BackupTree::ShownPath(path) + ": ";
    if (missing > 0)
        PrintError(shown + std::to_string(missing) + " blocks hold data whose blockstore record is missing; they read as zeros");
    if (pastEnd > 0)
        PrintError(shown + std::to_string(pastEnd) + " blocks are stored past the end of the container; they cannot be read whole");
    return missing + pastEnd > 0;
}

} // namespace

int RunAlloc(const GlobalOptions& options, const std::string& backup, const std::string& path)
{
    CliSession session(options);
    veeam_dir_item_record item;
    if (!session.OpenStoredFile(backup, path, item))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const PageRef table = item.tableRef();
    BlockRecordList records;
    // A fresh compile, never an older cache: the listing shows the tables as they are now.
    int result = 0;
    {
        ProgressLine progress("alloc");
        TaskContext task = progress.Task(options.trace);
        result = storage.CompileFileAllocation(table.page, table.bank, &records, task, item.size());
    }
    if (result != RESULT_RECORDS_AVAILABLE) {
        PrintError(backup + ": " + BackupTree::ShownPath(path) + " (block table " + PageRefText(table)
                   + "): " + AllocationFailureText(result));
        return kExitFailure;
    }
    const uint32_t blockSize = storage.GetBlockSize();
    const uint64_t fileBlocks = blockSize ? (item.size() + blockSize - 1) / blockSize : 0;
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (uint64_t i = 0; i < records.Count(); ++i)
            rows.push_back(recordJson(i, records.at(i)));
        nlohmann::json absent = nlohmann::json::array();
        for (const AbsentRun& run : absentRuns(records, fileBlocks))
            absent.push_back({{"from", run.from}, {"to", run.to}});
        std::cout << JsonText(nlohmann::json{{"blocks", rows}, {"absent", absent}}) << std::endl;
        return unreadableBlocks(backup, path, records, storage.GetContainerSize()) ? kExitDamaged : kExitOk;
    }
    printRows(records, fileBlocks);
    std::fflush(stdout);
    return unreadableBlocks(backup, path, records, storage.GetContainerSize()) ? kExitDamaged : kExitOk;
}

} // namespace orvane::cli

// alloc: a stored file's allocation records, compiled afresh from its block
// tables, one row per listed block, shown as the explorer's allocation table
// shows them (no location: offset 0 and no hash). An incremental disk lists
// only the blocks it holds; each row then shows the block's number in the disk,
// and the blocks between are shown as absent runs. A full file whose tables
// hold sparse runs lists its blocks the same way; its runs hold zeros.

#include <algorithm>
#include <cstdio>
#include <vector>
#include <iostream>
#include <nlohmann/json.hpp>

#include "BackupTree.h"
#include "Commands.h"
#include "FileBlocks.h"
#include "Formatting.h"
#include "PointSession.h"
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

// Blocks a numbered list leaves out, between `from` and `to` inclusive.
struct UnlistedRun {
    uint64_t from, to;
};

// How a list is shown: its first `rows` records as rows, and the runs of
// blocks it leaves out, which an increment does not hold (absent) or which a
// full file's sparse tables fill with zeros (sparse).
struct ListShape {
    uint64_t rows = 0;
    bool sparse = false;
    std::vector<UnlistedRun> runs;
};

// A block without data: the sparse record that ends a list whose file ends in
// a sparse run is shown as part of that run, not as a row.
bool isSparseBlock(const BlockRecord& r)
{
    const auto hash = r.hash();
    return r.found() == 0 && r.blockstoreIndex() == 0
        && std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

// An increment's runs go on to the file's end by its size; a sparse list
// names its own last block.
ListShape shapeOf(const BlockRecordList& records, uint64_t fileBlocks)
{
    ListShape shape;
    shape.rows = records.Count();
    if (records.Count() == 0 || !records.at(0).isNumbered())
        return shape;
    shape.sparse = records.at(0).isSparseNumbered();
    uint64_t end = fileBlocks;
    if (shape.sparse) {
        const BlockRecord& last = records.at(records.Count() - 1);
        end = last.blockNumber() + 1;
        shape.rows -= isSparseBlock(last) ? 1 : 0;
    }
    uint64_t next = 0;
    for (uint64_t i = 0; i < shape.rows; ++i) {
        const uint64_t block = records.at(i).blockNumber();
        if (block > next)
            shape.runs.push_back({next, block - 1});
        next = block + 1;
    }
    if (end > next)
        shape.runs.push_back({next, end - 1});
    return shape;
}

void printRun(const UnlistedRun& run, bool sparse)
{
    std::printf(sparse ? "%10s  sparse: blocks %llu-%llu (%llu) hold zeros\n"
                       : "%10s  absent: blocks %llu-%llu (%llu) are not in this backup\n",
                "", (unsigned long long)run.from, (unsigned long long)run.to,
                (unsigned long long)(run.to - run.from + 1));
}

// Streams the rows: a large disk holds hundreds of thousands of blocks.
void printRows(const BlockRecordList& records, const ListShape& shape)
{
    char line[256];
    std::printf("%10s  %5s  %16s  %10s  %10s  %11s  %16s  %s\n", "Block", "Found", "Offset", "Allocated", "Compressed",
                "Source Size", "Blockstore Index", "Hash");
    const std::vector<UnlistedRun>& runs = shape.runs;
    size_t nextRun = 0;
    for (uint64_t i = 0; i < shape.rows; ++i) {
        const BlockRecord& r = records.at(i);
        const ShownRecord s = shown(i, r);
        for (; nextRun < runs.size() && runs[nextRun].from < s.block; ++nextRun)
            printRun(runs[nextRun], shape.sparse);
        const std::string index = s.hasIndex ? std::to_string(r.blockstoreIndex()) : "-";
        std::snprintf(line, sizeof line, "%10llu  %5u  %16llu  %10u  %10u  %11u  %16s  %s\n", (unsigned long long)s.block,
                      unsigned(r.found()), (unsigned long long)s.offset, r.allocatedSize(), r.compressedSize(),
                      r.sourceSize(), index.c_str(), s.hash.c_str());
        std::fputs(line, stdout);
    }
    for (; nextRun < runs.size(); ++nextRun)
        printRun(runs[nextRun], shape.sparse);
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

// A run of blocks that come from the same place at a restore point.
struct SourceRun {
    uint64_t from = 0, to = 0;
    uint16_t layer = PointBlockMap::kNoLayer;
};

std::vector<SourceRun> sourceRuns(const PointBlockMap& map)
{
    std::vector<SourceRun> runs;
    for (uint64_t b = 0; b < map.MappedBlocks(); ++b) {
        const uint16_t layer = map.LayerOf(b);
        if (!runs.empty() && runs.back().layer == layer && runs.back().to + 1 == b)
            runs.back().to = b;
        else
            runs.push_back({b, b, layer});
    }
    // After the last block any file lists: absent to the file's end.
    const uint64_t mapped = map.MappedBlocks();
    if (mapped < map.Blocks()) {
        if (!runs.empty() && runs.back().layer == PointBlockMap::kNoLayer)
            runs.back().to = map.Blocks() - 1;
        else
            runs.push_back({mapped, map.Blocks() - 1, PointBlockMap::kNoLayer});
    }
    return runs;
}

std::string runState(const SourceRun& run)
{
    return run.layer == PointBlockMap::kNoLayer ? "absent" : run.layer == PointBlockMap::kSparse ? "sparse" : "stored";
}

// Which file of the chain each block comes from, in runs.
int allocAtPoint(const GlobalOptions& options, const std::string& backup, const std::string& path)
{
    PointSession session(options);
    if (!session.Open(backup, path))
        return kExitFailure;
    const PointFileSource& source = session.Source();
    const std::vector<SourceRun> runs = sourceRuns(source.Map());
    if (const uint64_t absent = source.AbsentBlocks())
        PrintError(session.Name() + ": " + std::to_string(absent)
                   + " blocks are held by no file of the chain up to the point; they read as zeros");
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const SourceRun& run : runs) {
            const bool stored = run.layer < source.LayerCount();
            rows.push_back({{"from", run.from},
                            {"to", run.to},
                            {"state", runState(run)},
                            {"file", stored ? nlohmann::json(source.LayerName(run.layer)) : nlohmann::json(nullptr)}});
        }
        std::cout << JsonText(nlohmann::json{{"point", session.Point().number},
                                             {"size", source.size()},
                                             {"blockSize", source.blockSize()},
                                             {"runs", rows}})
                  << std::endl;
        return kExitOk;
    }
    std::cout << BackupTree::ShownPath(path) << " at " << session.PointText() << ": " << source.size() << " bytes in "
              << source.Map().Blocks() << " blocks of " << source.blockSize() << " bytes\n";
    std::printf("%12s  %12s  %10s  %s\n", "From", "To", "Blocks", "Comes from");
    for (const SourceRun& run : runs) {
        const std::string from = run.layer < source.LayerCount() ? source.LayerName(run.layer)
            : run.layer == PointBlockMap::kSparse                ? std::string("sparse: zeros")
                                                                 : std::string("absent: no file of the chain holds them");
        std::printf("%12llu  %12llu  %10llu  %s\n", (unsigned long long)run.from, (unsigned long long)run.to,
                    (unsigned long long)(run.to - run.from + 1), from.c_str());
    }
    std::fflush(stdout);
    return kExitOk;
}

} // namespace

int RunAlloc(const GlobalOptions& options, const std::string& backup, const std::string& path)
{
    if (!options.point.empty())
        return allocAtPoint(options, backup, path);
    CliSession session(options);
    DirItemRecord item;
    if (!session.OpenStoredFile(backup, path, item))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const PageRef table = item.tableRef();
    BlockRecordList records;
    // A fresh compile, never an older cache: the listing shows the tables as they are now.
    AllocationOutcome result = AllocationOutcome::InconsistentFile;
    {
        ProgressLine progress("alloc");
        TaskContext task = progress.Task(options.trace);
        result = storage.CompileFileAllocation(table.page, table.bank, &records, task, item.size());
    }
    if (result != AllocationOutcome::RecordsAvailable) {
        PrintError(backup + ": " + BackupTree::ShownPath(path) + " (block table " + PageRefText(table)
                   + "): " + AllocationOutcomeText(result));
        return kExitFailure;
    }
    const uint32_t blockSize = storage.GetBlockSize();
    const uint64_t fileBlocks = BlocksSpanned(item.size(), blockSize);
    const ListShape shape = shapeOf(records, fileBlocks);
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (uint64_t i = 0; i < shape.rows; ++i)
            rows.push_back(recordJson(i, records.at(i)));
        nlohmann::json absent = nlohmann::json::array(), sparse = nlohmann::json::array();
        for (const UnlistedRun& run : shape.runs)
            (shape.sparse ? sparse : absent).push_back({{"from", run.from}, {"to", run.to}});
        std::cout << JsonText(nlohmann::json{{"blocks", rows}, {"absent", absent}, {"sparse", sparse}}) << std::endl;
        return unreadableBlocks(backup, path, records, storage.GetContainerSize()) ? kExitDamaged : kExitOk;
    }
    printRows(records, shape);
    std::fflush(stdout);
    return unreadableBlocks(backup, path, records, storage.GetContainerSize()) ? kExitDamaged : kExitOk;
}

} // namespace orvane::cli

/*
 * Lists every record of a container's blockstore, index by index, as a JSON array or as a
 * fixed-width text table on standard output. Records come from the blockstore cache loaded from
 * index 0. Freed entries are listed too, marked free, so a row's position always equals its record
 * index.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Formatting.h"

namespace orvane::cli {

namespace {

// The index is passed in because it is the record's position in the list. The hash is shown as hex
// of all its bytes, zeros included.
nlohmann::json recordJson(uint64_t index, const BlockRecord& r)
{
    const auto hash = r.hash();
    return {{"index", index},           {"offset", r.offset()},
            {"allocated", r.allocatedSize()}, {"sourceSize", r.sourceSize()},
            {"compressed", r.compressedSize()}, {"dedup", r.dedup()},
            {"usage", r.usage()},       {"compression", r.compression()},
            {"hash", HexBytes(hash.data(), hash.size())}, {"freed", r.isFreed()}};
}

// Streams the rows rather than building one table: a blockstore may hold millions.
void printRows(const BlockRecordList& records)
{
    // snprintf truncates a row longer than 255 characters rather than writing past the buffer.
    char line[256];
    std::printf("%10s  %16s  %10s  %11s  %10s  %5s  %5s  %11s  %-32s  %s\n", "Index", "Offset", "Allocated",
                "Source Size", "Compressed", "Dedup", "Usage", "Compression", "Hash", "State");
    for (uint64_t i = 0; i < records.Count(); ++i) {
        const BlockRecord& r = records.at(i);
        const auto hash = r.hash();
        // A freed entry (no user, no hash) still shows where its old data lies.
        std::snprintf(line, sizeof line, "%10llu  %16llu  %10u  %11u  %10u  %5u  %5u  %11u  %s  %s\n",
                      (unsigned long long)i, (unsigned long long)r.offset(), r.allocatedSize(), r.sourceSize(),
                      r.compressedSize(), unsigned(r.dedup()), unsigned(r.usage()), unsigned(r.compression()),
                      HexBytes(hash.data(), hash.size()).c_str(), r.isFreed() ? "free" : "in use");
        std::fputs(line, stdout);
    }
}

} // namespace

int RunBlockstore(const GlobalOptions& options, const std::string& backup)
{
    CliSession session(options);
    if (!session.OpenForListing(backup))
        return kExitFailure;
    BlockRecordList records;
    const ReadResult loaded = session.Storage().LoadBlockstoreCache(0, &records);
    // A failed load is an error only when the container reports blockstore records. With a count
    // of 0, the empty list prints just the header or an empty JSON array.
    if (!loaded.ok() && session.Storage().GetBlockstoreCount() > 0) {
        PrintError(backup + ": cannot read the blockstore cache in " + session.Storage().GetWorkFolderPath());
        return kExitFailure;
    }
    if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (uint64_t i = 0; i < records.Count(); ++i)
            rows.push_back(recordJson(i, records.at(i)));
        std::cout << JsonText(rows) << std::endl;
        return kExitOk;
    }
    printRows(records);
    // Flushes the printf-streamed rows so the whole table is out before the command returns.
    std::fflush(stdout);
    return kExitOk;
}

} // namespace orvane::cli

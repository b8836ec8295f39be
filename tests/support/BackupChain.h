#pragma once
// Writes the containers of a backup chain as the product does: every file
// holds the machine's folder (its InsideDir, "host (object)") with the
// point's summary.xml beside the stored files. A full backup stores each
// file whole; an increment stores a changed disk as its changed blocks,
// numbered, and small files whole.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace orvane::testing {

struct ChainIdentity {
    std::string backupId = "ac544b3c-c257-4e5a-83dc-4b4d381b0f05";
    std::string jobName = "Nightly & Weekly";
    std::string objectId = "2594f550-ced9-4616-a04e-96cf352c8913";
    std::string machineName = "lab-pc";
    std::string operatingSystem = "Microsoft Windows 11 Pro";
    std::string insideDir = "6745a759-2205-4cd2-b172-8ec8f7e60ef8 (075920a5-8905-ff57-696f-b06ebfc92287)";
};

struct ChainPoint {
    uint64_t number = 1;
    bool full = true;
    std::string fileName;                  // the container's own name
    std::string createdUtc = "09/16/2024 13:49:08";   // as the summary writes times
    bool partialIncrement = false;
};

// The machine's files at one point: name in its folder → bytes. Names
// ending in ".img" are disks (type 5), the others type 3.
using ChainFiles = std::map<std::string, std::vector<uint8_t>>;

class BackupChain {
public:
    // Writes the container of `point` at `path`: a full stores every file
    // whole; an increment stores each file that `before` holds as its
    // changed blocks (at least one must have changed), unless it is named
    // in `storedWhole`, and the others whole.
    static BuiltContainer WritePoint(const std::string& path, const BuilderOptions& options,
                                     const ChainIdentity& identity, const ChainPoint& point, const ChainFiles& now,
                                     const ChainFiles& before = {}, const std::vector<std::string>& storedWhole = {});

    // The summary.xml the product writes for `point`, its FilePath in the
    // job's folder on the machine that wrote it.
    static std::string SummaryXml(const ChainIdentity& identity, const ChainPoint& point);
    // Adds the machine's folder and the point's summary.xml to `builder`.
    static void AddSummary(ContainerBuilder& builder, const ChainIdentity& identity, const ChainPoint& point);
    // The path of a file in the machine's folder.
    static std::string PathOf(const ChainIdentity& identity, const std::string& name);
    // The blocks of `after` that differ from `before` (a block past the end of `before` differs).
    static std::map<uint64_t, std::vector<uint8_t>> ChangedBlocks(const std::vector<uint8_t>& before,
                                                                  const std::vector<uint8_t>& after, uint32_t blockSize);
};

} // namespace orvane::testing

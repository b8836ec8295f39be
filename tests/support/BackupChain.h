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

class BackupChain {
public:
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

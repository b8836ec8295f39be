#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Commands.h"
#include "DumpOutput.h"

namespace orvane::cli {

int RunBlock(const GlobalOptions& options, const std::string& backup, uint64_t index, const std::string& output)
{
    if (RefuseContainerAsOutput(backup, output))
        return kExitFailure;
    CliSession session(options);
    if (!session.OpenForData(backup))
        return kExitFailure;
    BlockRecordList records;
    session.Storage().LoadBlockstoreCache(0, &records);
    BlockRecord record;
    if (records.Get(index, record) != 0) {
        PrintError(backup + ": no blockstore record " + std::to_string(index) + " (the blockstore holds "
                   + std::to_string(records.Count()) + ")");
        return kExitFailure;
    }
    if (record.isFreed()) {
        PrintError(backup + ": blockstore record " + std::to_string(index) + " is a freed entry: it holds no block");
        return kExitFailure;
    }
    std::vector<uint8_t> data;
    BlockReadDetail detail;
    const int result = session.Storage().ReadRecordBlock(record, data, &detail);
    std::string error;
    if (!DumpOutput::WriteFile(output, backup, data.data(), data.size(), error)) {
        PrintError("cannot write " + error);
        return kExitFailure;
    }
    const std::string what = "block " + std::to_string(index) + " at offset " + std::to_string(record.offset());
    // Written, but zeros stand for what could not be read: status 2.
    if (result != 0 || record.offset() > session.Storage().GetContainerSize()
        || record.compressedSize() > session.Storage().GetContainerSize() - record.offset()) {
        PrintError(what + ": its stored bytes run past the end of the container; " + output + " holds zeros where they are missing");
        return kExitDamaged;
    }
    if (detail.plain) {
        std::cout << "Wrote " << data.size() << " bytes of " << "block " << index << " (stored uncompressed) to " << output
                  << "\n";
        return kExitOk;
    }
    if (record.allocatedSize() > 0 && !detail.hadMagic) {
        PrintError(what + " has no compressed-block header; " + output + " holds zeros");
        return kExitDamaged;
    }
    if (detail.decodedBytes < 0 || (record.allocatedSize() > 0 && size_t(detail.decodedBytes) < data.size())) {
        PrintError(what + " is damaged: its LZ4 data does not decode to " + std::to_string(data.size())
                   + " bytes; the bytes not decoded are zeros in " + output);
        return kExitDamaged;
    }
    std::cout << "Wrote " << data.size() << " bytes of " << what << " to " << output << "\n";
    return kExitOk;
}

} // namespace orvane::cli

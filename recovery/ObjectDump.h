#pragma once
// Copies a byte range of a stored file into a plain file through a reader,
// block by block. The window writes whole blocks (the last piece may pass the
// range's end); the command line writes exactly the range.

#include <cstdint>
#include <string>

#include "BlockstoreDump.h"
#include "StoredFileReader.h"

namespace orvane {

class ObjectDump {
public:
    enum Result { Written = 0, CannotWrite = -1, Stopped = 2 };
    enum Pieces { WholeBlocks, ExactRange };

    ObjectDump(StoredFileReader& reader, BackupStorage& storage) : reader_(reader), storage_(storage) {}

    // Writes [start, end) of the stored file to `output` from its beginning.
    Result Run(const std::string& output, uint64_t start, uint64_t end, Pieces pieces, const DumpReport& report);
    uint64_t position() const { return position_; }        // where the dump stopped
    uint64_t bytesWritten() const { return written_; }
    const std::string& errorText() const { return error_; }

private:
    StoredFileReader& reader_;
    BackupStorage& storage_;
    uint64_t position_ = 0;
    uint64_t written_ = 0;
    std::string error_;
};

} // namespace orvane

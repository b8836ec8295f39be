#pragma once
// Writes every block of a blockstore list, decompressed, into one raw file: block
// i fills bytes [i x block size, (i + 1) x block size). Mode 0 takes each block's
// sizes from its record; mode 1 (the rebuilt sequence) takes them from the
// distance to the next record's offset.

#include <cstdint>
#include <functional>
#include <string>

#include "BackupStorage.h"

namespace orvane {

struct DumpReport {
    std::function<void(const std::string&)> line;     // log lines
    std::function<void(int percent)> progress;
    std::function<bool()> stopRequested;               // polled between blocks
};

class BlockstoreDump {
public:
    enum Mode { DefaultSequence = 0, RebuiltSequence = 1 };
    enum Result { Written = 0, NothingToDump = 1, CannotWrite = -1, Stopped = 2 };

    explicit BlockstoreDump(BackupStorage& storage) : storage_(storage) {}

    // The output file is replaced, never the container; its size is count x block size.
    Result Run(const std::string& output, int mode, const DumpReport& report);
    const std::string& errorText() const { return error_; }

private:
    BackupStorage& storage_;
    std::string error_;
};

} // namespace orvane

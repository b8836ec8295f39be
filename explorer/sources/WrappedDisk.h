#pragma once
// The disk a file holds: the file itself when its bytes are a raw disk, or
// the disk inside it when they are a virtual-disk format this reader knows
// (VHDX, VHD). Every reader of disks opens its source through this, so that a
// stored .vhdx file or a local one is read as the disk inside it.

#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ReadResult.h"

namespace orvane {

class WrappedDisk {
public:
    // Looks at `file` (which outlives this) and opens the disk inside it; a
    // file in no known wrapper is the disk. Failed when the wrapper is known
    // but cannot be read.
    ReadResult open(const ByteSource& file);

    const ByteSource& disk() const { return inner_ ? *inner_ : *file_; }
    // "raw" or the wrapper's name ("VHDX", "VHD (dynamic)" ...).
    const std::string& wrapper() const { return wrapper_; }
    // What the wrapper's reader read past (a log not replayed, a parent it lacks).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    ReadResult openVhd(const ByteSource& file);

    const ByteSource* file_ = nullptr;
    std::unique_ptr<ByteSource> inner_;
    std::string wrapper_ = "raw";
    std::vector<std::string> warnings_;
};

} // namespace orvane

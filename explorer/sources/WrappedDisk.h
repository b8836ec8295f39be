#pragma once
// The disk a file holds: the file itself when its bytes are a raw disk, or
// the disk inside it when they are a virtual-disk format this reader knows
// (VHDX, VHD). Every reader of disks opens its source through this, so that a
// stored .vhdx file or a local one is read as the disk inside it.
//
// A differencing disk is read over its parent when the finder it is given
// finds the file its locator names and that file carries the identity the
// child names; the parent's own parent likewise, up to kMaxChain files, no
// file twice. A parent that is not found is named in a warning, and the blocks
// it holds read as absent, never as zeros.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "MemorySource.h"
#include "ReadResult.h"
#include "VirtualDisk.h"

namespace orvane {

class WrappedDisk {
public:
    static constexpr int kMaxChain = 16;

    // A file a finder found.
    struct ParentFile {
        std::string key;                          // where it lies: named in messages, met once per chain
        std::shared_ptr<const ByteSource> bytes;  // null when nothing was found
    };
    // Finds the parent that the differencing disk in the file at `childKey` names by `link`.
    using ParentFinder = std::function<ParentFile(const std::string& childKey, const VirtualDisk::ParentLink& link)>;

    // Looks at `file` (which outlives this) and opens the disk inside it; a
    // file in no known wrapper is the disk. Failed when the wrapper is known
    // but cannot be read: the disk is then empty. `key` names the file for
    // the finder (its path), which a differencing disk's parent is asked of.
    ReadResult open(const ByteSource& file, const std::string& key = {}, ParentFinder finder = {});

    const ByteSource& disk() const;
    // The virtual disk inside a VHDX or VHD file; null for a raw file.
    const VirtualDisk* virtualDisk() const { return inner_.get(); }
    // "raw" or the wrapper's name ("VHDX", "VHD (dynamic)" ...).
    const std::string& wrapper() const { return wrapper_; }
    // "raw", or the wrapper and the parents it is read over: "VHDX file, over /disks/base.vhdx".
    std::string description() const;
    // The keys of the parents read, nearest first.
    const std::vector<std::string>& parents() const { return parents_; }
    // What the wrapper's reader read past (a log not replayed, a parent it lacks).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    ReadResult openChain(const ByteSource& file, const std::string& key, const ParentFinder& finder,
                         std::set<std::string>& visited, int depth);
    // Sets the disk's parent, or says in a warning why it cannot.
    void attachParent(VirtualDisk& disk, const std::string& key, const ParentFinder& finder,
                      std::set<std::string>& visited, int depth);
    // Empty when `parent` may be read under the disk, else why not.
    static std::string refusal(const WrappedDisk& parent, const VirtualDisk::ParentLink& link);

    const ByteSource* file_ = nullptr;
    std::unique_ptr<VirtualDisk> inner_;
    bool failed_ = false;
    MemorySource empty_{{}};
    std::shared_ptr<const ByteSource> parentFile_;
    std::unique_ptr<WrappedDisk> parent_;
    std::string wrapper_ = "raw";
    std::vector<std::string> parents_;
    std::vector<std::string> warnings_;
};

} // namespace orvane

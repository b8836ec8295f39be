#pragma once
// A FAT12, FAT16 or FAT32 file system read through the disk's byte source:
// mounted from its boot sector, a file's data followed through its cluster
// chain to disk extents, a folder listed from its entries (long names where
// they are whole). Nodes are numbered by where their short entry lies (its
// byte offset in the volume / 32), the root folder being node 2, so any node
// can be read again from its number alone. A volume is used by one thread at
// a time and the disk outlives it; nothing is ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "FatDirectoryEntry.h"
#include "FatLayout.h"
#include "FatTable.h"
#include "FileSystemVolume.h"

namespace orvane {

class FatVolume : public FileSystemVolume {
public:
    explicit FatVolume(const ByteSource& disk) : disk_(disk) {}

    // True when the partition at `partitionFirstLba` starts with a FAT boot sector.
    static bool Probe(const ByteSource& disk, uint64_t partitionFirstLba);

    // Mounts the file system whose partition starts at `partitionFirstLba`: ok, or why not.
    ReadResult mount(uint64_t partitionFirstLba);

    uint64_t rootNode() const override { return fat::kRootNode; }
    // Failed when the volume is not mounted or the number names no entry of
    // a folder or file. node.problem says what the read met that was not the
    // stored data (a broken chain, a table that cannot be read).
    ReadResult readNode(uint64_t number, NodeRecord& node) override;

    const FatLayout& layout() const { return layout_; }
    uint32_t tableInUse() const { return table_ ? table_->chosen() : 0; }

private:
    uint64_t volumeOffset() const { return partitionFirstLba_ * fat::kSectorSize; }
    uint64_t lbaOf(uint64_t volumeByte) const { return partitionFirstLba_ + volumeByte / fat::kSectorSize; }
    ReadResult readEntry(uint64_t number, FatDirectoryEntry& entry);
    bool liesInFolderArea(uint64_t volumeByte) const;
    void readFile(const FatDirectoryEntry& entry, NodeRecord& node);
    void listFolder(uint32_t firstCluster, NodeRecord& node);
    void listFixedRoot(NodeRecord& node);
    void addEntries(std::vector<FatDirectoryEntry>& entries, NodeRecord& node);
    std::vector<DiskExtent> extentsOf(const std::vector<FatClusterRun>& runs) const;

    const ByteSource& disk_;
    uint64_t partitionFirstLba_ = 0;
    FatLayout layout_;
    std::optional<FatTable> table_;
};

} // namespace orvane

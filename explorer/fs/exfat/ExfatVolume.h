#pragma once
// An exFAT file system read through the disk's byte source: mounted from its
// boot region (the backup region when the main one's checksum fails), a
// file's data followed through its clusters (one contiguous run when its
// stream says the table is not kept for it, else its chain in the table) to
// disk extents, the part past its valid data length a hole, and a folder
// listed from its entry sets. Nodes are numbered by where their file entry
// lies, doubled, plus one when their folder's clusters are contiguous (so
// that a set crossing into the folder's next cluster can be followed from
// the number alone); the root folder is node 2. A volume is used by one
// thread at a time and the disk outlives it; nothing is ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ExfatBootRegion.h"
#include "ExfatEntry.h"
#include "FatTable.h"
#include "FileSystemVolume.h"

namespace orvane {

class ExfatFolderDecoder;

class ExfatVolume : public FileSystemVolume {
public:
    explicit ExfatVolume(const ByteSource& disk) : disk_(disk) {}

    // True when the partition at `partitionFirstLba` starts with an exFAT boot sector.
    static bool Probe(const ByteSource& disk, uint64_t partitionFirstLba);

    ReadResult mount(uint64_t partitionFirstLba);

    uint64_t rootNode() const override { return exfat::kRootNode; }
    // Failed when the volume is not mounted or the number names no entry set
    // of a file or folder; node.problem says what the read met that was not
    // the stored data (a set that fails its checksum, a broken chain).
    ReadResult readNode(uint64_t number, NodeRecord& node) override;

    const FatLayout& layout() const { return boot_.layout; }
    bool bootRegionFromBackup() const { return boot_.fromBackup; }

private:
    uint64_t volumeOffset() const { return partitionFirstLba_ * 512; }
    ReadResult readSet(uint64_t number, ExfatEntry& entry);
    // The clusters of a file or folder, as runs, `clusters` of them at most.
    uint64_t clustersOf(uint32_t first, bool contiguous, uint64_t clusters, std::vector<FatClusterRun>& runs,
                        ReadResult& problem);
    void readFile(const ExfatEntry& entry, NodeRecord& node);
    void listFolder(uint32_t first, bool contiguous, uint64_t length, NodeRecord& node);
    void addEntries(ExfatFolderDecoder& decoder, bool contiguous, NodeRecord& node);
    std::vector<DiskExtent> extentsOf(const std::vector<FatClusterRun>& runs) const;

    const ByteSource& disk_;
    uint64_t partitionFirstLba_ = 0;
    ExfatBootRegion boot_;
    std::optional<FatTable> table_;
};

} // namespace orvane

#pragma once
// What `mount` shows of one opened backup: its folder tree, each stored file
// a regular file of its real size read through its block list (every block
// checked as the block check asks), and each stored disk with a partition
// table also a folder NAME.parts holding p1, p2 ... of each partition's exact
// size. A stored file whose bytes are a VHDX or a VHD stays a regular file of
// those bytes; its NAME.parts holds the partitions of the disk inside it
// (a differencing disk read over its parent when the backup stores it), which
// show no holes. Reads go through one bounded block cache with read-ahead. Problems met
// while building or reading (a folder that cannot be listed, a block that
// fails its check) are told to the log, one line each.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BackupTree.h"
#include "BlockCache.h"
#include "BlockCheck.h"
#include "BlockSource.h"
#include "CachedSource.h"
#include "LvmPeerDisks.h"
#include "MountTree.h"
#include "ReadAhead.h"
#include "StoredFileReader.h"
#include "StoredParentFinder.h"
#include "WrappedDisk.h"

namespace orvane {

struct BackupMountOptions {
    BlockCheck check = BlockCheck::Default;
    uint64_t cacheBytes = 256ull << 20;
    // Deep enough that both cores decode in bursts while the kernel's one
    // request at a time waits on the copy (8 read a sequential disk at 0.43
    // of extract's speed, 32 at 0.59).
    uint32_t readAheadBlocks = 32;
    // The times every node shows: the backup's items carry none of their own,
    // so the container file's.
    timespec modified{}, accessed{}, changed{};
    // One line at a time, from whichever thread met the problem.
    std::function<void(const std::string&)> log;
    // When set, each stored file is read through what this opens for its
    // path ("/disks/disk0.img") instead of its own block list: a restore
    // point's file over its chain. Null with `problem` set when it cannot be had.
    std::function<std::unique_ptr<BlockSource>(const std::string& path, ReadResult& problem)> openFile;
};

class BackupMount {
public:
    BackupMount(BackupStorage& storage, BackupTree tree, BackupMountOptions options);
    ~BackupMount();
    BackupMount(const BackupMount&) = delete;
    BackupMount& operator=(const BackupMount&) = delete;

    // Walks the backup's folders and compiles each stored file's block list.
    void Build(TaskContext& task);
    // From now on sequential readers have blocks decoded ahead of them on
    // threads of their own: after the process has forked into the background.
    void EnableReadAhead();
    const MountTree& Tree() const { return tree_; }
    // The sizes of the stored files shown, added up (partitions are views of their disks: not counted).
    uint64_t StoredBytes() const { return storedBytes_; }

private:
    void addFolder(PageRef folder, uint64_t node, const std::string& shown, std::set<uint64_t>& visited,
                   TaskContext& task);
    void addStoredFile(uint64_t parent, const DirItemRecord& item, const std::string& shown, TaskContext& task);
    // The stored file through its own block list; null with `problem` set when it cannot be read.
    const BlockSource* openOwnList(const DirItemRecord& item, ReadResult& problem, TaskContext& task);
    const BlockSource* openThroughOptions(const std::string& shown, ReadResult& problem);
    // A stored file whose partitions are listed once every stored file is
    // known: a volume group may span several of them.
    struct StoredDisk {
        uint64_t parent;
        std::string name;
        std::string shown;
        const CachedSource* file;
        const BlockSource* stored;
        const ByteSource* disk = nullptr;   // unwrapped; null when its wrapper cannot be read
        const WrappedDisk* wrapped = nullptr;   // its VHDX or VHD wrapper; null for a raw disk
    };
    // NAME.parts beside each stored disk whose partition table lists partitions.
    void addPartitionsOfStoredDisks();
    void addPartitions(const StoredDisk& stored, std::shared_ptr<LvmPeerDisks> peers);
    void markVirtualDiskHoles(const StoredDisk& stored, uint64_t start, MountedFile& part) const;
    // The other stored disks, for a volume group that spans several.
    std::shared_ptr<LvmPeerDisks> peersOf(const StoredDisk& own) const;
    // The disk a stored file holds: the file, or the disk inside its wrapper;
    // null (told to the log) when the wrapper cannot be read.
    const ByteSource* unwrapped(const std::string& shown, const CachedSource& file);
    MountedFile fileOf(const ByteSource& source) const;
    void log(const std::string& line);

    BackupStorage& storage_;
    BackupTree backupTree_;
    BackupMountOptions options_;
    MountTree tree_;
    std::mutex logMutex_;
    uint64_t storedBytes_ = 0;
    BlockCache cache_;
    std::vector<std::unique_ptr<StoredFileReader>> readers_;
    std::vector<std::unique_ptr<BlockSource>> openedFiles_;
    std::vector<std::unique_ptr<ByteSource>> sources_;
    std::vector<std::shared_ptr<const ByteSource>> logicalVolumes_;   // NAME.parts/vg-lv
    std::vector<CachedSource*> cachedSources_;
    StoredParentFinder parentFinder_;
    std::vector<std::unique_ptr<WrappedDisk>> wrappedDisks_;
    std::vector<StoredDisk> storedDisks_;
    // Last, so that it is stopped first: its jobs read the sources above.
    ReadAhead readAhead_;
};

} // namespace orvane

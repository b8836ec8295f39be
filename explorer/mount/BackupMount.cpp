/*
 * Builds the mount's tree from an opened backup in two passes. Build first walks the folders
 * depth-first, adding a node for each folder and each stored file. Each stored file is opened
 * through options_.openFile or its own block list, wrapped in a CachedSource over the shared
 * cache, and recorded in storedDisks_. Only once every stored file is known does the second pass
 * unwrap each one and list its partitions and logical volumes, because one volume group may span
 * several stored disks. The tree's files point into the readers, sources and wrappers that the
 * mount keeps in its vectors. Problems are logged and do not stop the build.
 */
#include "BackupMount.h"

#include <algorithm>

#include "AllocationOutcome.h"
#include "DiskSector.h"
#include "PartitionSource.h"
#include "PartitionVolume.h"
#include "UnreadableSource.h"

namespace orvane {

namespace {

// Folders nest no deeper than this: a loop of folder references ends here
// even where the visited guard does not see it.
constexpr int kMaxDepth = 64;

// The root gives "/name" and "/a" gives "/a/name", so no doubled slash appears.
std::string childPath(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

} // namespace

// The later initialisers read options_ rather than the moved-from options, which works because
// options_ is declared before tree_, cache_ and parentFinder_.
BackupMount::BackupMount(BackupStorage& storage, BackupTree tree, BackupMountOptions options)
    : storage_(storage), backupTree_(std::move(tree)), options_(std::move(options)), tree_(options_.modified),
      cache_(options_.cacheBytes), parentFinder_(storage, options_.check, false)
{
}

BackupMount::~BackupMount() = default;

void BackupMount::log(const std::string& line)
{
    // Reads on read-ahead threads reach this through the problem listener, so the lock keeps two
    // threads from calling the log at once.
    std::lock_guard<std::mutex> lock(logMutex_);
    if (options_.log)
        options_.log(line);
}

void BackupMount::Build(TaskContext& task)
{
    std::string error;
    PageRef root;
    // The empty path names the root folder; when it cannot be found, nothing is added to the tree.
    if (!backupTree_.FindFolder("", root, error)) {
        log("/: " + error);
        return;
    }
    // One set serves the whole walk, so a folder page reached by two paths is listed only the
    // first time.
    std::set<uint64_t> visited;
    addFolder(root, MountTree::kRoot, "/", visited, task);
    addPartitionsOfStoredDisks();
}

void BackupMount::EnableReadAhead()
{
    for (CachedSource* source : cachedSources_)
        source->setReadAhead(&readAhead_);
}

void BackupMount::addFolder(PageRef folder, uint64_t node, const std::string& shown, std::set<uint64_t>& visited,
                            TaskContext& task)
{
    // insert reports false when the page's packed reference is already in the set.
    if (!visited.insert(folder.packed()).second) {
        log(shown + ": its folder page was met before; not listed again");
        return;
    }
    const FolderListing listing = backupTree_.List(folder);
    if (!listing.outcome.ok())
        log(shown + ": " + listing.outcome.Text());
    // The listing can count more items than it returns, and only the returned ones are added.
    if (listing.found > listing.items.size())
        log(shown + ": holds " + std::to_string(listing.found) + " items; " + std::to_string(listing.items.size())
            + " are shown");
    // Depth is the number of slashes in the shown path: "/" and "/a" both give 1, and "/a/b" gives
    // 2.
    const int depth = int(std::count(shown.begin(), shown.end(), '/'));
    for (const DirItemRecord& item : listing.items) {
        // A stop request ends the walk early, and the nodes already added stay in the tree.
        if (task.StopRequested())
            return;
        const std::string path = childPath(shown, item.name());
        if (item.isFolder()) {
            // A folder past the limit is not added at all, not even as an empty node.
            if (depth >= kMaxDepth) {
                log(path + ": folders nest deeper than " + std::to_string(kMaxDepth) + "; not listed");
                continue;
            }
            // The node is added before its listing, so a folder that fails to list still shows as
            // empty.
            const uint64_t child = tree_.AddFolder(node, item.name(), options_.modified);
            addFolder(item.childrenRef(), child, path, visited, task);
        } else if (item.isStoredFile()) {
            // Items that are neither folders nor stored files are skipped without a log line.
            addStoredFile(node, item, path, task);
        }
    }
}

MountedFile BackupMount::fileOf(const ByteSource& source) const
{
    MountedFile file;
    file.source = &source;
    file.size = source.size();
    // The backup's items carry no times of their own, so every node takes the times given in the
    // options.
    file.modified = options_.modified;
    file.accessed = options_.accessed;
    file.changed = options_.changed;
    return file;
}

const BlockSource* BackupMount::openOwnList(const DirItemRecord& item, ReadResult& problem, TaskContext& task)
{
    auto reader = std::make_unique<StoredFileReader>();
    // The reader must be attached to the storage before it is given the size and check.
    problem = reader->attach(&storage_);
    if (!problem.ok())
        return nullptr;
    reader->setFileSize(item.size());
    reader->setBlockCheck(options_.check);
    const PageRef table = item.tableRef();
    const AllocationOutcome loaded = reader->loadItem(table.page, table.bank, false, task);
    // Any outcome other than RecordsAvailable leaves the file without a block list and is reported
    // as corrupt data.
    if (loaded != AllocationOutcome::RecordsAvailable) {
        problem = ReadResult::Failed(ReadProblem::Corrupt, AllocationOutcomeText(loaded));
        return nullptr;
    }
    // The reader is kept in readers_ so that the source returned here lives as long as the mount.
    readers_.push_back(std::move(reader));
    return &readers_.back()->storedSource();
}

const BlockSource* BackupMount::openThroughOptions(const std::string& shown, ReadResult& problem)
{
    std::unique_ptr<BlockSource> opened = options_.openFile(shown, problem);
    if (!opened)
        return nullptr;
    // Ownership moves to openedFiles_, and the returned pointer stays valid because the object
    // does not move.
    openedFiles_.push_back(std::move(opened));
    return openedFiles_.back().get();
}

void BackupMount::addStoredFile(uint64_t parent, const DirItemRecord& item, const std::string& shown,
                                TaskContext& task)
{
    // The size is counted even when the file turns out to be unreadable.
    storedBytes_ += item.size();
    ReadResult problem = ReadResult::Ok();
    const BlockSource* opened = options_.openFile ? openThroughOptions(shown, problem) : openOwnList(item, problem, task);
    if (!opened) {
        log(shown + ": " + problem.Text() + "; its reads fail");
        // The file still shows with its real size, and every read of it reports the problem.
        sources_.push_back(std::make_unique<UnreadableSource>(item.size(), problem));
        tree_.AddFile(parent, item.name(), fileOf(*sources_.back()));
        return;
    }
    const BlockSource& stored = *opened;
    auto cached = std::make_unique<CachedSource>(stored, stored.blockSize(), cache_);
    cachedSources_.push_back(cached.get());
    // Blocks decoded ahead must still be cached when the reader gets there:
    // the window takes at most a quarter of the cache.
    const uint64_t cacheBlocks = options_.cacheBytes / std::max<uint32_t>(stored.blockSize(), 1);
    // Example: with 256 MiB of cache and 1 MiB blocks there are 256 cache blocks, a quarter is 64,
    // and the window is min(32, 64) = 32. With 16 MiB blocks there are 16 cache blocks, so the
    // window is 4. The max with 1 keeps a zero block size from dividing by zero.
    cached->setReadAheadBlocks(uint32_t(std::min<uint64_t>(options_.readAheadBlocks, cacheBlocks / 4)));
    // The path is captured by value because the listener may run on read-ahead threads long after
    // this call returns.
    cached->setProblemListener([this, shown](const ReadResult& read) { log(shown + ": " + read.Text()); });
    MountedFile file = fileOf(*cached);
    file.blocks = cached.get();
    file.holeBlockSize = stored.blockSize();
    // Hole block numbers count in the stored source's block size, matching holeBlockSize.
    file.blockIsHole = [&stored](uint64_t block) { return stored.readsAsZeros(block); };
    tree_.AddFile(parent, item.name(), file);
    // The reference is taken before the move, which is valid because moving the unique_ptr leaves
    // the object where it is.
    const CachedSource& disk = *cached;
    sources_.push_back(std::move(cached));
    // Recorded for the partition pass, which runs only after the whole walk.
    storedDisks_.push_back({parent, item.name(), shown, &disk, &stored});
}

const ByteSource* BackupMount::unwrapped(const std::string& shown, const CachedSource& file)
{
    auto wrapped = std::make_unique<WrappedDisk>();
    // A restore point's files come through the options: their parents are not looked for.
    WrappedDisk::ParentFinder finder;
    // With openFile set, the finder stays empty and no parent disk is looked for.
    if (!options_.openFile)
        finder = [this](const std::string& key, const VirtualDisk::ParentLink& link) { return parentFinder_(key, link); };
    const ReadResult opened = wrapped->open(file, shown, finder);
    if (!opened.ok()) {
        log(shown + ": " + opened.what + "; its partitions are not shown");
        return nullptr;
    }
    for (const std::string& warning : wrapped->warnings())
        log(shown + ": " + warning);
    // A raw file is its own disk: the wrapper is not kept and is destroyed on return.
    if (wrapped->wrapper() == "raw")
        return &file;
    wrappedDisks_.push_back(std::move(wrapped));
    return &wrappedDisks_.back()->disk();
}

void BackupMount::addPartitionsOfStoredDisks()
{
    for (StoredDisk& disk : storedDisks_) {
        // Comparing the count of kept wrappers tells whether this disk kept one; raw and
        // unreadable files leave wrapped null.
        const size_t wrappedBefore = wrappedDisks_.size();
        disk.disk = unwrapped(disk.shown, *disk.file);
        if (wrappedDisks_.size() > wrappedBefore)
            disk.wrapped = wrappedDisks_.back().get();
    }
    // This is a separate loop so that every disk's unwrapped pointer is set before peersOf reads
    // the others.
    for (const StoredDisk& disk : storedDisks_)
        if (disk.disk)
            addPartitions(disk, peersOf(disk));
}

// The mount owns every disk for as long as it lives: the peers only point at them.
std::shared_ptr<LvmPeerDisks> BackupMount::peersOf(const StoredDisk& own) const
{
    auto peers = std::make_shared<LvmPeerDisks>(own.shown);
    for (const StoredDisk& other : storedDisks_) {
        // A disk is never its own peer, and disks whose wrapper failed offer nothing.
        if (&other == &own || !other.disk)
            continue;
        const ByteSource* disk = other.disk;
        // The no-op deleter makes a shared_ptr that does not own the disk.
        peers->add(other.shown, [disk](std::string&) { return std::shared_ptr<const ByteSource>(disk, [](const ByteSource*) {}); });
    }
    return peers;
}

// A partition inside a VHDX or VHD: its holes are where the virtual disk's table holds no data.
void BackupMount::markVirtualDiskHoles(const StoredDisk& stored, uint64_t start, MountedFile& part) const
{
    const VirtualDisk* disk = stored.wrapped ? stored.wrapped->virtualDisk() : nullptr;
    // Only a wrapped disk whose table reports a hole block size marks holes.
    if (!disk || disk->holeBlockSize() == 0)
        return;
    part.holeBlockSize = disk->holeBlockSize();
    // The partition's byte start on the disk is recorded as the origin of its hole blocks.
    part.holeOrigin = start;
    part.blockIsHole = [disk](uint64_t block) { return disk->blockIsHole(block); };
}

void BackupMount::addPartitions(const StoredDisk& stored, std::shared_ptr<LvmPeerDisks> peers)
{
    const ByteSource* disk = stored.disk;
    const CachedSource& file = *stored.file;
    const uint64_t parent = stored.parent;
    const std::string& name = stored.name;
    // The file's cache and holes describe the disk only when the file is the disk.
    const bool raw = disk == &file;
    PartitionVolume volume(*disk);
    volume.setPeerDisks(std::move(peers));
    std::vector<PartitionRecord> records;
    volume.readPartitions(records);
    // No records, or a single whole-disk record, means no table worth showing, so no .parts folder
    // is made.
    if (records.empty() || (records.size() == 1 && records.front().scheme == PartitionScheme::WholeDisk))
        return;
    const uint64_t folder = tree_.AddFolder(parent, name + ".parts", options_.modified);
    for (size_t i = 0; i < records.size(); ++i) {
        // Logical volume records are shown by name below, not as numbered partitions.
        if (records[i].scheme == PartitionScheme::LogicalVolume)
            continue;
        // A start past what 64 bits can address is a damaged table, no partition.
        if (records[i].firstLba > UINT64_MAX / kDiskSectorSize)
            continue;
        const uint64_t start = records[i].firstLba * kDiskSectorSize;
        const uint64_t sectors = records[i].sectorCount();
        // A sector count that would overflow in bytes saturates the length at UINT64_MAX instead
        // of wrapping.
        const uint64_t length = sectors > UINT64_MAX / kDiskSectorSize ? UINT64_MAX : sectors * kDiskSectorSize;
        sources_.push_back(std::make_unique<PartitionSource>(*disk, start, length));
        MountedFile part = fileOf(*sources_.back());
        if (!raw)
            markVirtualDiskHoles(stored, start, part);
        // A raw disk's partition reads its blocks through the file's cache at an offset of start,
        // and its holes come from the stored source's blocks.
        if (raw) {
            part.blocks = &file;
            part.blocksOffset = start;
            const BlockSource& blocks = *stored.stored;
            part.holeBlockSize = blocks.blockSize();
            part.holeOrigin = start;
            part.blockIsHole = [&blocks](uint64_t block) { return blocks.readsAsZeros(block); };
        }
        // Names follow the record index, so p3 is the third record, and a skipped record leaves a
        // gap in the numbering.
        tree_.AddFile(folder, "p" + std::to_string(i + 1), part);
    }
    // Each readable logical volume after the partitions, as vg-lv.
    const LvmVolumeSet* lvm = volume.logicalVolumes();
    if (lvm)
        for (const LvmVolumeSet::LogicalVolume& lv : lvm->volumes()) {
            if (!lv.source)
                continue;
            // Holding the shared_ptr keeps the volume alive for as long as its tree entry points
            // at it.
            logicalVolumes_.push_back(lv.source);
            std::string shown = lv.name;
            // The name's first slash becomes a dash: "vg/lv" shows as "vg-lv".
            shown[shown.find('/')] = '-';
            tree_.AddFile(folder, shown, fileOf(*lv.source));
        }
}

} // namespace orvane

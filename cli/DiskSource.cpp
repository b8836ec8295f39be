/*
 * Turns the disk argument of the disk commands into one readable disk: a local image (--image), a
 * stored file of a backup opened through a CliSession, or a stored file at a restore point
 * (--point) opened through a PointSession. Open picks the source, unwraps any virtual-disk
 * container around it into wrapped_, and for stored disks lists the peer disks a volume group may
 * span. Disk, Mount and ReadsFile rely on a successful Open. Mount reads the partition table and
 * mounts the record that --partition names, and OpenPartitionNode adds the start node, found by
 * path or by --node. ExitStatusFor turns a read problem into an exit status.
 */
#include "DiskSource.h"

#include "BackupTree.h"
#include "Commands.h"
#include "Formatting.h"
#include "LocalParentFinder.h"
#include "Progress.h"
#include "SameFile.h"
#include "StoredParentFinder.h"
#include "StoredDiskPeers.h"

namespace orvane::cli {

bool DiskSource::Open(const DiskOptions& disk)
{
    // --point selects a restore point inside a backup set, so it cannot be combined with a local
    // image.
    if (!disk.image.empty() && !options_.point.empty()) {
        PrintError("--point reads a stored disk of a backup set (BACKUP PATH), not --image");
        return false;
    }
    if (!disk.image.empty()) {
        // With an image, every positional argument is left for the command; with a backup, the
        // first two are BACKUP and PATH and only the ones after them are left.
        rest_ = disk.arguments;
        name_ = disk.image;
        inputFile_ = disk.image;
        // parentKey_ is the key a differencing disk's parent is looked up by: the image path here,
        // the shown stored path in openStoredFile.
        parentKey_ = disk.image;
        const ReadResult opened = reader_.openImage(disk.image);
        if (!opened.ok()) {
            PrintError(opened.what);
            return false;
        }
        // Unwrapping happens right after the image opens, and no peers are looked for, because
        // peers are only found among a backup's stored files.
        return unwrap(disk);
    }
    if (disk.arguments.size() < 2) {
        PrintError("give the disk as --image FILE or as BACKUP PATH (a stored file of the backup)");
        return false;
    }
    rest_.assign(disk.arguments.begin() + 2, disk.arguments.end());
    if (options_.point.empty()) {
        // Peers are listed only after unwrap succeeds, so a failed open leaves peers_ empty.
        if (!openStoredFile(disk.arguments[0], disk.arguments[1]) || !unwrap(disk))
            return false;
        findPeers(disk.arguments[1]);
        return true;
    }
    point_ = std::make_unique<PointSession>(options_);
    if (!point_->Open(disk.arguments[0], disk.arguments[1]))
        return false;
    name_ = point_->Name();
    inputFile_ = point_->PointFile();
    if (!unwrap(disk))
        return false;
    findPeers(disk.arguments[1]);
    return true;
}

// The peers are listed now and opened only when a volume group needs them.
void DiskSource::findPeers(const std::string& path)
{
    if (point_) {
        // The session outlives every volume read through the peers.
        const std::shared_ptr<const BackupSet> set(std::shared_ptr<void>(), &point_->Set());
        peers_ = StoredDiskPeers::AtPoint(set, point_->Point(), path, options_.check);
        return;
    }
    // The last name is the disk itself and the rest form its folder. For example, "vms/a.vhdx"
    // gives own "a.vhdx" and folderPath "/vms". An empty path yields no peers.
    std::vector<std::string> names = BackupTree::SplitPath(path);
    if (names.empty())
        return;
    const std::string own = names.back();
    names.pop_back();
    std::string folderPath;
    for (const std::string& name : names)
        folderPath += "/" + name;
    BackupTree tree = session_->Tree();
    PageRef folder;
    std::string error;
    // If the folder cannot be found, the disk is still used, just with no peers.
    if (!tree.FindFolder(folderPath, folder, error))
        return;
    peers_ = StoredDiskPeers::InFolder(session_->Storage(), tree.List(folder).items, folderPath, own, options_.check);
}

bool DiskSource::unwrap(const DiskOptions& disk)
{
    // With --point the bytes come from the point session; otherwise they come from the reader,
    // whether it holds an opened image or an attached stored file.
    const ByteSource& file = point_ ? point_->Source() : reader_.source();
    WrappedDisk::ParentFinder finder;
    // With --point neither branch runs, so the finder stays empty.
    if (!disk.image.empty()) {
        finder = LocalParentFinder();
    } else if (session_) {
        // A differencing disk's parent is looked for among the backup's stored files.
        auto stored = std::make_shared<StoredParentFinder>(session_->Storage(), options_.check, false);
        // The lambda holds the finder through a shared_ptr, so every copy of it that WrappedDisk
        // keeps shares the same finder.
        finder = [stored](const std::string& key, const VirtualDisk::ParentLink& link) { return (*stored)(key, link); };
    }
    const ReadResult opened = wrapped_.open(file, parentKey_, finder);
    if (!opened.ok()) {
        PrintError(name_ + ": " + opened.what);
        return false;
    }
    for (const std::string& warning : wrapped_.warnings())
        PrintError("warning: " + name_ + ": " + warning);
    return true;
}

bool DiskSource::openStoredFile(const std::string& backup, const std::string& path)
{
    // inputFile_ is set to the backup so that ReadsFile refuses to write over the backup file
    // itself.
    inputFile_ = backup;
    session_ = std::make_unique<CliSession>(options_);
    DirItemRecord item;
    if (!session_->OpenStoredFile(backup, path, item))
        return false;
    const std::string shown = BackupTree::ShownPath(path);
    name_ = backup + ":" + shown;
    parentKey_ = shown;
    const ReadResult attached = reader_.attach(&session_->Storage());
    if (!attached.ok()) {
        PrintError(name_ + ": cannot be read: " + attached.what);
        return false;
    }
    // A fresh compile, as extract does: the container may have changed under the same path.
    const PageRef table = item.tableRef();
    ProgressLine progress("disk (block list)");
    TaskContext task = progress.Task(options_.trace);
    // The file size and the block check have to be set before loadItem compiles the block list.
    reader_.setFileSize(item.size());
    reader_.setBlockCheck(options_.check);
    const AllocationOutcome loaded = reader_.loadItem(table.page, table.bank, false, task);
    progress.Clear();
    // Any outcome other than RecordsAvailable means the block list is unusable, so the disk is
    // refused.
    if (loaded != AllocationOutcome::RecordsAvailable) {
        PrintError(name_ + " (block table " + PageRefText(table) + "): " + AllocationOutcomeText(loaded));
        return false;
    }
    return true;
}

bool DiskSource::ReadsFile(const std::string& path) const
{
    // With --point the point session decides whether a path is one of the files it reads;
    // otherwise the comparison is with inputFile_.
    if (point_)
        return point_->Reads(path);
    return SameFile(inputFile_, path);
}

const ByteSource& DiskSource::Disk() const
{
    return wrapped_.disk();
}

namespace {

// The index of the record `which` names: its number, or a logical volume's name.
bool findRecord(const std::vector<PartitionRecord>& records, const std::string& which, size_t& index)
{
    // An argument made only of digits and shorter than 20 characters is a record index. At most 19
    // digits always fits in uint64, so stoull cannot overflow. For example, "2" selects records[2]
    // only when there are at least three records. Because of this rule, a logical volume whose
    // name is all digits can never be chosen by name.
    if (!which.empty() && which.size() < 20 && which.find_first_not_of("0123456789") == std::string::npos) {
        index = size_t(std::stoull(which));
        return index < records.size();
    }
    // Names are compared only against logical-volume records, so a partition table's own names
    // never match.
    for (index = 0; index < records.size(); ++index)
        if (records[index].scheme == PartitionScheme::LogicalVolume && records[index].name == which)
            return true;
    return false;
}

} // namespace

std::unique_ptr<PartitionVolume> DiskSource::Mount(const std::string& which)
{
    // Every call reads the partition table afresh into its own volume. Table problems are printed
    // only when the requested record is not found.
    auto volume = std::make_unique<PartitionVolume>(Disk());
    volume->setPeerDisks(peers_);
    std::vector<PartitionRecord> records;
    volume->readPartitions(records);
    size_t index = 0;
    if (!findRecord(records, which, index)) {
        PrintTableProblems(*this, *volume);
        PrintError(name_ + ": no partition " + which + " (the disk has " + std::to_string(records.size())
                   + "; see `orvane-cli disk partitions`)");
        return nullptr;
    }
    const PartitionRecord& record = records[index];
    const ReadResult mounted = volume->mount(record);
    if (!mounted.ok()) {
        PrintError(name_ + ": partition " + which + ": " + mounted.what);
        return nullptr;
    }
    // The caller takes ownership of the mounted volume.
    return volume;
}

void PrintTableProblems(const DiskSource& source, const PartitionVolume& volume)
{
    for (const std::string& problem : volume.problems())
        PrintError("warning: " + source.Name() + ": " + problem);
}

namespace {

bool findStartNode(const DiskSource& source, NodeTree& tree, const DiskOptions& disk, const std::string& path,
                   NodeTree::Found& found)
{
    // --node takes precedence over the path. The node's found path becomes "node N", which the
    // commands then show as its path.
    if (disk.node) {
        NodeRecord node;
        const ReadResult read = tree.Read(*disk.node, node);
        if (!read.ok()) {
            PrintError(source.Name() + ": node " + std::to_string(*disk.node) + " cannot be read: " + read.Text());
            return false;
        }
        found = NodeTree::Found{*disk.node, node.isFolder, "node " + std::to_string(*disk.node)};
        return true;
    }
    std::string error;
    if (tree.Resolve(path, found, error))
        return true;
    PrintError(source.Name() + ": " + error);
    return false;
}

} // namespace

bool OpenPartitionNode(DiskSource& source, const DiskOptions& disk, bool pathRequired, PartitionNode& opened)
{
    if (!disk.partition) {
        PrintError("give the partition with --partition N or VG/LV (see `orvane-cli disk partitions`)");
        return false;
    }
    const std::vector<std::string>& rest = source.Rest();
    // At most one argument may follow the disk. With rest ["a","b"] the error names "b". A PATH is
    // needed only when pathRequired is set and --node is not given.
    if (rest.size() > 1 || (pathRequired && rest.empty() && !disk.node)) {
        PrintError(rest.empty() ? "give the PATH in the partition or --node N" : "unexpected argument " + rest[1]);
        return false;
    }
    opened.volume = source.Mount(*disk.partition);
    if (!opened.volume)
        return false;
    opened.tree = std::make_unique<NodeTree>(*opened.volume->volume());
    // With no argument the path is empty, and Resolve decides which node that names.
    return findStartNode(source, *opened.tree, disk, rest.empty() ? "" : rest.front(), opened.found);
}

// None maps to 0 and Absent to 3 (blocks the increment does not hold). Every other problem maps to
// 2 (damaged).
int ExitStatusFor(ReadProblem problem)
{
    switch (problem) {
    case ReadProblem::None:
        return kExitOk;
    case ReadProblem::Absent:
        return kExitIncomplete;
    default:
        return kExitDamaged;
    }
}

} // namespace orvane::cli

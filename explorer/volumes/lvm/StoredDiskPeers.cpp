/*
 * Builds LvmPeerDisks for a disk stored in a backup, with one opener for each other stored file
 * big enough to hold a physical volume. The files come either from a folder listing given now or
 * from a restore point's machine listing, which a deferred lambda reads. When an opener is called,
 * it reads its file through a freshly made reader and unwraps it with WrappedDisk. diskIn keeps
 * the file and its wrapper alive behind the pointer it returns. A failure gives a null pointer,
 * with the reason written to `problem`.
 */
#include "StoredDiskPeers.h"

#include "BackupTree.h"
#include "PointFileSource.h"
#include "StoredFileReader.h"
#include "WrappedDisk.h"

namespace orvane {

namespace {

// A stored file and the disk read from it, kept together.
struct OpenedDisk {
    // `wrapped` is opened over this file and, as the later member, is destroyed before it.
    std::unique_ptr<ByteSource> file;
    WrappedDisk wrapped;
};

std::shared_ptr<const ByteSource> diskIn(std::unique_ptr<ByteSource> file, std::string& problem)
{
    auto opened = std::make_shared<OpenedDisk>();
    opened->file = std::move(file);
    const ReadResult unwrapped = opened->wrapped.open(*opened->file);
    if (!unwrapped.ok()) {
        problem = unwrapped.what;
        return nullptr;
    }
    // Aliasing constructor: the pointer shows the unwrapped disk but owns the whole OpenedDisk, so
    // the stored file and its wrapper stay open until the last copy is released.
    return std::shared_ptr<const ByteSource>(opened, &opened->wrapped.disk());
}

bool worthOpening(const DirItemRecord& item)
{
    return item.isStoredFile() && item.size() >= StoredDiskPeers::kMinBytes;
}

} // namespace

std::shared_ptr<LvmPeerDisks> StoredDiskPeers::InFolder(BackupStorage& storage, const std::vector<DirItemRecord>& items,
                                                        const std::string& folderPath, const std::string& ownName,
                                                        BlockCheck check)
{
    const std::string folder = BackupTree::ShownPath(folderPath);
    // The root keeps a single slash: folder "/" gives "/disk.img", while folder "/vm" gives
    // "/vm/disk.img".
    const std::string prefix = folder == "/" ? folder : folder + "/";
    auto peers = std::make_shared<LvmPeerDisks>(prefix + ownName);
    for (const DirItemRecord& item : items) {
        // Skips entries that are not stored files, files under kMinBytes, and this disk itself,
        // matched by its bare name.
        if (!worthOpening(item) || item.name() == ownName)
            continue;
        BackupStorage* from = &storage;
        // Nothing is read here: the lambda holds a copy of the item and the storage pointer, and
        // it opens the file only when the peers call it.
        auto open = [from, item, check](std::string& problem) -> std::shared_ptr<const ByteSource> {
            auto reader = std::make_unique<StoredFileReader>();
            const ReadResult attached = reader->attach(from);
            if (!attached.ok()) {
                problem = attached.what;
                return nullptr;
            }
            reader->setFileSize(item.size());
            reader->setBlockCheck(check);
            const PageRef table = item.tableRef();
            // The block list is located by the page and bank of the item's table reference; if it
            // does not load, there is no reader to unwrap.
            if (reader->loadItem(table.page, table.bank, false, TaskContext::Silent()) != AllocationOutcome::RecordsAvailable) {
                problem = "its block list cannot be compiled";
                return nullptr;
            }
            return diskIn(std::move(reader), problem);
        };
        // The loop stops at the first add that is refused, so no later items are offered.
        if (!peers->add(prefix + item.name(), std::move(open)))
            break;
    }
    return peers;
}

std::shared_ptr<LvmPeerDisks> StoredDiskPeers::AtPoint(std::shared_ptr<const BackupSet> set, const RestorePoint& point,
                                                       const std::string& ownPath, BlockCheck check)
{
    const std::string ownName = BackupTree::ShownPath(ownPath);
    // The lambdas below keep only the address of `point`, not a copy.
    const RestorePoint* at = &point;
    // The machine's folder is listed from the point's file only when a group needs the peers.
    auto list = [set, at, ownName, check] {
        std::vector<std::pair<std::string, LvmPeerDisks::Opener>> offered;
        FolderListing listing;
        std::string error;
        if (!set->ListMachineFiles(*at, listing, error))
            return offered;
        for (const DirItemRecord& item : listing.items) {
            const std::string path = set->MachineFilePath(*at, item.name());
            // This disk is recognised by comparing shown paths, both sides passed through
            // ShownPath.
            if (!worthOpening(item) || BackupTree::ShownPath(path) == ownName)
                continue;
            auto open = [set, at, path, check](std::string& problem) -> std::shared_ptr<const ByteSource> {
                auto source = std::make_unique<PointFileSource>();
                if (!set->OpenFile(*at, path, *source, problem))
                    return nullptr;
                source->setBlockCheck(check);
                return diskIn(std::move(source), problem);
            };
            offered.emplace_back(BackupTree::ShownPath(path), std::move(open));
        }
        return offered;
    };
    return std::make_shared<LvmPeerDisks>(ownName, std::move(list));
}

} // namespace orvane

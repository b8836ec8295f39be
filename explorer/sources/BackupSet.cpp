/*
 * Loads a set of backup container files, opens each through the opening sequence, reads its
 * summary.xml, and then groups the entries into chains of restore points. storages_ runs parallel
 * to entries_, with a null storage for any entry that has no summary, and ListMachineFiles refuses
 * those. OpenFile builds the layers of one file from the containers its point needs. It stops at
 * the first container that holds the file whole, at a gap in point numbers, at a container without
 * the file, or at one whose block list cannot be read.
 */
#include "BackupSet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AllocationOutcome.h"
#include "BackupTree.h"
#include "OpeningSequence.h"
#include "SameFile.h"
#include "StoredFileSource.h"
#include "TaskContext.h"
#include "XmlAttributeReader.h"

namespace orvane {

namespace {

constexpr const char* kSummaryName = "summary.xml";

// The regular files of a folder, by name.
bool folderFiles(const std::string& folder, std::vector<std::string>& names, std::string& error)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    // Entries are checked with stat, which follows links, so a link to a regular file is listed
    // while folders and other kinds are not.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name != "." && name != ".." && ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorted, so a folder's files are added in a fixed order whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return true;
}

// The stored file's whole bytes, checked block by block.
bool readSmallFile(BackupStorage& storage, const DirItemRecord& item, std::string& text, std::string& why)
{
    // An oversized entry is refused before any bytes are allocated for it.
    if (item.size() > XmlAttributeReader::kMaxText) {
        why = "its summary.xml is " + std::to_string(item.size()) + " bytes, more than a summary holds";
        return false;
    }
    StoredFileSource source;
    ReadResult ready = source.attach(&storage);
    BlockRecordList list;
    const PageRef table = item.tableRef();
    const AllocationOutcome compiled
        = storage.CompileFileAllocation(table.page, table.bank, &list, TaskContext::Silent(), item.size());
    // An empty file needs no block list, so only a file with bytes requires the compile to have
    // found records.
    if (!ready.ok() || (item.size() > 0 && compiled != AllocationOutcome::RecordsAvailable)) {
        why = "the block list of its summary.xml cannot be read";
        return false;
    }
    source.setFileSize(item.size());
    source.setBlockList(std::move(list));
    // The string is sized first and filled in place, so the whole summary is read in one call.
    text.assign(item.size(), '\0');
    const ReadResult read = source.read(0, item.size(), reinterpret_cast<uint8_t*>(text.data()));
    if (!read.ok()) {
        why = "its summary.xml cannot be read: " + read.Text();
        return false;
    }
    return true;
}

// An increment's list leaves out what did not change; any other list holds
// the file whole. An increment's empty list of a file with bytes changed none.
bool holdsWhole(const BlockRecordList& list, uint64_t size, const BackupSummary& summary)
{
    // The first record decides: an increment entry marks a list of changes only.
    if (list.Count() > 0)
        return !list.at(0).isIncrementEntry();
    return size == 0 || summary.pointType == BackupSummary::PointType::Full;
}

// A stored file's block list: from the container's cache when a complete one
// is kept there, else compiled (which keeps it for the next opening).
AllocationOutcome loadBlockList(BackupStorage& storage, const DirItemRecord& item, BlockRecordList& list)
{
    const PageRef table = item.tableRef();
    storage.LoadFileAllocationCache(table.page, table.bank, list);
    // A cached list with no records counts as none kept, and the list is cleared before it is
    // compiled into.
    if (list.Count() > 0)
        return AllocationOutcome::RecordsAvailable;
    list.Clear();
    return storage.CompileFileAllocation(table.page, table.bank, &list, TaskContext::Silent(), item.size());
}

} // namespace

BackupSet::BackupSet(std::string workRoot) : workRoot_(std::move(workRoot)) {}
BackupSet::~BackupSet() = default;

bool BackupSet::ReadSummary(BackupStorage& storage, BackupSummary& summary, std::string& why)
{
    BackupTree tree(storage);
    DirItemRecord item;
    std::string error;
    // summary.xml is looked for at the top first, then in each top-level folder, and the first one
    // found is kept.
    bool found = tree.FindStoredFile(kSummaryName, item, error);
    if (!found) {
        PageRef root;
        const FolderListing listing = tree.FindFolder("", root, error) ? tree.List(root) : FolderListing{};
        for (const DirItemRecord& folder : listing.items)
            if (!found && folder.isFolder())
                found = tree.FindStoredFile(folder.name() + "/" + kSummaryName, item, error);
    }
    if (!found) {
        why = "it holds no summary.xml";
        return false;
    }
    std::string text;
    if (!readSmallFile(storage, item, text, why))
        return false;
    if (!BackupSummary::Parse(text, summary, error)) {
        why = "its summary.xml cannot be read: " + error;
        return false;
    }
    return true;
}

void BackupSet::addFile(const std::string& path, const std::string& name)
{
    // A file given twice (in a folder and by name) is one file of the set.
    for (const BackupSetEntry& earlier : entries_)
        if (SameFile(earlier.path, path))
            return;
    BackupSetEntry entry;
    entry.path = path;
    entry.name = name;
    auto storage = std::make_unique<BackupStorage>();
    storage->SetWorkRoot(workRoot_);
    // Each file gets its own storage with the set's work root. A file that opens but has no
    // readable summary is still kept as an entry with its problem, so it can be named in errors.
    const OpeningResult opened = RunOpeningSequence(*storage, path, OpeningReport{});
    if (opened.outcome == OpeningOutcome::CannotOpen)
        entry.problem = "cannot open: " + (opened.failureText.empty() ? opened.opened.what : opened.failureText);
    else if (opened.outcome != OpeningOutcome::Opened)
        entry.problem = opened.failureText.empty() ? std::string("its metadata cannot be read") : opened.failureText;
    else if (opened.encrypted)
        entry.problem = kEncryptedBackupText;
    else
        entry.hasSummary = ReadSummary(*storage, entry.summary, entry.problem);
    // Storage is dropped for any entry without a summary; the null slot keeps storages_ indexed
    // like entries_.
    if (!entry.hasSummary)
        storage.reset();
    entries_.push_back(std::move(entry));
    storages_.push_back(std::move(storage));
}

bool BackupSet::Load(const std::vector<std::string>& paths, std::string& error)
{
    for (const std::string& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            addFile(path, BackupSummary::FileNameOf(path));
            continue;
        }
        std::vector<std::string> names;
        // A folder adds each of its regular files. A failed stat or listing ends the load before
        // any chains are formed.
        if (!folderFiles(path, names, error))
            return false;
        for (const std::string& name : names)
            addFile(path + "/" + name, name);
    }
    chains_ = PointChain::Group(entries_);
    return true;
}

bool BackupSet::FindPoint(const std::string& which, const PointChain*& chain, const RestorePoint*& point,
                          std::string& error) const
{
    chain = nullptr;
    point = nullptr;
    if (chains_.empty()) {
        error = "no file of the set holds a restore point";
        return false;
    }
    const PointChain& first = chains_.front();
    for (const PointChain& c : chains_)
        if (c.backupId != first.backupId || c.objectId != first.objectId) {
            error = "the set holds more than one backup or machine; give the files of one";
            return false;
        }
    if (which == "latest") {
        // "latest" takes the last chain's latest point. If that chain has none, false is returned
        // and error is left as it was.
        chain = &chains_.back();
        point = chain->Latest();
        return point != nullptr;
    }
    uint64_t number = 0;
    // Digits only and at most 18 of them, so stoull neither throws nor overflows:
    // 999999999999999999 fits in 64 bits.
    if (which.empty() || which.size() > 18 || which.find_first_not_of("0123456789") != std::string::npos) {
        error = "--point takes a point number or latest, not \"" + which + "\"";
        return false;
    }
    number = std::stoull(which);
    // Chains are searched in order, and the first one holding that number wins.
    for (const PointChain& c : chains_)
        if (const RestorePoint* found = c.Find(number)) {
            chain = &c;
            point = found;
            return true;
        }
    error = "the set holds no point " + which + " (see `orvane-cli points`)";
    return false;
}

bool BackupSet::ListMachineFiles(const RestorePoint& point, FolderListing& listing, std::string& error) const
{
    const BackupSetEntry& entry = entries_[point.entry];
    BackupStorage* storage = storages_[point.entry].get();
    // An entry without a summary has no storage, so its problem is given as the error.
    if (!storage) {
        error = entry.name + ": " + entry.problem;
        return false;
    }
    BackupTree tree(*storage);
    PageRef folder;
    if (!tree.FindFolder(entry.summary.insideDir, folder, error)) {
        error = entry.name + ": " + error;
        return false;
    }
    listing = tree.List(folder);
    return true;
}

std::string BackupSet::PointText(const RestorePoint& point) const
{
    return "point " + std::to_string(point.number) + ", " + entries_[point.entry].name;
}

bool BackupSet::Reads(const RestorePoint& point, const std::string& path) const
{
    for (size_t entry : point.needs)
        if (SameFile(entries_[entry].path, path))
            return true;
    return false;
}

std::string BackupSet::MachineFilePath(const RestorePoint& point, const std::string& name) const
{
    const std::string& folder = entries_[point.entry].summary.insideDir;
    return folder.empty() ? name : folder + "/" + name;
}

std::string BackupSet::pathIn(size_t entry, size_t pointEntry, const std::string& path) const
{
    // The product writes the folder with or without a leading slash.
    auto folder = [this](size_t e) {
        const std::string& dir = entries_[e].summary.insideDir;
        // "/a" and "a" both become "a".
        return dir.empty() || dir[0] != '/' ? dir : dir.substr(1);
    };
    const std::string own = folder(pointEntry), other = folder(entry);
    std::vector<std::string> parts = BackupTree::SplitPath(path);
    // A path is rewritten only when both folders are known and its first part is the point's own
    // folder. With own "m1" and other "m0", "m1/x/y" becomes "m0/x/y"; any other path is used as
    // given.
    if (own.empty() || other.empty() || parts.empty() || parts.front() != own)
        return path;
    std::string result = other;
    for (size_t i = 1; i < parts.size(); ++i)
        result += "/" + parts[i];
    return result;
}

bool BackupSet::OpenFile(const RestorePoint& point, const std::string& path,
                         PointFileSource& source, std::string& error) const
{
    std::vector<PointFileSource::Layer> layers;
    bool whole = false;
    std::string broken;
    // From the point's own file back to the newest that holds the file whole.
    for (auto it = point.needs.rbegin(); it != point.needs.rend() && !whole; ++it) {
        BackupStorage& storage = *storages_[*it];
        const BackupSetEntry& entry = entries_[*it];
        // Past a missing point, which blocks it changed is not known: what the older files hold may be stale.
        if (it != point.needs.rbegin() && entry.summary.pointNumber + 1 != entries_[*(it - 1)].summary.pointNumber)
            break;
        DirItemRecord item;
        std::string missing;
        // Each older container is searched under its own folder through pathIn. If the point's own
        // container lacks the file, that is the error; if an older one lacks it, the newer layers
        // are taken as whole.
        if (!BackupTree(storage).FindStoredFile(pathIn(*it, point.entry, path), item, missing)) {
            if (layers.empty()) {
                error = entry.name + ": " + missing;
                return false;
            }
            // The file came into being after this point: what is older is no part of it.
            whole = true;
            break;
        }
        PointFileSource::Layer layer;
        layer.fileName = entry.name;
        layer.storage = &storage;
        layer.fileSize = item.size();
        const AllocationOutcome compiled = loadBlockList(storage, item, layer.list);
        // An increment's file whose tables list no block changed none of it.
        const bool unchanged = entry.summary.pointType == BackupSummary::PointType::Increment
            && compiled == AllocationOutcome::NoTables && layer.list.Count() == 0;
        // An increment whose tables list no block for this file becomes a layer with an empty list
        // that is read through to older layers, not a failure.
        if (item.size() > 0 && compiled != AllocationOutcome::RecordsAvailable && !unchanged) {
            const std::string text = entry.name + ": " + BackupTree::ShownPath(path)
                + ": its block list cannot be read (" + AllocationOutcomeText(compiled) + ")";
            if (layers.empty()) {
                error = text;
                return false;
            }
            // An older file that cannot give its list: the blocks only it holds cannot be had.
            broken = text;
            break;
        }
        // A layer that holds the file whole ends the loop at the next check.
        whole = holdsWhole(layer.list, item.size(), entry.summary);
        layers.push_back(std::move(layer));
    }
    // Reversed so the layers run oldest first and newest last.
    std::reverse(layers.begin(), layers.end());
    std::string why = "no file of the chain up to point " + std::to_string(point.number) + " holds it";
    std::string missing = broken;
    for (const std::string& note : point.missing)
        missing += (missing.empty() ? "" : "; ") + note;
    // The reasons are added only when the chain did not give the whole file. A broken list and the
    // point's missing notes are joined with "; ".
    if (!whole && !missing.empty())
        why += " (" + missing + ")";
    return source.Open(std::move(layers), whole, why, error);
}

} // namespace orvane

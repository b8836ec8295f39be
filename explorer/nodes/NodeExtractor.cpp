/*
 * Copies files and folder trees from an image's NodeTree to the local disk. ExtractFolder opens
 * the destination and recurses through extractFolderInto and extractEntry. Each subfolder is made
 * with mkdirat and openat relative to its parent's descriptor, and entries are named through a
 * NameSanitiser per folder. writeFile reads the node record, and copyData streams its data in
 * chunks through ReadNodeData. Every skip, renaming or damaged read becomes a notice and a counter
 * in result_, which each Extract call resets.
 */
#include "NodeExtractor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NameSanitiser.h"
#include "NodeData.h"

namespace orvane {

namespace {

std::string errnoText(int error)
{
    // ELOOP is what O_NOFOLLOW yields on a symbolic link, so it is reworded rather than shown as
    // strerror's text.
    return error == ELOOP ? "is a symbolic link; not followed" : std::strerror(error);
}

// Why `name` in `folderFd` could not be opened: a symbolic link there is named as one.
std::string openFailure(int folderFd, const std::string& name, int error)
{
    struct stat st {};
    // The entry is inspected without following links, so a symbolic link is named as one whatever
    // errno the open gave.
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return errnoText(ELOOP);
    return errnoText(error);
}

bool writeAll(int fd, const uint8_t* data, uint64_t length)
{
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, length);
        // A write interrupted by a signal is retried. A short write advances the pointer and loops
        // for the rest.
        if (wrote < 0 && errno == EINTR)
            continue;
        // Zero or any other error ends the copy and leaves errno for the caller's message.
        if (wrote <= 0)
            return false;
        data += wrote;
        length -= uint64_t(wrote);
    }
    return true;
}

// The file's times as the image holds them; a time the local disk cannot take is left.
void setTimes(int fd, const NodeRecord& node)
{
    // The nanoseconds stay zero, so the times are set to whole seconds; a failing futimens is
    // ignored.
    struct timespec times[2] = {};
    times[0].tv_sec = time_t(node.accessed);
    times[1].tv_sec = time_t(node.modified);
    ::futimens(fd, times);
}

std::string childPath(const std::string& folder, const std::string& name)
{
    // Builds paths for messages only: "" and "a" give "a", "/" and "a" give "/a", "x" and "a" give
    // "x/a".
    return folder.empty() || folder == "/" ? folder + name : folder + "/" + name;
}

} // namespace

NodeExtractor::NodeExtractor(NodeTree& tree, const ByteSource& disk, Report report)
    : tree_(tree), disk_(disk), report_(std::move(report)), chunk_(kChunkSize)
{
}

void NodeExtractor::notice(const std::string& line) const
{
    if (report_.notice)
        report_.notice(line);
}

NodeExtractor::Result NodeExtractor::ExtractFile(uint64_t node, const std::string& shownPath, const std::string& destination)
{
    result_ = Result();
    writeFile(node, shownPath, FileTarget{AT_FDCWD, destination, false});
    return result_;
}

NodeExtractor::Result NodeExtractor::ExtractFolder(uint64_t folder, const std::string& shownPath,
                                                   const std::string& destination)
{
    result_ = Result();
    // An existing destination is accepted; the open below then refuses it if it is a link or not a
    // folder.
    if (::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) {
        result_.destinationFailed = true;
        result_.destinationError = destination + ": cannot be made: " + std::strerror(errno);
        return result_;
    }
    // Every later file and folder is made relative to this descriptor, so links inside the tree
    // are never followed out of it.
    const int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result_.destinationFailed = true;
        result_.destinationError = destination + ": cannot be opened as a folder: " + openFailure(AT_FDCWD, destination, errno);
        return result_;
    }
    // total_ is the progress denominator, taken from a full walk before any byte is written.
    total_ = announcedBytes(folder);
    // entered holds every folder node extracted so far and is shared across the whole recursion,
    // so loops in the tree are caught.
    std::set<uint64_t> entered;
    extractFolderInto(folder, fd, shownPath, entered, 0);
    ::close(fd);
    return result_;
}

uint64_t NodeExtractor::announcedBytes(uint64_t folder)
{
    uint64_t total = 0;
    std::vector<std::string> ignored;   // the extraction itself reports them
    tree_.Walk(
        folder, [&](const NodeTree::WalkItem& item) { total += item.entry.isFolder || item.entry.isLink ? 0 : item.entry.size; }, ignored);
    return total;
}

void NodeExtractor::extractFolderInto(uint64_t folder, int folderFd, const std::string& shownPath,
                                      std::set<uint64_t>& entered, int depth)
{
    // The folder is marked on entry, so a folder that lists itself or an ancestor is refused in
    // extractEntry.
    entered.insert(folder);
    std::string problem;
    const auto node = tree_.Folder(folder, problem);
    if (!node) {
        notice(NameSanitiser::Shown(shownPath) + ": " + problem + "; its contents are not written");
        ++result_.skipped;
        return;
    }
    if (!node->problem.ok()) {
        notice(NameSanitiser::Shown(shownPath) + ": its listing may be incomplete (" + node->problem.Text() + ")");
        // A folder that was only partly listed counts as skipped, but its readable entries are
        // still extracted.
        ++result_.skipped;
    }
    // A fresh sanitiser serves each folder, since names only need to stay apart within one folder.
    NameSanitiser names;
    for (const NodeEntry& entry : node->entries) {
        if (NodeTree::IsSelfOrParent(entry))
            continue;
        std::string reason;
        const std::string name = names.Sanitise(entry.name, reason);
        const std::string entryPath = childPath(shownPath, entry.name);
        if (!reason.empty())
            notice(NameSanitiser::Shown(entryPath) + ": written as \"" + NameSanitiser::Shown(name) + "\" (" + reason + ")");
        extractEntry(entry, folderFd, name, entryPath, entered, depth);
    }
}

void NodeExtractor::extractEntry(const NodeEntry& entry, int folderFd, const std::string& name,
                                 const std::string& shownPath, std::set<uint64_t>& entered, int depth)
{
    if (entry.isLink) {
        notice(NameSanitiser::Shown(shownPath) + ": a symbolic link; not made");
        ++result_.links;
        return;
    }
    if (!entry.isFolder) {
        writeFile(entry.node, shownPath, FileTarget{folderFd, name, true});
        return;
    }
    const std::string shown = NameSanitiser::Shown(shownPath);
    if (entered.count(entry.node) != 0) {
        notice(shown + ": folder node " + std::to_string(entry.node) + " was extracted already (the tree loops); not entered");
        ++result_.skipped;
        return;
    }
    // Depth counts from the extracted folder; entering this one would make depth + 1, which must
    // stay below the tree's limit.
    if (depth + 1 >= NodeTree::kMaxDepth) {
        notice(shown + ": folders nest deeper than " + std::to_string(NodeTree::kMaxDepth) + "; not entered");
        ++result_.skipped;
        return;
    }
    // An existing folder of this name is reused; openat with O_NOFOLLOW then refuses it if it is a
    // link.
    if (::mkdirat(folderFd, name.c_str(), 0755) != 0 && errno != EEXIST) {
        notice(shown + ": cannot make the folder: " + errnoText(errno));
        ++result_.skipped;
        return;
    }
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        notice(shown + ": cannot open the folder made for it: " + openFailure(folderFd, name, errno));
        ++result_.skipped;
        return;
    }
    ++result_.folders;
    extractFolderInto(entry.node, fd, shownPath, entered, depth + 1);
    ::close(fd);
}

void NodeExtractor::writeFile(uint64_t number, const std::string& shownPath, const FileTarget& target)
{
    const std::string shown = NameSanitiser::Shown(shownPath);
    NodeRecord node;
    const ReadResult read = tree_.Read(number, node);
    if (!read.ok()) {
        notice(shown + ": node " + std::to_string(number) + " cannot be read: " + read.Text() + "; not written");
        ++result_.skipped;
        return;
    }
    if (node.isFolder) {
        notice(shown + ": node " + std::to_string(number) + " is a folder where a file was listed; not written");
        ++result_.skipped;
        return;
    }
    if (node.isLink) {
        notice(shown + ": a symbolic link to \"" + NameSanitiser::Shown(node.linkTarget) + "\"; not made");
        ++result_.links;
        return;
    }
    if (node.problem.problem == ReadProblem::Unsupported) {
        notice(shown + ": " + node.problem.Text() + "; not written");
        ++result_.skipped;
        return;
    }
    // Files inside a folder are made with O_EXCL, so an existing file is never overwritten. A
    // single extracted file truncates its named target instead.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (target.fresh ? O_EXCL : O_TRUNC);
    const int fd = ::openat(target.folderFd, target.name.c_str(), flags, 0644);
    if (fd < 0) {
        const std::string why = target.fresh && errno == EEXIST ? "exists already; left as it is"
                                                                : openFailure(target.folderFd, target.name, errno);
        // Inside a folder, one failure only skips that file. For a single-file extraction, the
        // failure is the destination's.
        if (target.fresh) {
            notice(shown + ": cannot be written: " + why);
            ++result_.skipped;
        } else {
            result_.destinationFailed = true;
            result_.destinationError = target.name + ": " + why;
        }
        return;
    }
    ReadResult problem = node.problem;
    uint64_t badChunks = 0;
    // Files inside a folder leave total_ at the folder-wide sum that ExtractFolder set.
    if (!target.fresh)
        total_ = node.size;   // a file extracted on its own is the whole of the work
    const bool written = copyData(node, fd, problem, badChunks);
    // Times are set after the data, since writing would move the modification time again.
    setTimes(fd, node);
    if (::close(fd) != 0 || !written) {
        result_.destinationFailed = true;
        result_.destinationError = (target.fresh ? shown : target.name) + ": cannot be written: " + std::strerror(errno);
        return;
    }
    ++result_.files;
    if (problem.ok())
        return;
    // The chunk count is rounded up, so a file of two and a half chunks counts 3.
    const uint64_t chunks = (node.size + kChunkSize - 1) / kChunkSize;
    notice(shown + ": " + problem.Text()
           + (badChunks > 0 ? " (" + std::to_string(badChunks) + " of its " + std::to_string(chunks) + " MiB)" : "")
           + "; written as zeros there");
    // A problem of kind Absent counts the file as absent; any other kind counts it as damaged.
    ++(problem.problem == ReadProblem::Absent ? result_.absentFiles : result_.damagedFiles);
}

bool NodeExtractor::copyData(const NodeRecord& node, int fd, ReadResult& problem, uint64_t& badChunks)
{
    for (uint64_t offset = 0; offset < node.size; offset += kChunkSize) {
        const uint64_t length = std::min<uint64_t>(kChunkSize, node.size - offset);
        const ReadResult part = ReadNodeData(disk_, node, offset, length, chunk_.data());
        // A failed chunk is still written as the zeros that ReadNodeData filled in, so the file
        // keeps its size and its offsets.
        if (!part.ok()) {
            problem.Note(part.problem, part.what);
            ++badChunks;
        }
        if (!writeAll(fd, chunk_.data(), length))
            return false;
        result_.bytes += length;
        // Taking the larger of the two keeps progress at or below the total when more bytes arrive
        // than were announced.
        if (report_.progress)
            report_.progress(result_.bytes, std::max(total_, result_.bytes));
    }
    return true;
}

} // namespace orvane

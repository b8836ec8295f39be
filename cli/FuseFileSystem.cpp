#define FUSE_USE_VERSION 312
#include "FuseFileSystem.h"
#include "MountInfo.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace orvane::cli {

namespace {

// The tree never changes while mounted: the kernel may keep what it is told.
constexpr double kKeepSeconds = 86400.0;
// The read size files suggest (st_blksize): their block size within these bounds.
constexpr uint64_t kSmallestReadSize = 4096;
constexpr uint64_t kLargestReadSize = 8u << 20;

const MountTree& treeOf(fuse_req_t request)
{
    return static_cast<const FuseFileSystem*>(fuse_req_userdata(request))->Tree();
}

struct stat attributesOf(uint64_t number, const MountTree::Node& node)
{
    struct stat st {};
    st.st_ino = number;
    st.st_uid = getuid();
    st.st_gid = getgid();
    st.st_blksize = kSmallestReadSize;
    if (node.folder) {
        st.st_mode = S_IFDIR | 0555;
        st.st_nlink = 2;
        st.st_mtim = st.st_atim = st.st_ctim = node.folderTime;
        return st;
    }
    const MountedFile& file = node.file;
    // Readers that size their reads by st_blksize (cat, cp) ask for a whole block at a time.
    st.st_blksize = blksize_t(std::clamp<uint64_t>(file.holeBlockSize, kSmallestReadSize, kLargestReadSize));
    st.st_mode = S_IFREG | 0444;
    st.st_nlink = 1;
    st.st_size = off_t(file.size);
    st.st_blocks = blkcnt_t((node.heldBytes + 511) / 512);
    st.st_mtim = file.modified;
    st.st_atim = file.accessed;
    st.st_ctim = file.changed;
    return st;
}

void replyEntry(fuse_req_t request, uint64_t number, const MountTree::Node& node)
{
    fuse_entry_param entry {};
    entry.ino = number;
    entry.attr = attributesOf(number, node);
    entry.attr_timeout = kKeepSeconds;
    entry.entry_timeout = kKeepSeconds;
    fuse_reply_entry(request, &entry);
}

void lookUp(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    const MountTree& tree = treeOf(request);
    const uint64_t number = tree.Lookup(parent, name);
    const MountTree::Node* node = tree.Find(number);
    if (!node) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    replyEntry(request, number, *node);
}

void getAttributes(fuse_req_t request, fuse_ino_t number, fuse_file_info*)
{
    const MountTree::Node* node = treeOf(request).Find(number);
    if (!node) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    const struct stat st = attributesOf(number, *node);
    fuse_reply_attr(request, &st, kKeepSeconds);
}

void openFolder(fuse_req_t request, fuse_ino_t number, fuse_file_info* info)
{
    const MountTree::Node* node = treeOf(request).Find(number);
    if (!node)
        fuse_reply_err(request, ENOENT);
    else if (!node->folder)
        fuse_reply_err(request, ENOTDIR);
    else {
        info->cache_readdir = 1;
        fuse_reply_open(request, info);
    }
}

// Entry k of a folder's listing: ".", "..", then its children as added.
void readFolder(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset, fuse_file_info*)
{
    const MountTree& tree = treeOf(request);
    const MountTree::Node* node = tree.Find(number);
    if (!node || !node->folder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    const size_t count = node->order.size() + 2;
    for (size_t k = size_t(std::max<off_t>(offset, 0)); k < count; ++k) {
        const uint64_t child = k == 0 ? number : k == 1 ? node->parent : node->order[k - 2];
        const MountTree::Node* entry = tree.Find(child);
        const struct stat st = attributesOf(child, *entry);
        const std::string name = k == 0 ? "." : k == 1 ? ".." : entry->name;
        const size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(), &st, off_t(k + 1));
        if (needed > size - used)
            break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void openFile(fuse_req_t request, fuse_ino_t number, fuse_file_info* info)
{
    const MountTree::Node* node = treeOf(request).Find(number);
    if (!node)
        fuse_reply_err(request, ENOENT);
    else if (node->folder)
        fuse_reply_err(request, EISDIR);
    else if ((info->flags & O_ACCMODE) != O_RDONLY)
        fuse_reply_err(request, EROFS);
    else {
        const auto* fileSystem = static_cast<const FuseFileSystem*>(fuse_req_userdata(request));
        if (fileSystem->PageCache()) {
            fileSystem->WidenReadAhead();
            info->keep_cache = 1;
        } else {
            // A reader's read comes here whole and its bytes go straight into
            // its buffer: no page cache to fill page by page and copy out of
            // again, which costs a sequential reader more than the decode.
            info->direct_io = 1;
        }
        fuse_reply_open(request, info);
    }
}

// The cache's blocks handed to the kernel as they are: one write of all the
// pieces, no copy of their bytes here (libfuse's fuse_reply_data would gather
// a read that spans two blocks into a fresh buffer first).
void replyFromCache(fuse_req_t request, const MountedFile& file, uint64_t at, uint64_t length)
{
    std::vector<CachedSource::Piece> pieces;
    if (!file.blocks->pieces(file.blocksOffset + at, length, pieces).ok()) {
        fuse_reply_err(request, EIO);
        return;
    }
    std::vector<iovec> parts(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        parts[i].iov_base = pieces[i].block->bytes.get() + pieces[i].offset;
        parts[i].iov_len = pieces[i].length;
    }
    fuse_reply_iov(request, parts.data(), int(parts.size()));
}

void readFile(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset, fuse_file_info*);

// No exception may leave a request into the C library: memory that cannot be
// had fails the read.
void readFileGuarded(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset, fuse_file_info* info)
{
    try {
        readFile(request, number, size, offset, info);
    } catch (const std::bad_alloc&) {
        fuse_reply_err(request, ENOMEM);
    } catch (...) {
        fuse_reply_err(request, EIO);
    }
}

void readFile(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset, fuse_file_info*)
{
    const MountTree::Node* node = treeOf(request).Find(number);
    if (!node || node->folder || offset < 0) {
        fuse_reply_err(request, node && node->folder ? EISDIR : EINVAL);
        return;
    }
    const MountedFile& file = node->file;
    const uint64_t at = uint64_t(offset);
    const uint64_t length = at < file.size ? std::min<uint64_t>(size, file.size - at) : 0;
    if (length > 0 && file.blocks) {
        replyFromCache(request, file, at, length);
        return;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max<uint64_t>(length, 1)]);
    // Never zeros standing for data: the reason went to the log when the block was read.
    if (length > 0 && !file.source->read(at, length, buffer.get()).ok()) {
        fuse_reply_err(request, EIO);
        return;
    }
    fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.get()), length);
}

void seekFile(fuse_req_t request, fuse_ino_t number, off_t offset, int whence, fuse_file_info*)
{
    const MountTree::Node* node = treeOf(request).Find(number);
    if (!node || node->folder || offset < 0 || (whence != SEEK_DATA && whence != SEEK_HOLE)) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    const std::optional<uint64_t> found =
        whence == SEEK_DATA ? node->file.nextData(uint64_t(offset)) : node->file.nextHole(uint64_t(offset));
    if (!found)
        fuse_reply_err(request, ENXIO);
    else
        fuse_reply_lseek(request, off_t(*found));
}

// A read-only file system that is full: its size, nothing free.
void tellSize(fuse_req_t request, fuse_ino_t)
{
    const auto* fileSystem = static_cast<const FuseFileSystem*>(fuse_req_userdata(request));
    constexpr uint64_t kUnit = 4096;
    struct statvfs st {};
    st.f_bsize = kUnit;
    st.f_frsize = kUnit;
    st.f_blocks = fsblkcnt_t((fileSystem->SizeBytes() + kUnit - 1) / kUnit);
    st.f_files = fsfilcnt_t(fileSystem->Tree().NodeCount());
    st.f_namemax = 255;
    st.f_flag = ST_RDONLY;
    fuse_reply_statfs(request, &st);
}

fuse_lowlevel_ops operations()
{
    fuse_lowlevel_ops ops {};
    ops.lookup = lookUp;
    ops.getattr = getAttributes;
    ops.opendir = openFolder;
    ops.readdir = readFolder;
    ops.open = openFile;
    ops.read = readFileGuarded;
    ops.lseek = seekFile;
    ops.statfs = tellSize;
    return ops;
}

// A file system name may not hold the option separators.
std::string optionValue(std::string text)
{
    std::replace(text.begin(), text.end(), ',', '_');
    std::replace(text.begin(), text.end(), '\\', '_');
    return text;
}

} // namespace

FuseFileSystem::~FuseFileSystem()
{
    if (!session_)
        return;
    if (signalsSet_)
        fuse_remove_signal_handlers(session_);
    if (mounted_)
        fuse_session_unmount(session_);
    fuse_session_destroy(session_);
}

bool FuseFileSystem::Mount(const Options& options, std::string& error)
{
    sizeBytes_ = options.sizeBytes;
    pageCache_ = options.pageCache;
    mountPoint_ = options.mountPoint;
    std::string mountOptions = "ro,default_permissions,subtype=orvane,fsname=" + optionValue(options.fileSystemName);
    if (options.allowOther)
        mountOptions += ",allow_other";
    std::vector<std::string> words = {"orvane-cli", "-o", mountOptions};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
    const fuse_lowlevel_ops ops = operations();
    session_ = fuse_session_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (!session_) {
        error = "cannot start a FUSE session";
        return false;
    }
    if (fuse_session_mount(session_, options.mountPoint.c_str()) != 0) {
        error = "cannot mount on " + options.mountPoint + " (see the FUSE message above)";
        return false;
    }
    mounted_ = true;
    signalsSet_ = fuse_set_signal_handlers(session_) == 0;
    return true;
}

// The kernel sends reads of at most its read-ahead window (128 KiB unless
// told otherwise); 1 MiB ones, a block of the backup each, cost far fewer
// requests. Only root may widen the window; others keep the default.
void FuseFileSystem::WidenReadAhead() const
{
    std::call_once(readAheadWidened_, [this] {
        constexpr int kReadAheadKiB = 1024;
        // Not a stat of the mount point: that would wait on this process.
        const std::optional<MountInfo> mount = MountInfo::Find(mountPoint_);
        if (!mount)
            return;
        const std::string knob = "/sys/class/bdi/" + mount->device + "/read_ahead_kb";
        int current = 0;
        if (!(std::ifstream(knob) >> current) || current >= kReadAheadKiB)
            return;
        std::ofstream(knob) << kReadAheadKiB << "\n";
    });
}

bool FuseFileSystem::GoToBackground()
{
    return fuse_daemonize(0) == 0;
}

int FuseFileSystem::Serve()
{
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 16);
    const int ended = fuse_session_loop_mt(session_, config);
    fuse_loop_cfg_destroy(config);
    if (signalsSet_) {
        fuse_remove_signal_handlers(session_);
        signalsSet_ = false;
    }
    fuse_session_unmount(session_);
    mounted_ = false;
    // A signal's number: asked to end, which is a clean end.
    return ended > 0 ? 0 : ended;
}

} // namespace orvane::cli

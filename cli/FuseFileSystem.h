#pragma once
// The kernel's side of a mount: a FUSE 3 low-level session over a MountTree,
// read-only. Node numbers are the tree's; reads go to each file's byte source
// and any part that cannot be read makes the read fail with EIO (its reason is
// in the log, told when the block was read); SEEK_DATA and SEEK_HOLE answer
// from the file's holes; statfs tells the size given, all of it used. Requests
// are served on several threads at once. Files are opened for direct I/O
// unless the page cache is asked for, and suggest reads of a whole block.

#include <mutex>
#include <string>

#include "MountTree.h"

struct fuse_session;

namespace orvane::cli {

class FuseFileSystem {
public:
    struct Options {
        std::string mountPoint;
        std::string fileSystemName;     // what mount(8) lists as the source
        bool allowOther = false;
        uint64_t sizeBytes = 0;         // what df shows as the file system's size (all of it used)
        // Files read through the kernel's page cache; else each read comes
        // here as the reader asked for it (direct I/O).
        bool pageCache = false;
    };

    explicit FuseFileSystem(const MountTree& tree) : tree_(tree) {}
    ~FuseFileSystem();
    FuseFileSystem(const FuseFileSystem&) = delete;
    FuseFileSystem& operator=(const FuseFileSystem&) = delete;

    // Makes the session and mounts it; false with the reason in `error`.
    bool Mount(const Options& options, std::string& error);
    // Serves requests until the file system is unmounted or a signal (INT,
    // TERM, HUP) ends it, then unmounts: 0, or a negative errno when the
    // session failed.
    int Serve();

    // Leaves the terminal once the mount is ready: the parent process exits 0,
    // this one goes on with standard streams on /dev/null. False when it failed.
    static bool GoToBackground();

    const MountTree& Tree() const { return tree_; }
    // Once, on the first open: the kernel reads ahead 1 MiB at a time where
    // this process may say so (root), in place of its default 128 KiB.
    void WidenReadAhead() const;
    uint64_t SizeBytes() const { return sizeBytes_; }
    bool PageCache() const { return pageCache_; }

private:
    const MountTree& tree_;
    uint64_t sizeBytes_ = 0;
    bool pageCache_ = false;
    std::string mountPoint_;
    mutable std::once_flag readAheadWidened_;
    fuse_session* session_ = nullptr;
    bool mounted_ = false;
    bool signalsSet_ = false;
};

} // namespace orvane::cli

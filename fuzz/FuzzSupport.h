#pragma once
// What the harnesses share: a scratch folder per process (the engine keys its
// caches by the container's path, so every input is served from memory under
// the same path and meets an empty work root), a storage whose trace says
// nothing, and the steps the harnesses run on an opened container, each bounded
// so that one input costs at most a few MiB of reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BackupStorage.h"

namespace orvane::fuzz {

class Scratch {
public:
    // The process's scratch folder, made on first use under
    // $ORVANE_FUZZ_SCRATCH, /dev/shm, $TMPDIR or /tmp (the first that is
    // there) and removed when the process exits normally.
    static Scratch& Get();

    const std::string& folder() const { return folder_; }
    std::string ContainerPath() const { return folder_ + "/input.vbk"; }
    std::string WorkRoot() const { return folder_ + "/work"; }

    // Empties the work root and serves `size` bytes at `data` as the
    // container at ContainerPath(): opening it reads them in place, so they
    // must stay valid while it is read.
    void Prepare(const uint8_t* data, size_t size) const;
    // Serves the bytes as Prepare does, leaving the work root alone.
    void ServeContainer(const uint8_t* data, size_t size) const;

private:
    Scratch();
    std::string folder_;
};

// No trace lines, no developer lines: the console sink drops everything.
void Silence(BackupStorage& storage);

// A storage bound to the scratch work root, silenced.
void PrepareStorage(BackupStorage& storage);

// Bounds of the walks below, per input.
struct Limits {
    static constexpr int kMaxDepth = 12;              // folder nesting followed
    static constexpr uint64_t kMaxFolders = 256;      // folders listed
    static constexpr uint64_t kMaxItems = 20000;      // items looked at, all folders together
    static constexpr size_t kMaxStoredFiles = 24;     // stored files compiled and read
    // Of them, read with the block check on: hashing whole blocks is most of an input's time.
    static constexpr size_t kCheckedFiles = 2;
    static constexpr uint64_t kMaxReadBytes = 4ull << 20;   // bytes read through the stored-file reader
    static constexpr uint64_t kMaxFileBytes = 5ull << 18;   // of them per file: a block and a quarter
};

// The opening sequence on the container at `path`; true when it opened.
bool OpenContainer(BackupStorage& storage, const std::string& path);

// Lists the tree from the root through BackupTree, folder by folder, with a
// visited set on folder PageRefs and the bounds above.
void ListTree(BackupStorage& storage);

// The stored files of the root and of the root's folders, at most kMaxStoredFiles.
void CollectStoredFiles(BackupStorage& storage, std::vector<DirItemRecord>& files);

// Compiles the allocation of every stored file in the root and in the root's
// folders, loads it through the stored-file reader from its cache and reads
// the file (the first kCheckedFiles with the block check on): its first
// block and a quarter at most, within the read budget.
void CompileAndReadFiles(BackupStorage& storage);

} // namespace orvane::fuzz

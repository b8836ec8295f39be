#pragma once
// The Sleuth Kit as a reference reader of file systems in images: what
// `fls -r -p -l -o OFFSET` lists and what `icat -o OFFSET` and
// `tsk_recover -a -o OFFSET` read.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

struct FlsEntry {
    char type = '?';              // of the name: 'r' file, 'd' folder, 'l' link, 'V' virtual ...
    uint64_t node = 0;            // the inode or MFT record number ("64-128-2" gives 64)
    std::string path;             // from the root, "a/b/c"
    uint64_t size = 0;
    bool deleted = false;         // listed with "*"
    // As fls -l writes them: "2026-12-16 22:02:08 (UTC)".
    std::string modified, accessed, created;
};

// Every entry fls lists in the file system at sector `offset` of `image`.
std::vector<FlsEntry> FlsEntries(const std::string& image, uint64_t offset);
// Writes the allocated files of the file system at sector `offset` of `image`
// under `folder` by their paths, as `tsk_recover -a` reads them (it writes no
// empty files); false when it failed.
bool RecoverAllocatedFiles(const std::string& image, uint64_t offset, const std::string& folder);
// The data of node `node` as icat reads it; `status` is icat's exit status.
std::string IcatData(const std::string& image, uint64_t offset, uint64_t node, int* status = nullptr);

} // namespace orvane::testing

#pragma once
// XFS images made at test time: a folder tree written into a temporary folder
// is described in a mkfs.xfs prototype file, and `mkfs.xfs -p` builds the
// image from it without mounting anything. xfs_db reads the image back as a
// black box and, in expert mode, rewrites an inode's extents (the prototype
// path writes each file in one piece, with no holes).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

struct XfsImageOptions {
    bool checksums = true;                   // -m crc=1 (version 5) or crc=0 (version 4)
    std::string size = "320M";
    std::vector<std::string> extraArguments; // e.g. "-i", "size=256"
};

// The prototype file that describes `tree` (folders, regular files, symbolic
// links; names must hold no white space or colon, as the format splits on
// them).
std::string XfsPrototype(const std::string& tree);
// Makes a sparse image of options.size and runs mkfs.xfs -q -f -m crc=N
// [extra] -p PROTO on it. "" when it worked, else what mkfs.xfs said.
// mkfs.xfs refuses file systems under 300 MiB unless it runs under the XFS
// test suite's variables (TEST_DIR, TEST_DEV, QA_CHECK_FS), which are set.
std::string MakeXfsImage(const std::string& tree, const std::string& image, const XfsImageOptions& options);

// One folder as `xfs_db -r -c "ls PATH"` lists it: name → inode and type
// ("regular", "directory", "symlink"), "." and ".." left out.
struct XfsDbEntry {
    uint64_t inode = 0;
    std::string type;
};
std::map<std::string, XfsDbEntry> XfsDbListing(const std::string& image, const std::string& folder);

// Runs xfs_db with each of `commands` as a -c argument (-x when `expert`):
// its output, or "" with `ok` false when it failed.
std::string XfsDb(const std::string& image, const std::vector<std::string>& commands, bool expert, bool& ok);

} // namespace orvane::testing

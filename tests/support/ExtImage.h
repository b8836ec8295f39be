#pragma once
// ext2/ext3/ext4 images made at test time: a folder tree written into a
// temporary folder, then `mke2fs -d` turns it into an image (holes in the
// tree's files stay holes). debugfs reads the image back as a black box.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ShellQuoted.h"

namespace orvane::testing {

// The output and exit status of a shell command run under a time limit.
struct ToolRun {
    int status = -1;
    std::string output;       // standard output and standard error together
};
ToolRun RunTool(const std::string& command, int timeoutSeconds = 120);
bool ToolAvailable(const std::string& name);

// Writes a file of the tree, making the folders above it.
void WriteTreeFile(const std::string& path, const std::string& bytes);
// A file of `size` bytes that holds only the given pieces; the rest are holes.
void WriteSparseTreeFile(const std::string& path, uint64_t size,
                         const std::vector<std::pair<uint64_t, std::string>>& pieces);

struct ExtImageOptions {
    std::string type = "ext4";               // ext2, ext3 or ext4
    int blockSize = 4096;
    std::string size = "16M";
    std::vector<std::string> extraArguments; // e.g. "-O", "^filetype"
};
// Runs mke2fs -q -F -t TYPE -d TREE -b SIZE [extra] IMAGE SIZE. "" when it
// worked, else what mke2fs said.
std::string MakeExtImage(const std::string& tree, const std::string& image, const ExtImageOptions& options);

// One folder as `debugfs -R "ls -p FOLDER"` lists it: name → inode and size,
// "." and ".." left out.
struct DebugfsEntry {
    uint64_t inode = 0;
    uint32_t mode = 0;
    uint64_t size = 0;
};
std::map<std::string, DebugfsEntry> DebugfsListing(const std::string& image, const std::string& folder);

} // namespace orvane::testing

// fuzz_tree: the input is a disk whose LBA 0 starts an ext file system (or,
// when it does not mount as one, an NTFS volume). Its node tree is walked from
// the root and, when the files listed hold at most 4 MiB together, the whole
// tree is extracted into an emptied scratch folder (the names of fuzzed
// folders go through the name sanitiser and the extractor's guards; the
// extraction must stay inside its folder) and then checked by the file check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileCheck.h"
#include "FuzzSupport.h"
#include "MemorySource.h"
#include "NodeExtractor.h"
#include "NodeTree.h"
#include "PartitionVolume.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

constexpr uint64_t kMaxExtractedBytes = 4ull << 20;
constexpr uint64_t kMaxWalkedEntries = 20000;

// The bytes the walk announces; stops counting past the bounds.
bool smallEnough(NodeTree& tree)
{
    uint64_t bytes = 0, entries = 0;
    std::vector<std::string> problems;
    tree.Walk(
        tree.rootNode(),
        [&](const NodeTree::WalkItem& item) {
            ++entries;
            if (!item.entry.isFolder)
                bytes += std::min<uint64_t>(item.entry.size, kMaxExtractedBytes + 1);
        },
        problems);
    return bytes <= kMaxExtractedBytes && entries <= kMaxWalkedEntries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemorySource disk({});
    disk.bytes().assign(data, data + size);
    constexpr uint16_t kExt = 131, kNtfs = 7;
    PartitionVolume partition(disk);
    if (!partition.mount(0, kExt).ok() && !partition.mount(0, kNtfs).ok())
        return 0;
    NodeTree tree(*partition.volume());
    if (!smallEnough(tree))
        return 0;

    const std::string out = fuzz::Scratch::Get().WorkRoot();
    std::error_code error;
    fs::remove_all(out, error);
    NodeExtractor::Report report;
    report.notice = [](const std::string&) {};
    report.progress = [](uint64_t, uint64_t) {};
    NodeExtractor extractor(tree, disk, report);
    const NodeExtractor::Result result = extractor.ExtractFolder(tree.rootNode(), "/", out + "/tree");
    // Nothing beside the destination folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(out, error))
        if (entry.path().filename() != "tree")
            std::abort();
    (void)result;

    FileCheckReport checked;
    checked.chainError = [](const std::string&) {};
    checked.currentFile = [](const std::string&) {};
    CheckFiles(partition, tree.rootNode(), TaskContext::Silent(), checked);
    return 0;
}

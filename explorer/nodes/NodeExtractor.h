#pragma once
// Writing a mounted file system's files to the local disk: one file's data
// to a file, or a folder's subtree into a folder. Data is read through the
// node's extents (holes as zeros, cut to its size) and streamed in chunks of
// kChunkSize, never held whole.
//
// Nothing is written outside the destination, whatever names the image
// holds: every name passes a NameSanitiser of its folder (each rewrite is
// reported), folders are entered through descriptors opened without following
// symbolic links, and files inside a destination folder are created afresh
// (O_EXCL), so neither a link planted there nor a file already there is
// written through. What could not be read is reported per file; a file the
// reader cannot decode (a compressed NTFS file) is reported and not written,
// and so is a symbolic link: it is never followed nor made.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "NodeTree.h"

namespace orvane {

class NodeExtractor {
public:
    static constexpr uint64_t kChunkSize = 1 << 20;

    struct Report {
        // One line: a rewritten name, a node skipped, a file with data that
        // could not be read ("docs/a.txt: absent: block 7 ...").
        std::function<void(const std::string&)> notice;
        // Bytes written so far of the total the listings announce.
        std::function<void(uint64_t done, uint64_t total)> progress;
    };

    struct Result {
        uint64_t files = 0;            // written whole or with zeros for what could not be read
        uint64_t folders = 0;          // created
        uint64_t bytes = 0;
        uint64_t absentFiles = 0;      // written; parts absent from the source
        uint64_t damagedFiles = 0;     // written; parts unreadable or damaged
        uint64_t skipped = 0;          // nodes not written: unreadable records, unsupported data, names taken
        uint64_t links = 0;            // symbolic links named and not made (their targets are no data)
        bool destinationFailed = false;   // the destination itself could not be made or written
        std::string destinationError;
    };

    NodeExtractor(NodeTree& tree, const ByteSource& disk, Report report);

    // The file `node` into `destination`, created or truncated (a symbolic
    // link there is not followed). `shownPath` names it in reports.
    Result ExtractFile(uint64_t node, const std::string& shownPath, const std::string& destination);
    // Everything under `folder` into `destination`, made when missing (an
    // existing folder is used; a symbolic link is refused).
    Result ExtractFolder(uint64_t folder, const std::string& shownPath, const std::string& destination);

private:
    struct FileTarget {
        int folderFd;                  // -1: `name` is a path of its own
        std::string name;
        bool fresh;                    // O_EXCL: never write through an existing file
    };
    void extractFolderInto(uint64_t folder, int folderFd, const std::string& shownPath, std::set<uint64_t>& entered,
                           int depth);
    void extractEntry(const NodeEntry& entry, int folderFd, const std::string& name, const std::string& shownPath,
                      std::set<uint64_t>& entered, int depth);
    void writeFile(uint64_t node, const std::string& shownPath, const FileTarget& target);
    // Streams the node's data to `fd`; the read's first problem, and how many chunks had one.
    bool copyData(const NodeRecord& node, int fd, ReadResult& problem, uint64_t& badChunks);
    uint64_t announcedBytes(uint64_t folder);
    void notice(const std::string& line) const;

    NodeTree& tree_;
    const ByteSource& disk_;
    Report report_;
    Result result_;
    uint64_t total_ = 0;
    std::vector<uint8_t> chunk_;
};

} // namespace orvane

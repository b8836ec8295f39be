#pragma once
// Timeline lines in The Sleuth Kit's body format, which mactime reads:
//
//   MD5|name|inode|mode_as_string|UID|GID|size|atime|mtime|ctime|crtime
//
// one line per node, so that a partition listed here and one listed by
// `fls -r -m PREFIX` give the same lines. NTFS nodes give one line per $DATA
// and $INDEX_ROOT attribute ("name:stream" for a named one other than a
// folder's $I30; inode "record-type-id") and one for their $FILE_NAME
// attribute ("name ($FILE_NAME)", its own length and times); a folder's
// named $DATA is named twice, as "folder:stream" and "folder/.:stream".
//
// Where a reader keeps no timeline facts (FAT, exFAT), the line holds what
// the listing has: permissions rwxrwxrwx, owner 0, the accessed, modified and
// created times, and a change time of 0 (those file systems keep none).
// Names are written as stored, with control bytes as '^' (one line per node
// whatever its name holds).

#include <string>
#include <vector>

#include "NodeEntry.h"
#include "NodeRecord.h"

namespace orvane {

class BodyFile {
public:
    // `prefix` goes before every path: "C:" gives "C:/docs/a.txt", "/mnt/"
    // gives "/mnt/docs/a.txt" (a slash is added unless it ends with one).
    explicit BodyFile(std::string prefix) : prefix_(std::move(prefix)) {}

    // The lines of one listed node. `path` is from the partition's root
    // ("docs/a.txt"); `node` is its record, or null when it could not be read
    // (the entry then stands for it); `md5` the digest of its data, or empty
    // for "0".
    std::vector<std::string> Lines(const std::string& path, const NodeEntry& entry, const NodeRecord* node,
                                   const std::string& md5) const;

    // "r/rrw-r--r--": the name's type as its folder lists it, then the node's
    // type and permission bits as ls writes them.
    static std::string ModeText(char nameType, uint32_t mode);

private:
    struct Line {
        std::string name;
        std::string inode;
        uint64_t size = 0;
        const NodeTimes* times = nullptr;
        const std::string* md5 = nullptr;
    };
    std::string format(const Line& line, const std::string& mode, const NodeTimeline& facts) const;
    std::string fullName(const std::string& path) const;

    std::string prefix_;
};

} // namespace orvane

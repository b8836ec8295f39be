#pragma once
// What a timeline shows of a node beyond its listing (The Sleuth Kit's body
// format, which mactime reads): its owner, its type and permission bits and
// its four times as the file system keeps them. NTFS adds what a timeline
// gives a line of its own: each $DATA and $INDEX_ROOT attribute, and the
// $FILE_NAME attribute with its own times.
//
// Times are whole seconds since 1970 in the form timeline tools write them:
// NTFS stamps become unsigned 32-bit seconds (a stamp of 0 wraps to 2076, as
// The Sleuth Kit writes it), ext and XFS times are the inode's seconds.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct NodeTimes {
    int64_t accessed = 0;
    int64_t modified = 0;
    int64_t changed = 0;            // the inode or MFT record last changed
    int64_t created = 0;            // 0 where the file system keeps no birth time
};

// One NTFS attribute a timeline names.
struct NodeStreamFacts {
    uint32_t type = 0;              // 0x80 $DATA, 0x90 $INDEX_ROOT
    uint16_t id = 0;                // the attribute's instance number in its record
    std::string name;               // UTF-8; empty for the unnamed attribute
    uint64_t size = 0;              // its data size (a resident value's length)
};

struct NodeTimeline {
    bool known = false;             // the reader filled what follows
    uint32_t mode = 0;              // Unix type and permission bits (NTFS: made from its file attributes)
    uint32_t uid = 0;
    uint32_t gid = 0;
    NodeTimes times;
    // NTFS only.
    std::vector<NodeStreamFacts> streams;   // record order
    bool hasFileName = false;
    uint16_t fileNameId = 0;
    uint64_t fileNameSize = 0;              // the $FILE_NAME value's length
    NodeTimes fileNameTimes;
};

} // namespace orvane

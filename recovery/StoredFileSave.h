#pragma once
// Saves a byte range of a stored file into a plain file: the file's block list
// is compiled afresh, what the range needs is measured before anything is
// written (its blocks, those its list leaves out, the bytes the backup holds
// for it, the room at the destination), then the range is written through an
// ObjectDump. Blocks nothing is stored for become holes of the output; blocks
// that cannot be read are zeros and are named. The window's save and the
// command line's extract both run it.

#include <cstdint>
#include <map>
#include <string>

#include "AllocationOutcome.h"
#include "BackupStorage.h"
#include "ObjectDump.h"
#include "PageRef.h"
#include "StoredFileReader.h"
#include "TaskContext.h"

namespace orvane {

class StoredFileSave {
public:
    // How a range lies over the file's block list.
    struct Coverage {
        uint64_t blocks = 0;       // blocks the range touches
        uint64_t unlisted = 0;     // of those, blocks the list does not hold: they read as zeros
        uint64_t heldBytes = 0;    // bytes of the range that lie in listed blocks
        bool numbered = false;     // an incremental disk's list: it holds only the blocks that changed
    };

    StoredFileSave(BackupStorage& storage, StoredFileReader& reader) : storage_(storage), reader_(reader) {}

    // Attaches the reader and compiles the list of the file of `fileSize`
    // bytes whose block table is `table`, never from an older cache (the
    // container may have changed under the same path). False with ErrorText().
    // A file of no bytes needs no block: its list may be empty.
    bool Load(PageRef table, uint64_t fileSize, TaskContext& task);

    Coverage CoverageOf(uint64_t start, uint64_t end) const;
    // Bytes the block list covers.
    uint64_t ListCovers() const;
    // A full file's list covers every block of it: a size past the list is
    // damage, not blocks left out by design as an increment's are.
    bool ClaimsMoreThanListed(uint64_t end) const;
    // False with the reason when the folder of `output` has less room than
    // `bytes` (free space as an unprivileged user may use it).
    static bool HasRoomFor(const std::string& output, uint64_t bytes, std::string& why);
    // [first, end) of a file as "bytes 0-1048575", or "no bytes".
    static std::string ByteRange(uint64_t first, uint64_t end);

    // Writes [start, end), each block read checked as `check` asks. Blocks
    // that cannot be read or fail the check are collected in FailedBlocks()
    // (a block fetched twice is named once).
    ObjectDump::Result Write(const std::string& output, uint64_t start, uint64_t end, ObjectDump::Pieces pieces,
                             BlockCheck check, TaskContext& task);

    const std::string& ErrorText() const { return error_; }
    const std::map<uint64_t, std::string>& FailedBlocks() const { return failedBlocks_; }
    uint64_t BytesWritten() const { return written_; }
    uint32_t BlockSize() const { return reader_.blockSize(); }

private:
    BackupStorage& storage_;
    StoredFileReader& reader_;
    std::map<uint64_t, std::string> failedBlocks_;
    uint64_t written_ = 0;
    std::string error_;
};

} // namespace orvane

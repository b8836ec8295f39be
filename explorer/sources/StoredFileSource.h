#pragma once
// A file stored in the open backup, read block by block through its block
// list: a read that crosses a block end goes on in the next block. A block the
// list does not hold (past its end, or left out by an increment) reads as zeros
// and is reported absent; a sparse block that a full file's list leaves out
// reads as the zeros it is, and is not reported. A block that cannot be read
// whole (no record, bytes past the end of the container, data that does not
// decode, a source size short of the file's part) is reported damaged,
// unreadable or not supported, and so, at the block check's level, is a block
// whose header CRC-32C or MD5 does not match; with a check on, such a block
// reads as zeros.
//
// Reads from several threads at once are safe: reads of part of a block go
// through a one-block cache under a mutex (consecutive small reads inside one
// block cost one fetch), whole blocks are unpacked straight into the caller's
// memory. The list, the size and the check are set before reading starts.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BackupStorage.h"
#include "BlockCheck.h"
#include "BlockRecordList.h"
#include "BlockSource.h"

namespace orvane {

class StoredFileSource : public BlockSource {
public:
    static constexpr uint32_t kMaxBlockSize = 0x100000;

    // A block whose data failed the block check: which check and why.
    struct BlockProblem {
        uint64_t block = 0;
        std::string reason;            // "MD5 mismatch", "LZ4 data does not decode" ...
    };
    // Called one call at a time, from whichever thread read the block.
    using ProblemListener = std::function<void(const BlockProblem&)>;

    StoredFileSource() = default;

    // Ok, or Unsupported when the backup's block size cannot be read through a
    // one-block cache (0, above 1 MiB, or not a multiple of 512).
    ReadResult attach(BackupStorage* storage);
    void setBlockList(BlockRecordList list);
    // The stored file's own size (its directory item's); without one the size
    // is the blocks the file spans times the block size.
    void setFileSize(std::optional<uint64_t> size) { fileSize_ = size; }
    std::optional<uint64_t> fileSize() const { return fileSize_; }
    // How each block read is checked (BlockCheck); the default checks LZ4
    // blocks against their header's CRC-32C and plain blocks against their MD5.
    void setBlockCheck(BlockCheck check) { check_ = check; }
    BlockCheck blockCheck() const { return check_; }
    void setProblemListener(ProblemListener listener) { problemListener_ = std::move(listener); }

    uint64_t size() const override;
    // One whole block (block-size bytes) into `out`, without the cache. A
    // block nothing is stored for leaves `out` as it was when `fillAbsent` is
    // false (a dump that leaves it a hole need not clear a megabyte for it).
    ReadResult ReadBlock(uint64_t block, uint8_t* out, bool fillAbsent = true) const override;
    // [offsetInBlock, offsetInBlock + length) of file block `block`, which
    // record `record` of the list holds (a whole block bypasses the cache):
    // for a reader that knows the record without looking it up.
    ReadResult ReadListed(uint64_t block, uint64_t record, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const;

    // True when block `block` reads as the file's data: its list holds it, or
    // it is a sparse block the list leaves out. Absent blocks are not held.
    bool holdsBlock(uint64_t block) const
    {
        uint64_t record = 0;
        return recordOf(block, record) || isSparseGap(block);
    }

    // True when block `block` reads as zeros because the backup says so: a
    // sparse block the list leaves out, or a listed block stored without data.
    bool readsAsZeros(uint64_t block) const override;

    // Blocks the file spans: its list's length, or up to the last numbered block
    // (a list that leaves out sparse blocks always numbers the file's last one).
    uint64_t blockCount() const;
    const BlockRecordList& blockList() const { return blocks_; }
    uint32_t blockSize() const override { return blockSize_; }

private:
    ReadResult copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const override;
    // Unpacks record `recordIndex` into one block of `out` and checks it when asked.
    ReadResult unpackChecked(uint64_t block, uint64_t recordIndex, uint8_t* out) const;
    ReadResult unlistedBlock(uint64_t block, uint32_t length, uint8_t* out, bool fillAbsent = true) const;
    bool recordOf(uint64_t block, uint64_t& record) const;
    // An unlisted block that the list says is sparse: zeros, and no problem.
    bool isSparseGap(uint64_t block) const { return unlistedAreSparse_ && block < blockCount(); }
    struct Failure {
        ReadProblem kind = ReadProblem::None;
        std::string reason;            // empty when the block reads
    };
    Failure structuralFailure(const BlockRecord& record, const ReadResult& read) const;
    // `read` of [0, reach) of a block, or a failure when the record's source
    // size falls short of the file's bytes there (`out` then zeros with a check on).
    ReadResult checkReach(uint64_t block, uint64_t recordIndex, uint32_t reach, uint8_t* out, uint32_t length,
                          ReadResult read) const;
    void reportProblem(uint64_t block, const std::string& reason) const;
    size_t hashedLength(const BlockRecord& record) const;

    BackupStorage* storage_ = nullptr;
    uint32_t blockSize_ = 0;
    BlockRecordList blocks_;
    bool numbered_ = false;
    bool unlistedAreSparse_ = false;   // a full file's list without its sparse blocks
    std::optional<uint64_t> fileSize_;
    BlockCheck check_ = BlockCheck::Default;
    ProblemListener problemListener_;
    std::string error_;

    struct Cache {
        std::vector<uint8_t> data;
        uint64_t record = 0;
        bool valid = false;
        ReadResult verdict;            // how the cached block read
    };
    mutable std::mutex cacheMutex_;
    mutable Cache cache_;
    mutable std::mutex listenerMutex_;
};

} // namespace orvane

#include "StoredFileSource.h"

#include <algorithm>
#include <cstring>

#include "BlockVerdict.h"
#include "ContainerFormat.h"

namespace orvane {

namespace {

bool isZeroHash(const BlockRecord::Hash& hash)
{
    return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

ReadResult StoredFileSource::attach(BackupStorage* storage)
{
    storage_ = storage;
    const uint32_t size = storage ? storage->GetBlockSize() : 0;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_.valid = false;
    // The cache holds one block: a block size it cannot hold is refused, not overflowed.
    if (size == 0 || size > kMaxBlockSize || size % 512 != 0) {
        error_ = "block size " + std::to_string(size) + " is not supported (at most 1 MiB, a multiple of 512)";
        blockSize_ = 0;
        cache_.data.clear();
        return ReadResult::Failed(ReadProblem::Unsupported, error_);
    }
    blockSize_ = size;
    cache_.data.assign(size, 0);
    error_.clear();
    return ReadResult::Ok(0);
}

// A file's list holds every block in order, or, numbered and sorted, only the
// blocks of an increment, or a full file's blocks without its sparse ones.
void StoredFileSource::setBlockList(BlockRecordList list)
{
    blocks_ = std::move(list);
    numbered_ = blocks_.Count() > 0 && blocks_.at(0).isNumbered();
    unlistedAreSparse_ = blocks_.Count() > 0 && blocks_.at(0).isSparseNumbered();
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_.valid = false;
}

bool StoredFileSource::recordOf(uint64_t block, uint64_t& record) const
{
    if (!numbered_) {
        record = block;
        return block < blocks_.Count();
    }
    uint64_t low = 0, high = blocks_.Count();
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (blocks_.at(middle).blockNumber() < block)
            low = middle + 1;
        else
            high = middle;
    }
    record = low;
    return low < blocks_.Count() && blocks_.at(low).blockNumber() == block;
}

bool StoredFileSource::readsAsZeros(uint64_t block) const
{
    uint64_t recordIndex = 0;
    if (!recordOf(block, recordIndex))
        return isSparseGap(block);
    const BlockRecord& record = blocks_.at(recordIndex);
    return record.found() == 0 && record.tableEntryLength() == 0
        && (record.blockstoreIndex() == kNoData || isZeroHash(record.hash()));
}

uint64_t StoredFileSource::blockCount() const
{
    if (numbered_ && blocks_.Count() > 0)
        return blocks_.at(blocks_.Count() - 1).blockNumber() + 1;
    return blocks_.Count();
}

uint64_t StoredFileSource::size() const
{
    if (blockSize_ == 0)
        return 0;
    if (fileSize_)
        return *fileSize_;
    // A block count this large cannot be a real file; the size saturates rather than wraps.
    const uint64_t blocks = blockCount();
    return blocks > UINT64_MAX / blockSize_ ? UINT64_MAX : blocks * blockSize_;
}

ReadResult StoredFileSource::ReadBlock(uint64_t block, uint8_t* out, bool fillAbsent) const
{
    if (blockSize_ == 0)
        return ReadResult::Failed(ReadProblem::Unreadable, "the stored file cannot be read: " + error_);
    uint64_t record = 0;
    if (!recordOf(block, record))
        return unlistedBlock(block, blockSize_, out, fillAbsent);
    return checkReach(block, record, blockSize_, out, blockSize_, unpackChecked(block, record, out));
}

// A block the list does not hold. A sparse block holds zeros; past the list,
// or a block an increment does not hold: no data, never invented.
ReadResult StoredFileSource::unlistedBlock(uint64_t block, uint32_t length, uint8_t* out, bool fillAbsent) const
{
    const bool sparse = isSparseGap(block);
    if (sparse || fillAbsent)
        std::memset(out, 0, length);
    if (sparse)
        return ReadResult::Ok(length);
    return ReadResult::Failed(ReadProblem::Absent, place(block) + ": not in the block list", length);
}

ReadResult StoredFileSource::copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const
{
    uint64_t record = 0;
    if (!recordOf(block, record))
        return unlistedBlock(block, length, out);
    return ReadListed(block, record, offsetInBlock, length, out);
}

ReadResult StoredFileSource::ReadListed(uint64_t block, uint64_t record, uint32_t offsetInBlock, uint32_t length,
                                        uint8_t* out) const
{
    if (blockSize_ == 0)
        return ReadResult::Failed(ReadProblem::Unreadable, "the stored file cannot be read: " + error_, length);
    if (record >= blocks_.Count() || offsetInBlock > blockSize_ || length > blockSize_ - offsetInBlock)
        return ReadResult::Failed(ReadProblem::Unreadable, place(block) + ": no such record or range in its block list",
                                  length);
    const uint32_t reach = offsetInBlock + length;
    if (offsetInBlock == 0 && length == blockSize_)
        return checkReach(block, record, reach, out, length, unpackChecked(block, record, out));
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (!cache_.valid || cache_.record != record) {
        cache_.verdict = unpackChecked(block, record, cache_.data.data());
        cache_.record = record;
        cache_.valid = true;
    }
    std::memcpy(out, cache_.data.data() + offsetInBlock, length);
    ReadResult result = cache_.verdict;
    result.bytes = length;
    return checkReach(block, record, reach, out, length, result);
}

ReadResult StoredFileSource::unpackChecked(uint64_t block, uint64_t recordIndex, uint8_t* out) const
{
    const BlockRecord& record = blocks_.at(recordIndex);
    BlockReadDetail detail;
    // The compressed size is the whole stored block: a block that did not
    // shrink is longer than its source size and would be cut short by it.
    const ReadResult read = storage_->ReadBlockInto(record.offset(), record.compressedSize(), record.compressedSize(),
                                                    out, blockSize_, &detail, record.compression());
    Failure failure = structuralFailure(record, read);
    if (failure.reason.empty() && record.found() != 0) {
        const BlockVerdict verdict =
            BlockVerdict::Of(detail, out, hashedLength(record), record.compression(), record.hash(), check_);
        failure = {verdict.kind, verdict.reason};
    }
    if (failure.reason.empty())
        return ReadResult::Ok(blockSize_);
    // With a check on, a block that fails is never passed off as data;
    // without one, what could be decoded stays, and the block is reported.
    if (check_ != BlockCheck::Off)
        std::memset(out, 0, blockSize_);
    if (record.found() != 0 && failure.kind == ReadProblem::Corrupt)
        storage_->KnownDamagedBlocks().Note(record.offset(), failure.reason);
    reportProblem(block, failure.reason);
    return ReadResult::Failed(failure.kind, place(block) + ": " + failure.reason, blockSize_);
}

// What the record itself rules out before its data is judged: a block the
// blockstore does not hold, a table entry of another length than the block
// size, bytes past the end of a cut container.
StoredFileSource::Failure StoredFileSource::structuralFailure(const BlockRecord& record, const ReadResult& read) const
{
    if (record.found() == 0) {
        if (record.tableEntryLength() != 0)
            return {ReadProblem::Corrupt, "its table entry gives a length of " + std::to_string(record.tableEntryLength())
                                              + " bytes, not the block size " + std::to_string(blockSize_)};
        // Sparse blocks and blocks without data hold nothing to read.
        if (record.blockstoreIndex() == kNoData || isZeroHash(record.hash()))
            return {};
        return {ReadProblem::Corrupt, "not found in the blockstore"};
    }
    const uint64_t containerSize = storage_->GetContainerSize();
    if (!read.ok() || record.offset() > containerSize
        || record.compressedSize() > containerSize - record.offset())
        return {ReadProblem::Unreadable, "its stored bytes run past the end of the container (" + std::to_string(containerSize)
                                             + " bytes)"};
    return {};
}

// A read that reaches past what the block's record says it holds, into bytes
// of the file: the rest would be zeros standing for data. The file's size
// marks what it holds, except where that size is a whole number of blocks, as
// a rebuild gives a lost file whose last block holds what it holds.
ReadResult StoredFileSource::checkReach(uint64_t block, uint64_t recordIndex, uint32_t reach, uint8_t* out,
                                        uint32_t length, ReadResult read) const
{
    const BlockRecord& record = blocks_.at(recordIndex);
    const uint32_t source = record.sourceSize();
    if (!read.ok() || record.found() == 0 || source == 0 || source >= reach)
        return read;
    const uint64_t start = block * uint64_t(blockSize_);
    const uint64_t total = size();
    const bool lastOfWholeBlocks = total % blockSize_ == 0 && start + blockSize_ >= total;
    const uint64_t needed = start >= total ? 0 : std::min<uint64_t>(reach, total - start);
    if (lastOfWholeBlocks || source >= needed)
        return read;
    const std::string reason = "its source size " + std::to_string(source) + " is smaller than the "
        + std::to_string(needed) + " bytes of the file it holds";
    if (check_ != BlockCheck::Off)
        std::memset(out, 0, length);
    reportProblem(block, reason);
    return ReadResult::Failed(ReadProblem::Corrupt, place(block) + ": " + reason, length);
}

// The hash covers the block's own data: its source size, a whole block for a
// full one, less for the last block of a small file.
size_t StoredFileSource::hashedLength(const BlockRecord& record) const
{
    const uint32_t source = record.sourceSize();
    return source == 0 || source > blockSize_ ? blockSize_ : source;
}

void StoredFileSource::reportProblem(uint64_t block, const std::string& reason) const
{
    // Pipelines read blocks on several threads; the listener sees one call at a time.
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (problemListener_)
        problemListener_({block, reason});
}

} // namespace orvane

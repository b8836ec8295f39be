#include "StoredFileReader.h"

#include <algorithm>
#include <cstring>

#include "Crc32c.h"
#include "Md5.h"

namespace orvane {

namespace {

bool isZeroHash(const BlockRecord::Hash& hash)
{
    return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

StoredFileReader::StoredFileReader() = default;

// The hash covers the block's own data: its source size, a whole block for a
// full one, less for the last block of a small file.
size_t StoredFileReader::hashedLength(const BlockRecord& record) const
{
    const uint32_t source = record.sourceSize();
    return source == 0 || source > blockSize_ ? blockSize_ : source;
}

int StoredFileReader::openImage(const std::string& path)
{
    mode_ = LocalImage;
    if (image_.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        lastErrorText_ = path + ": " + std::strerror(image_.LastError());
        return -1;
    }
    imageSize_ = image_.GetSize();
    return 0;
}

int StoredFileReader::attach(BackupStorage* storage)
{
    storage_ = storage;
    mode_ = StoredFile;
    const uint32_t size = storage ? storage->GetBlockSize() : 0;
    // The cache holds one block: a block size it cannot hold is refused, not overflowed.
    if (size == 0 || size > kMaxBlockSize || size % 512 != 0) {
        lastErrorText_ = "block size " + std::to_string(size) + " is not supported (at most 1 MiB, a multiple of 512)";
        blockSize_ = 0;
        return -1;
    }
    blockSize_ = size;
    cache_.assign(size, 0);
    cacheValid_ = false;
    return 0;
}

// A file's list holds every block in order, or, for an incremental disk, only
// the blocks of the increment, numbered and sorted.
bool StoredFileReader::recordOf(uint64_t block, uint64_t& record) const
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

uint64_t StoredFileReader::blockCount() const
{
    if (numbered_ && blocks_.Count() > 0)
        return blocks_.at(blocks_.Count() - 1).blockNumber() + 1;
    return blocks_.Count();
}

void StoredFileReader::listChanged()
{
    numbered_ = blocks_.Count() > 0 && blocks_.at(0).isNumbered();
    cacheValid_ = false;
}

int StoredFileReader::loadBlockList(const BlockRecordList& source)
{
    mode_ = StoredFile;
    blocks_.Clear();
    blocks_.Reserve(source.Count());
    for (uint64_t i = 0; i < source.Count(); ++i)
        blocks_.Append(source.at(i));
    listChanged();
    return 0;
}

int StoredFileReader::loadItem(uint32_t page, uint32_t bank, bool useCache, TaskContext& task)
{
    mode_ = StoredFile;
    blocks_.Clear();
    cacheValid_ = false;
    if (!storage_)
        return RESULT_INCONSISTENT_FILE;
    const int result = storage_->LoadFileAllocation(page, bank, useCache, task);
    storage_->LoadFileAllocationCache(page, bank, blocks_);
    listChanged();
    return result;
}

int64_t StoredFileReader::read(uint64_t offset, void* destination, uint32_t length)
{
    if (mode_ == LocalImage)
        return readImage(offset, destination, length);
    return readStored(offset, static_cast<uint8_t*>(destination), length);
}

int64_t StoredFileReader::readImage(uint64_t offset, void* destination, uint32_t length)
{
    if (offset > imageSize_) {
        lastError_ = kOutOfRange;
        return 0;
    }
    return image_.ReadAt(offset, destination, length);
}

// Byte-exact: a read that crosses a block end continues in the next block.
int64_t StoredFileReader::readStored(uint64_t offset, uint8_t* destination, uint32_t length)
{
    lastError_ = 0;
    if (blockSize_ == 0) {
        std::memset(destination, 0, length);
        lastError_ = kOutOfRange;
        return length;
    }
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        const uint64_t block = at / blockSize_;
        const uint32_t inBlock = uint32_t(at % blockSize_);
        const uint32_t piece = std::min(length - done, blockSize_ - inBlock);
        copyFromBlock(block, inBlock, destination + done, piece);
        done += piece;
    }
    return length;
}

bool StoredFileReader::copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint8_t* destination, uint32_t length)
{
    uint64_t record = 0;
    if (!recordOf(block, record)) {
        // Past the list, or a block an increment does not hold: no data, never invented.
        std::memset(destination, 0, length);
        lastError_ = kOutOfRange;
        return false;
    }
    if (offsetInBlock == 0 && length == blockSize_ && !(cacheValid_ && cachedBlock_ == record))
        return readWholeBlock(record, destination);
    if (!cacheValid_ || cachedBlock_ != record)
        fetch(record);
    if (cachedBlockFailed_) {
        std::memset(destination, 0, length);
        lastError_ = kDigestMismatch;
        return true;
    }
    std::memcpy(destination, cache_.data() + offsetInBlock, length);
    return true;
}

// A whole block asked for at once (dumps, extraction) is unpacked straight into
// the caller's memory, without passing through the cache.
bool StoredFileReader::readWholeBlock(uint64_t recordIndex, uint8_t* destination)
{
    BlockReadDetail detail;
    unpack(recordIndex, destination, detail);
    if (checkBlocks_ && !passesCheck(recordIndex, detail, destination)) {
        std::memset(destination, 0, blockSize_);
        lastError_ = kDigestMismatch;
    }
    return true;
}

void StoredFileReader::unpack(uint64_t recordIndex, uint8_t* into, BlockReadDetail& detail)
{
    const BlockRecord& record = blocks_.at(recordIndex);
    // The compressed size is the whole stored block: a block that did not
    // shrink is longer than its source size and would be cut short by it.
    storage_->ReadBlockInto(record.offset(), record.compressedSize(), record.compressedSize(), into, blockSize_,
                            &detail, record.compression());
}

void StoredFileReader::fetch(uint64_t recordIndex)
{
    BlockReadDetail detail;
    unpack(recordIndex, cache_.data(), detail);
    cachedBlock_ = recordIndex;
    cacheValid_ = true;
    cachedBlockFailed_ = checkBlocks_ && !passesCheck(recordIndex, detail, cache_.data());
}

bool StoredFileReader::passesCheck(uint64_t recordIndex, const BlockReadDetail& detail, const uint8_t* data)
{
    const BlockRecord& record = blocks_.at(recordIndex);
    const uint64_t block = numbered_ ? record.blockNumber() : recordIndex;
    const BlockRecord::Hash expected = record.hash();
    std::string reason;
    if (record.found() == 0) {
        // Sparse blocks and blocks without data have nothing to check.
        if (record.blockstoreIndex() == kNoData || isZeroHash(expected))
            return true;
        reason = "not found in the blockstore";
    } else if (!detail.plain && !detail.hadMagic) {
        reason = "no compressed-block header at offset " + std::to_string(record.offset());
    } else if (!detail.plain && detail.decodedBytes < 0) {
        reason = "LZ4 data does not decode";
    } else if (!detail.plain && Crc32c::Compute(data, size_t(detail.decodedBytes)) != detail.headerCrc) {
        reason = "CRC-32C mismatch";
    } else if (Md5::Compute(data, hashedLength(record)) != expected) {
        reason = "MD5 mismatch";
    } else {
        return true;
    }
    if (problemListener_)
        problemListener_({block, reason});
    return false;
}

} // namespace orvane

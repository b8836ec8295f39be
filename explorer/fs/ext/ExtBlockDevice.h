#pragma once
// The blocks of one mounted ext partition on its disk: block numbers to
// absolute LBAs, and reads of whole blocks that never leave stale bytes behind
// and name the LBA they could not read.

#include <cstdint>
#include <functional>

#include <algorithm>

#include "ByteSource.h"

namespace orvane {

class ExtBlockDevice {
public:
    // The caller has checked that every block below blockCount has an LBA
    // that fits in 64 bits as a byte offset.
    ExtBlockDevice(const ByteSource& disk, uint64_t partitionFirstLba, uint32_t blockSize, uint64_t blockCount)
        : disk_(disk), partitionFirstLba_(partitionFirstLba), blockSize_(blockSize), blockCount_(blockCount)
    {
    }

    uint32_t blockSize() const { return blockSize_; }
    uint64_t sectorsPerBlock() const { return blockSize_ / 512; }
    uint64_t blockCount() const { return blockCount_; }
    uint64_t lbaOf(uint64_t block) const { return partitionFirstLba_ + block * sectorsPerBlock(); }
    // Blocks from the file system's start that lie whole on the disk; the
    // rest cannot be read at all.
    uint64_t blocksOnDisk() const
    {
        const uint64_t diskSectors = disk_.size() / 512;
        return diskSectors > partitionFirstLba_ ? (diskSectors - partitionFirstLba_) / sectorsPerBlock() : 0;
    }
    // How many of `count` blocks from `first` lie whole on the disk: blocks
    // past its end are never read one by one (a damaged map can name billions).
    uint64_t readableBlocks(uint64_t first, uint64_t count) const
    {
        const uint64_t onDisk = blocksOnDisk();
        return first < onDisk ? std::min(count, onDisk - first) : 0;
    }
    // [first, first + count) lies inside the file system.
    bool holds(uint64_t first, uint64_t count) const { return first < blockCount_ && count <= blockCount_ - first; }

    // Fills count × block size bytes from block `first`, which the caller has
    // checked with holds(). What cannot be read is zeros, and the result says
    // "Err LBA <n>" with the first LBA of the read and why.
    ReadResult readBlocks(uint64_t first, uint64_t count, uint8_t* out) const;
    // Like readBlocks for `length` bytes from `offset` inside block `block`.
    ReadResult readInBlock(uint64_t block, uint64_t offset, uint64_t length, uint8_t* out) const;

    // Reads `count` blocks from `first` (checked with readableBlocks) in reads
    // of up to `bytesPerRead` and hands each to `visit` in order, with its
    // index from `first` and its read. When a read meets a problem its blocks
    // are read again one by one, so that only the blocks that could not be
    // read are lost.
    using BlockVisitor = std::function<void(uint64_t index, const uint8_t* block, const ReadResult& read)>;
    void visitBlocks(uint64_t first, uint64_t count, uint64_t bytesPerRead, const BlockVisitor& visit) const;

private:
    const ByteSource& disk_;
    uint64_t partitionFirstLba_;
    uint32_t blockSize_;
    uint64_t blockCount_;
};

} // namespace orvane

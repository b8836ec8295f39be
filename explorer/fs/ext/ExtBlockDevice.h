#pragma once
// The blocks of one mounted ext partition on its disk: block numbers to
// absolute LBAs, and reads of whole blocks that never leave stale bytes behind
// and name the LBA they could not read.

#include <cstdint>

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
    // [first, first + count) lies inside the file system.
    bool holds(uint64_t first, uint64_t count) const { return first < blockCount_ && count <= blockCount_ - first; }

    // Fills count × block size bytes from block `first`, which the caller has
    // checked with holds(). What cannot be read is zeros, and the result says
    // "Err LBA <n>" with the first LBA of the read and why.
    ReadResult readBlocks(uint64_t first, uint64_t count, uint8_t* out) const;
    // Like readBlocks for `length` bytes from `offset` inside block `block`.
    ReadResult readInBlock(uint64_t block, uint64_t offset, uint64_t length, uint8_t* out) const;

private:
    const ByteSource& disk_;
    uint64_t partitionFirstLba_;
    uint32_t blockSize_;
    uint64_t blockCount_;
};

} // namespace orvane

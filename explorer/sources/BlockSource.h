#pragma once
// A byte source made of equal blocks: a stored file, or a stored file as it
// stood at a restore point. A read that crosses a block end goes on in the
// next block; whole blocks can be fetched straight into the caller's memory.

#include <cstdint>

#include "ByteSource.h"

namespace orvane {

class BlockSource : public ByteSource {
public:
    virtual uint32_t blockSize() const = 0;
    // One whole block (block-size bytes) into `out`. A block nothing is
    // stored for leaves `out` as it was when `fillAbsent` is false.
    virtual ReadResult ReadBlock(uint64_t block, uint8_t* out, bool fillAbsent = true) const = 0;
    // True when block `block` reads as zeros because the backup says so (a hole).
    virtual bool readsAsZeros(uint64_t block) const = 0;

    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

protected:
    // Copies [offsetInBlock, offsetInBlock + length) of one block.
    virtual ReadResult copyFromBlock(uint64_t block, uint32_t offsetInBlock, uint32_t length, uint8_t* out) const = 0;
    // "block 7 (offset 7340032)".
    std::string place(uint64_t block) const;
};

} // namespace orvane

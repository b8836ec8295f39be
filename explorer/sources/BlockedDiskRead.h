#pragma once
// A read of a virtual disk laid out in blocks of one size (VHDX, VHD): the
// part past the disk's end reads as zeros and is named; the rest is read a
// block's piece at a time through `piece`, the problems of every piece kept.

#include <cstdint>
#include <functional>
#include <string>

#include "ReadResult.h"

namespace orvane {

using BlockPieceReader = std::function<ReadResult(uint64_t block, uint64_t inBlock, uint64_t length, uint8_t* out)>;

ReadResult ReadDiskInBlocks(const std::string& diskName, uint64_t diskSize, uint64_t blockSize, uint64_t offset,
                            uint64_t length, uint8_t* out, const BlockPieceReader& piece);

} // namespace orvane

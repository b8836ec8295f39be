#pragma once
// Whether a block read gave the block's data: judged from what the read met
// (BlockReadDetail), the unpacked bytes and what the block's record expects,
// at the level of check asked for. The stored-file reader, the blockstore
// dump and the block command all judge blocks this way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BlockCheck.h"
#include "BlockRecord.h"
#include "BlockReader.h"
#include "ReadResult.h"

namespace orvane {

struct BlockVerdict {
    ReadProblem kind = ReadProblem::None;
    std::string reason;                // "CRC-32C mismatch", "LZ4 data does not decode" ...

    bool ok() const { return kind == ReadProblem::None; }

    // `data` holds what the read produced; `length` is what the record's hash
    // covers (its source size). A zlib or Zstandard block is taken only when
    // its MD5 holds, whatever the check.
    static BlockVerdict Of(const BlockReadDetail& detail, const uint8_t* data, size_t length, uint16_t compression,
                           const BlockRecord::Hash& hash, BlockCheck check);
    // "compression kind 2 is not supported".
    static std::string UnsupportedText(uint16_t compression);
};

} // namespace orvane

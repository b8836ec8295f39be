#pragma once
// One block of a stored file as its block table lists it, before it is resolved
// against the blockstore.

#include <array>
#include <cstdint>

#include "ContainerFormat.h"

namespace orvane {

struct FileBlockItem {
    uint16_t kind = 0;                 // entry byte 4
    uint64_t blockstoreIndex = 0;      // kNoData when the entry has no data; 0 for a sparse table's block
    uint32_t byte29 = 0;               // entry byte 29, carried along
    std::array<uint8_t, 16> hash{};    // zeros for a sparse table's block
    bool numbered = false;             // from an increment table: its entry gives blockNumber
    uint64_t blockNumber = 0;          // the block's place in the file
    uint32_t wrongLength = 0;          // an entry whose length is not the block size: that length; it is not read
};

} // namespace orvane

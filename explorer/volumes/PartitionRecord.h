#pragma once
// One partition of a disk as its table describes it. An MBR entry gives a
// size in sectors, a GPT entry its last LBA (inclusive); the record keeps the
// table's own number and says which it is, so that a caller shows what the
// table holds and still computes the extent the same way for both.

#include <cstdint>

namespace orvane {

enum class PartitionScheme : uint8_t {
    Mbr,          // a primary entry of the MBR
    MbrLogical,   // a logical partition in the extended partition's chain
    Gpt,          // a GPT entry
    WholeDisk,    // no table: a file system that starts at LBA 0
};

struct PartitionRecord {
    uint16_t typeCode = 0;
    uint64_t firstLba = 0;
    uint64_t sizeOrLastLba = 0;      // sectors (MBR, whole disk) or the last LBA (GPT)
    bool holdsLastLba = false;       // true when sizeOrLastLba is the last LBA
    PartitionScheme scheme = PartitionScheme::Mbr;

    // Sectors the partition spans; 0 for a GPT entry that ends before it starts.
    uint64_t sectorCount() const
    {
        if (!holdsLastLba)
            return sizeOrLastLba;
        return sizeOrLastLba >= firstLba ? sizeOrLastLba - firstLba + 1 : 0;
    }
};

const char* PartitionSchemeName(PartitionScheme scheme);   // "mbr", "logical", "gpt", "whole disk"

} // namespace orvane

#pragma once
// One partition of a disk as its table describes it. An MBR entry gives a
// size in sectors, a GPT entry its last LBA (inclusive); the record keeps the
// table's own number and says which it is, so that a caller shows what the
// table holds and still computes the extent the same way for both.

#include <cstdint>
#include <string>

namespace orvane {

enum class PartitionScheme : uint8_t {
    Mbr,          // a primary entry of the MBR
    MbrLogical,   // a logical partition in the extended partition's chain
    Gpt,          // a GPT entry
    WholeDisk,    // no table: a file system that starts at LBA 0
    LogicalVolume,   // an LVM2 logical volume, listed after the partitions
};

// The type code of a logical volume's record: past every one-byte code a table holds.
constexpr uint16_t kLogicalVolumeTypeCode = 256;

struct PartitionRecord {
    uint16_t typeCode = 0;
    uint64_t firstLba = 0;
    uint64_t sizeOrLastLba = 0;      // sectors (MBR, whole disk) or the last LBA (GPT)
    bool holdsLastLba = false;       // true when sizeOrLastLba is the last LBA
    PartitionScheme scheme = PartitionScheme::Mbr;
    // A logical volume's: "vg/lv", its kind ("linear", "thin" ...) and why it
    // cannot be read (empty when it can), and the other stored disks it
    // spans besides this one ("/disks/disk1.img, /disks/disk2.img"; empty
    // for none). Its first LBA is where its first extent on the disk lies,
    // its size in sectors the volume's.
    std::string name;
    std::string kind;
    std::string unreadable;
    std::string alsoOn;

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

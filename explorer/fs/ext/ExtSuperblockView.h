#pragma once
// The ext superblock (1024 bytes at byte 1024 of the partition), viewed in
// place. The derived values here are plain decodings; whether they make a
// usable file system is judged by the volume's mount.

#include <cstdint>

#include "ByteSpan.h"
#include "ExtFormat.h"

namespace orvane {

class ExtSuperblockView {
public:
    explicit ExtSuperblockView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= 1024, checked by the caller

    uint32_t inodeCount() const        { return b_.u32le(ext::superblock::kInodeCount); }
    uint32_t freeInodeCount() const    { return b_.u32le(ext::superblock::kFreeInodeCount); }
    uint32_t firstDataBlock() const    { return b_.u32le(ext::superblock::kFirstDataBlock); }
    uint32_t blockSizeShift() const    { return b_.u32le(ext::superblock::kBlockSizeShift); }
    uint32_t blocksPerGroup() const    { return b_.u32le(ext::superblock::kBlocksPerGroup); }
    uint32_t inodesPerGroup() const    { return b_.u32le(ext::superblock::kInodesPerGroup); }
    uint16_t magic() const             { return b_.u16le(ext::superblock::kMagic); }
    uint32_t revisionLevel() const     { return b_.u32le(ext::superblock::kRevisionLevel); }
    uint32_t featureIncompat() const   { return b_.u32le(ext::superblock::kFeatureIncompat); }
    uint32_t featureRoCompat() const   { return b_.u32le(ext::superblock::kFeatureRoCompat); }
    uint32_t firstMetaGroup() const    { return b_.u32le(ext::superblock::kFirstMetaGroup); }

    bool is64Bit() const               { return (featureIncompat() & ext::superblock::kIncompat64Bit) != 0; }
    bool hasFileTypes() const          { return (featureIncompat() & ext::superblock::kIncompatFileType) != 0; }
    bool hasMetaGroups() const         { return (featureIncompat() & ext::superblock::kIncompatMetaGroups) != 0; }
    bool hasLargeFolders() const       { return (featureIncompat() & ext::superblock::kIncompatLargeDir) != 0; }
    bool hasSparseSuper() const        { return (featureRoCompat() & ext::superblock::kRoCompatSparseSuper) != 0; }

    // The high word counts only on 64-bit file systems; elsewhere it may hold anything.
    uint64_t blockCount() const
    {
        const uint64_t low = b_.u32le(ext::superblock::kBlockCountLow);
        return is64Bit() ? low | (uint64_t(b_.u32le(ext::superblock::kBlockCountHigh)) << 32) : low;
    }
    // Revision 0 file systems have no inode size field: their inodes are 128 bytes.
    uint32_t inodeSize() const
    {
        return revisionLevel() == 0 ? ext::superblock::kRevision0InodeSize : b_.u16le(ext::superblock::kInodeSize);
    }
    // 32 bytes unless the file system is 64-bit, when the superblock says.
    uint32_t descriptorSize() const
    {
        return is64Bit() ? b_.u16le(ext::superblock::kDescriptorSize) : ext::superblock::kMinDescriptorSize;
    }

private:
    ByteSpan b_;
};

} // namespace orvane

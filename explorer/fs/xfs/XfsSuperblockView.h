/*
 * Reads superblock fields straight from a borrowed byte span as big-endian values at offsets taken
 * from xfs::superblock, with no copy and no checks of its own. The version number is the masked
 * part of the version word, and isVersion5 and hasFileTypes build on it to pick which feature word
 * applies. XfsVolume judges from these readings whether the file system can be mounted.
 */
#pragma once
// The XFS primary superblock (the first sector of the file system), viewed in
// place. Plain decodings only; whether they make a usable file system is
// judged by the volume's mount.

#include <cstdint>

#include "ByteSpan.h"
#include "XfsFormat.h"

namespace orvane {

class XfsSuperblockView {
public:
    explicit XfsSuperblockView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= kMinSize, checked by the caller

    // Each accessor decodes its field afresh on every call; nothing is cached or checked, so a
    // zero or absurd value comes back exactly as stored.
    uint32_t magic() const             { return b_.u32be(xfs::superblock::kMagic); }
    uint32_t blockSize() const         { return b_.u32be(xfs::superblock::kBlockSize); }
    uint64_t dataBlocks() const        { return b_.u64be(xfs::superblock::kDataBlocks); }
    uint64_t realtimeBlocks() const    { return b_.u64be(xfs::superblock::kRealtimeBlocks); }
    uint64_t realtimeExtents() const   { return b_.u64be(xfs::superblock::kRealtimeExtents); }
    uint64_t rootInode() const         { return b_.u64be(xfs::superblock::kRootInode); }
    uint32_t agBlocks() const          { return b_.u32be(xfs::superblock::kAgBlocks); }
    uint32_t agCount() const           { return b_.u32be(xfs::superblock::kAgCount); }
    uint16_t versionWord() const       { return b_.u16be(xfs::superblock::kVersion); }
    // The version word carries the version number in its masked bits and flags in the rest, which
    // is why versionWord stays available to hasFileTypes.
    uint16_t version() const           { return versionWord() & xfs::superblock::kVersionMask; }
    uint16_t sectorSize() const        { return b_.u16be(xfs::superblock::kSectorSize); }
    uint16_t inodeSize() const         { return b_.u16be(xfs::superblock::kInodeSize); }
    uint16_t inodesPerBlock() const    { return b_.u16be(xfs::superblock::kInodesPerBlock); }
    uint8_t blockLog() const           { return b_.u8(xfs::superblock::kBlockLog); }
    uint8_t sectorLog() const          { return b_.u8(xfs::superblock::kSectorLog); }
    uint8_t inodeLog() const           { return b_.u8(xfs::superblock::kInodeLog); }
    uint8_t inodesPerBlockLog() const  { return b_.u8(xfs::superblock::kInodesPerBlockLog); }
    uint8_t agBlocksLog() const        { return b_.u8(xfs::superblock::kAgBlocksLog); }
    uint8_t inProgress() const         { return b_.u8(xfs::superblock::kInProgress); }
    uint8_t dirBlockLog() const        { return b_.u8(xfs::superblock::kDirBlockLog); }
    uint32_t features2() const         { return b_.u32be(xfs::superblock::kFeatures2); }
    // Feature words come back raw; bits outside the understood set are judged by the mount, not
    // here.
    uint32_t featuresIncompat() const  { return b_.u32be(xfs::superblock::kFeaturesIncompat); }

    bool isVersion5() const            { return version() == xfs::superblock::kVersion5; }
    // Version 4 keeps features2 only when its "more bits" flag says so.
    bool hasFileTypes() const
    {
        // On version 5 the file-type flag is read only from the incompatible feature word.
        if (isVersion5())
            return (featuresIncompat() & xfs::superblock::kIncompatFileType) != 0;
        return (versionWord() & xfs::superblock::kVersionMoreBits) != 0
               && (features2() & xfs::superblock::kFeatures2FileType) != 0;
    }

private:
    ByteSpan b_;
};

} // namespace orvane

#pragma once
// The disk inside a VHD file (the older Virtual PC and Hyper-V format, all
// fields big-endian): a fixed disk is its data followed by a 512-byte footer;
// a dynamic one keeps a copy of the footer at its start, a dynamic header and
// a block allocation table, each block a sector bitmap and then its data.
// Blocks the table does not list read as zeros; in a differencing disk they
// (and the sectors a block's bitmap leaves clear) are its parent's: read from
// the parent once it is set, else reported (absent), never passed off as zeros. The file outlives the source; reads from several threads at once
// are allowed; nothing is written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReadOutcome.h"
#include "VirtualDisk.h"

namespace orvane {

class VhdSource : public VirtualDisk {
public:
    enum class Kind { Fixed = 2, Dynamic = 3, Differencing = 4 };

    // True when `file` ends with a VHD footer whose checksum holds.
    static bool Probe(const ByteSource& file);
    static ReadOutcome<std::unique_ptr<VhdSource>> Open(const ByteSource& file);

    uint64_t size() const override { return diskSize_; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

    Kind kind() const { return kind_; }
    const char* kindName() const;
    std::string formatName() const override { return kindName(); }
    const std::vector<std::string>& warnings() const override { return warnings_; }
    bool hasParent() const override { return kind_ == Kind::Differencing; }
    const ParentLink& parentLink() const override { return parentLink_; }
    const std::string& identity() const override { return uniqueId_; }
    // A dynamic disk's unused blocks; a fixed disk has no table, a differencing one leaves them to its parent.
    uint32_t holeBlockSize() const override { return kind_ == Kind::Dynamic ? blockSize_ : 0; }
    bool blockIsHole(uint64_t block) const override;

    // The footer's checksum: the ones' complement of the sum of its bytes, its own four left out.
    static uint32_t FooterChecksum(const uint8_t* footer);

private:
    explicit VhdSource(const ByteSource& file) : file_(file) {}
    ReadResult openDynamic(uint64_t headerOffset);
    void readParentLink(const uint8_t* header);
    ReadResult readBlockPiece(uint64_t block, uint64_t inBlock, uint64_t length, uint8_t* out) const;

    const ByteSource& file_;
    Kind kind_ = Kind::Fixed;
    uint64_t diskSize_ = 0;
    uint32_t blockSize_ = 0;
    uint64_t batOffset_ = 0;
    uint32_t batEntries_ = 0;
    uint32_t bitmapBytes_ = 0;   // in front of each block, a whole number of sectors
    ParentLink parentLink_;
    std::string uniqueId_;
    std::vector<std::string> warnings_;
};

} // namespace orvane

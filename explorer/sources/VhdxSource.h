#pragma once
// The disk inside a VHDX file: read through the block allocation table of the
// current header's region table, each payload block from where its entry puts
// it in the file. Blocks whose state says not present, zero, unmapped or
// undefined read as zeros (holes); in a differencing disk the blocks it does
// not hold (whole, or sector by sector as its sector bitmaps say) belong to
// its parent: read from the parent once it is set, else reported (absent),
// never passed off as zeros. A log with entries to replay is reported, and the disk
// read as it stands. The file outlives the source; reads from several threads
// at once are allowed; nothing is written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "ReadOutcome.h"
#include "VirtualDisk.h"

namespace orvane {

class VhdxSource : public VirtualDisk {
public:
    // True when `file` starts with the VHDX file type identifier.
    static bool Probe(const ByteSource& file);
    // The disk inside `file`, or why it cannot be read.
    static ReadOutcome<std::unique_ptr<VhdxSource>> Open(const ByteSource& file);

    uint64_t size() const override { return diskSize_; }
    ReadResult read(uint64_t offset, uint64_t length, uint8_t* out) const override;

    uint32_t blockSize() const { return blockSize_; }
    uint32_t holeBlockSize() const override { return blockSize_; }
    bool blockIsHole(uint64_t block) const override;
    uint32_t logicalSectorSize() const { return logicalSectorSize_; }
    std::string formatName() const override { return "VHDX"; }
    bool hasParent() const override { return hasParent_; }
    const ParentLink& parentLink() const override { return parentLink_; }
    const std::string& identity() const override { return dataWriteGuid_; }
    // What the reader read past: a log it did not replay, a parent it does not have.
    const std::vector<std::string>& warnings() const override { return warnings_; }

private:
    explicit VhdxSource(const ByteSource& file) : file_(file) {}
    ReadResult readRegionTable();
    ReadResult readMetadata(uint64_t offset, uint64_t length);
    void readParentLocator(ByteSpan locator);
    // The table entry of payload block `block`; false with `problem` when it cannot be read.
    bool batEntry(uint64_t block, uint64_t& entry, ReadResult& problem) const;
    ReadResult readBlockPiece(uint64_t block, uint64_t inBlock, uint64_t length, uint8_t* out) const;
    // A partially present block: each run of sectors from the file or from the parent, as the bitmap says.
    ReadResult readPartialPiece(uint64_t block, uint64_t entry, uint64_t inBlock, uint64_t length, uint8_t* out) const;
    ReadResult readPresent(uint64_t block, uint64_t entry, uint64_t inBlock, uint64_t length, uint8_t* out) const;

    const ByteSource& file_;
    uint64_t diskSize_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t logicalSectorSize_ = 0;
    uint64_t chunkRatio_ = 0;
    uint64_t batOffset_ = 0;
    uint64_t batEntries_ = 0;
    bool hasParent_ = false;
    ParentLink parentLink_;
    std::string dataWriteGuid_;
    std::vector<std::string> warnings_;
};

} // namespace orvane

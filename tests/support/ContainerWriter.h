#pragma once
// Lays out a builder's content in pages and writes the container.
//
// The metadata pages are laid out by the writer of the format's layout (see
// MetadataLayoutWriter.h), after the pages reserved before: page 0 of bank 0,
// an empty index page so that a zero PageRef (the unused positions of a table
// descriptor page) leads to a page that lists nothing, and the test's own
// pages. Page contents are kept in memory except the blockstore's descriptor
// pages, which are encoded while their bank is written; the banks are then
// written one at a time, each to its primary and its secondary offset.
//
// Header and slots carry the fields the backup product writes (the item
// fields: MetadataPages.h). Left at zero, because no reader needs them and
// their meaning is not known: the header's bytes other than its version, the
// words at 4 and 8, the digest name at 12, the snapshot format, the block size
// and the cluster alignment; the slot's words at 0x38, 0x40 and 0x44 and those
// between the property references and the bank capacity, which the product's
// containers hold as zero too. Property pages are not written: their
// references are all ones, as the product leaves absent ones; an encrypted
// container's first, its crypto store root, names page 0 of bank 0.

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "BuilderContent.h"
#include "ByteSpan.h"
#include "ContainerBuilder.h"
#include "LaidOutMetadata.h"
#include "MetadataLayoutWriter.h"

namespace orvane::testing {

class OutputFile;

class ContainerWriter {
public:
    explicit ContainerWriter(const BuilderContent& content);
    ~ContainerWriter();
    BuiltContainer write(const std::string& path);

private:
    ChecksumKind checksumKind() const;
    void placeBlocks();
    void fillPage(PageRef ref, MutableByteSpan page) const;
    void writeHeader(OutputFile& out) const;
    void writeBanks(OutputFile& out);
    void writeBlocks(OutputFile& out) const;
    void writeSlots(OutputFile& out) const;
    uint64_t primaryBankOffset(uint32_t bank) const;
    uint64_t secondaryBankOffset(uint32_t bank) const;
    BuiltContainer describe() const;
    const BankPages& banks() const { return metadata_.banks(); }

    const BuilderContent& c_;
    LaidOutMetadata metadata_;
    std::unique_ptr<MetadataLayoutWriter> layout_;
    std::vector<uint64_t> blockOffsets_;                           // per stored block
    uint64_t containerSize_ = 0;
    std::vector<uint32_t> bankChecksums_;
};

} // namespace orvane::testing

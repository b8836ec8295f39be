#pragma once
// The layout of formats before 12: every metadata vector is a chain of pages,
// each beginning with the reference of the next page (all ones on the last)
// and holding as many whole entries as fit from byte 8:
//   - a folder's reference addresses the first of its pages of 21 items;
//   - a stored file's table reference addresses the first of its pages of 170
//     table descriptors; each descriptor names the first of its table's pages
//     of 88 entries. Every block has an entry: a block of a sparse table is an
//     entry of kind 1 without data (the hash of its zeros, blockstore index 0);
//   - the blockstore's reference addresses the first of its pages of 68
//     descriptors.
// Every vector has at least its first page, empty when it holds nothing.
// Incremental disks are not written in this layout.

#include <map>

#include "Md5.h"
#include "MetadataLayoutWriter.h"

namespace orvane::testing {

class ChainedLayoutWriter : public MetadataLayoutWriter {
public:
    using MetadataLayoutWriter::MetadataLayoutWriter;

    static constexpr uint32_t kEntriesStart = 8;

    void encodeBlockstorePage(uint64_t number, const std::vector<uint64_t>& blockOffsets,
                              MutableByteSpan page) const override;
    void writeSlotFields(MutableByteSpan slot) const override;

protected:
    void layoutFolder(size_t folder, PageRef first) override;
    void layoutFileTables(size_t file) override;
    void layoutIncrementTable(size_t file) override;
    void layoutBlockstore() override;
    MutableByteSpan directoryItems(const FolderPage& page) override;

private:
    // A chain of `count` pages (at least one) from `first`, or from a new page.
    std::vector<PageRef> allocateChain(uint64_t count, const PageRef* first = nullptr);
    // Lays out the chain's page `index`; returns the span its entries go to.
    MutableByteSpan newChainPage(const std::vector<PageRef>& chain, size_t index);
    // The pages of one table of `file`; returns its first.
    PageRef layoutTable(size_t file, const FileTable& table);
    const Md5::Digest& zerosHash(uint32_t length);

    std::vector<PageRef> blockstorePages_;
    std::map<uint32_t, Md5::Digest> zerosHashes_;
};

} // namespace orvane::testing

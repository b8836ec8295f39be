#pragma once
// The layout of format 12 and later, entries from byte 0 of their pages. Each
// list of pages is a metadata vector (MetadataPages.h), one index page while
// it holds at most 510 references:
//   - a folder's reference addresses the vector of its directory pages,
//     whatever type their first items have;
//   - a stored file's table reference addresses the vector of its descriptor
//     pages (171 descriptors each); each table is a page listing its pages of
//     89 entries, a sparse table a descriptor whose reference is the 64-bit
//     -1; an incremental disk's vector lists its pages of 77 numbered 53-byte
//     entries;
//   - the blockstore is the vector of its descriptor pages (68 descriptors
//     each).
// Allocation order: each page of the blockstore's vector is followed by the
// descriptor pages it lists.

#include "MetadataLayoutWriter.h"

namespace orvane::testing {

class IndexedLayoutWriter : public MetadataLayoutWriter {
public:
    using MetadataLayoutWriter::MetadataLayoutWriter;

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
    // `count` new pages listed by a new vector, the table root of `file`.
    std::vector<PageRef> listedPages(size_t file, uint64_t count);
    // The pages of a vector of `count` references: `root`, then new ones.
    std::vector<PageRef> vectorPages(PageRef root, size_t count);
    void writeVector(const std::vector<PageRef>& chain, const std::vector<PageRef>& entries);
};

} // namespace orvane::testing

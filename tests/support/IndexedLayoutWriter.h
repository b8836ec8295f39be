#pragma once
// The layout of format 12 and later, entries from byte 0 of their pages:
//   - a folder's reference addresses an index page listing its directory
//     pages (a page that starts with an item of a type other than 1 or 3 is
//     listed through an index page of its own: a reader collects a directory
//     page listed directly by a multi-reference index page only when its
//     first item is of type 1 or 3, and expands a single-reference index page
//     one level whatever the page holds);
//   - a stored file's table reference addresses an index page listing its
//     descriptor pages (171 descriptors each); each table is a page listing
//     its pages of 89 entries, a sparse table a descriptor naming page
//     0xFFFFFFFF; an incremental disk's index page lists its pages of 77
//     numbered 53-byte entries;
//   - the blockstore is a chain of pages listing its descriptor pages (68
//     descriptors each).
// Allocation order: each chained blockstore page is followed by the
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
    // `count` new pages listed by a new index page, the table root of `file`.
    std::vector<PageRef> listedPages(size_t file, uint64_t count);
};

} // namespace orvane::testing

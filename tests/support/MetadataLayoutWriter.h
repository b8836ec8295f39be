#pragma once
// Lays out a built container's metadata vectors (the folders' items, the
// stored files' block tables and the blockstore's descriptors) in the layout
// of the container's format version, chosen once in forFormat:
//   - IndexedLayoutWriter (format 12 and later): vectors listed in index pages,
//     entries from byte 0;
//   - ChainedLayoutWriter (earlier formats): every vector a chain of pages,
//     each beginning with the next page's reference, entries from byte 8.
// What does not depend on the layout (the order of the layout, the directory
// items themselves) is done here once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ByteSpan.h"
#include "LaidOutMetadata.h"
#include "MetadataPages.h"
#include "PageRef.h"

namespace orvane::testing {

class MetadataLayoutWriter {
public:
    explicit MetadataLayoutWriter(LaidOutMetadata& metadata) : m_(metadata) {}
    virtual ~MetadataLayoutWriter() = default;
    MetadataLayoutWriter(const MetadataLayoutWriter&) = delete;
    MetadataLayoutWriter& operator=(const MetadataLayoutWriter&) = delete;

    static std::unique_ptr<MetadataLayoutWriter> forFormat(uint32_t formatVersion, LaidOutMetadata& metadata);

    // Lays out the root folder and everything under it, every stored file's
    // tables and the blockstore, then encodes the directory pages.
    void layOut();

    // Encodes blockstore page `number` into the zeroed
    // `page`; `blockOffsets` holds the container offset of every stored block.
    virtual void encodeBlockstorePage(uint64_t number, const std::vector<uint64_t>& blockOffsets,
                                      MutableByteSpan page) const = 0;
    // The slot fields whose values the writers of the layout's formats differ in.
    virtual void writeSlotFields(MutableByteSpan slot) const = 0;

protected:
    // A page of a folder's items.
    struct FolderPage {
        PageRef ref;
        size_t folder = 0;
        size_t firstItem = 0;
        size_t itemCount = 0;
        PageRef next = pages::kEndOfChain;   // the chained layout's next page
    };

    virtual void layoutFolder(size_t folder, PageRef first) = 0;
    virtual void layoutFileTables(size_t file) = 0;
    virtual void layoutIncrementTable(size_t file) = 0;
    virtual void layoutBlockstore() = 0;
    // Lays out the folder page's own bytes; returns the span its items go to.
    virtual MutableByteSpan directoryItems(const FolderPage& page) = 0;

    // Every subfolder of `folder`, each from a page of its own.
    void layoutSubfolders(size_t folder);

    // Table `t` of a stored file: the blocks it holds and what its descriptor says.
    struct FileTable {
        uint64_t firstBlock = 0;
        uint64_t entries = 0;       // the blocks it holds
        uint64_t bytes = 0;         // the file's bytes it covers
        uint64_t counted = 0;       // the descriptor's entry count (1088 in the older layout)
    };
    static uint64_t tableCount(const ContentNode& file);
    FileTable fileTable(const ContentNode& file, uint64_t t) const;
    // The entry of a block stored in blockstore record `record`: the block's
    // length (short for a last block stored unpadded), its hash and the
    // record it names.
    void writeDataEntry(MutableByteSpan entry, uint64_t record) const;

    LaidOutMetadata& m_;
    std::vector<FolderPage> folderPages_;

private:
    void encodeDirectoryPages();
};

} // namespace orvane::testing

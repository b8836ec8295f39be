/*
 * Picks the layout writer for a format version and drives the layout in a fixed order. The root
 * folder comes first, and the derived layoutFolder places subfolders through layoutSubfolders.
 * Then come each non-folder node's tables, then the blockstore, and last the directory items. The
 * derived writers' layout steps fill m_.nodeRefs and folderPages_, and encodeDirectoryPages reads
 * both, so it has to run after every node has its reference. fileTable and writeDataEntry hold the
 * table and entry arithmetic both writers share.
 */
#include "MetadataLayoutWriter.h"

#include <algorithm>

#include "ChainedLayoutWriter.h"
#include "ContainerFormat.h"
#include "IndexedLayoutWriter.h"

namespace orvane::testing {

using namespace format;

std::unique_ptr<MetadataLayoutWriter> MetadataLayoutWriter::forFormat(uint32_t formatVersion,
                                                                      LaidOutMetadata& metadata)
{
    // Versions below 12 and the version kOlderWriterFormat names get the chained layout; every
    // other version gets the indexed layout.
    if (formatVersion < 12 || formatVersion == format::header::kOlderWriterFormat)
        return std::make_unique<ChainedLayoutWriter>(metadata);
    return std::make_unique<IndexedLayoutWriter>(metadata);
}

void MetadataLayoutWriter::layOut()
{
    const BuilderContent& c = m_.content();
    // Node 0 is the root: its page comes from the bank the options name, and it is kept in
    // nodeRefs like every other node's reference so that lookups by index find it.
    m_.rootRef = m_.allocateIn(c.options.rootFolderBank);
    m_.nodeRefs[0] = m_.rootRef;
    layoutFolder(0, m_.rootRef);
    // The loop starts at 1 to pass over the root, and it skips folders because layoutFolder
    // already placed them; only stored files and incremental disks get tables here.
    for (size_t n = 1; n < c.nodes.size(); ++n) {
        if (c.nodes[n].type == directory::kTypeFolder)
            continue;
        if (c.nodes[n].increment)
            layoutIncrementTable(n);
        else
            layoutFileTables(n);
    }
    // The directory pages are encoded last because each item names its child's reference in
    // nodeRefs, which is complete only once every node is laid out.
    layoutBlockstore();
    encodeDirectoryPages();
}

void MetadataLayoutWriter::layoutSubfolders(size_t folder)
{
    const BuilderContent& c = m_.content();
    for (size_t child : c.nodes[folder].children) {
        if (c.nodes[child].type != directory::kTypeFolder)
            continue;
        // The subfolder's first page is allocated before recursing, so its reference is in
        // nodeRefs when its parent's items are encoded; non-folder children are left to layOut's
        // loop.
        m_.nodeRefs[child] = m_.allocate();
        layoutFolder(child, m_.nodeRefs[child]);
    }
}

uint64_t MetadataLayoutWriter::tableCount(const ContentNode& file)
{
    // Ceiling division: with E entries per table, E + 1 records take 2 tables and 0 records take
    // none.
    return (file.records.size() + file_table::kEntriesPerTable - 1) / file_table::kEntriesPerTable;
}

MetadataLayoutWriter::FileTable MetadataLayoutWriter::fileTable(const ContentNode& file, uint64_t t) const
{
    const uint64_t bytesPerTable = file_table::kEntriesPerTable * uint64_t(m_.options().blockSize);
    FileTable table;
    table.firstBlock = t * file_table::kEntriesPerTable;
    // Every table but the last holds E entries. With 2E + 5 records, table 2 starts at block 2E
    // and holds 5; `bytes` is capped the same way at the file's remaining size. Both subtractions
    // expect t to be below tableCount(file).
    table.entries = std::min<uint64_t>(file_table::kEntriesPerTable, file.records.size() - table.firstBlock);
    table.bytes = std::min(bytesPerTable, file.size - t * bytesPerTable);
    // With fullTableEntryCounts set, even a short last table's descriptor reports E.
    table.counted = m_.options().fullTableEntryCounts ? file_table::kEntriesPerTable : table.entries;
    return table;
}

void MetadataLayoutWriter::writeDataEntry(MutableByteSpan entry, uint64_t record) const
{
    const BuilderContent& c = m_.content();
    // The named record is shifted by shiftEntryIndices, wrapping at the record count: with 10
    // records and a shift of 3, record 8 names record 1. The length and hash still come from
    // record 8's own block.
    const uint64_t named = (record + c.options.shiftEntryIndices) % c.records.count();
    const StoredBlock& block = c.spool.block(c.records.blockOf(record));
    pages::writeFileBlockEntry(entry, block.sourceSize, block.hash, named);
}

void MetadataLayoutWriter::encodeDirectoryPages()
{
    const BuilderContent& c = m_.content();
    const uint64_t blockSize = c.options.blockSize;
    for (const FolderPage& fp : folderPages_) {
        const MutableByteSpan items = directoryItems(fp);
        const ContentNode& folder = c.nodes[fp.folder];
        for (size_t i = 0; i < fp.itemCount; ++i) {
            // A folder page covers itemCount consecutive children starting at firstItem, and item
            // i goes at i × kItemSize inside the span directoryItems returned.
            const size_t child = folder.children[fp.firstItem + i];
            const ContentNode& node = c.nodes[child];
            pages::DirectoryItem item;
            item.type = node.type;
            item.name = node.name;
            item.ref = m_.nodeRefs[child];
            item.size = node.size;
            item.childCount = uint32_t(node.children.size());
            item.increment = node.increment;
            // An incremental disk counts its records; other items count blocks by rounding the
            // size up, so 10000 bytes with 4096-byte blocks gives 3.
            item.blockCount = uint32_t(node.increment ? node.records.size() : (node.size + blockSize - 1) / blockSize);
            pages::writeDirectoryItem(MutableByteSpan(items.data() + i * directory::kItemSize, directory::kItemSize),
                                      item);
        }
    }
}

} // namespace orvane::testing

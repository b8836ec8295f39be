#include "MetadataLayoutWriter.h"

#include "ChainedLayoutWriter.h"
#include "ContainerFormat.h"
#include "IndexedLayoutWriter.h"

namespace orvane::testing {

using namespace format;

std::unique_ptr<MetadataLayoutWriter> MetadataLayoutWriter::forFormat(uint32_t formatVersion,
                                                                      LaidOutMetadata& metadata)
{
    if (formatVersion < 12)
        return std::make_unique<ChainedLayoutWriter>(metadata);
    return std::make_unique<IndexedLayoutWriter>(metadata);
}

void MetadataLayoutWriter::layOut()
{
    const BuilderContent& c = m_.content();
    m_.rootRef = m_.allocateIn(c.options.rootFolderBank);
    m_.nodeRefs[0] = m_.rootRef;
    layoutFolder(0, m_.rootRef);
    for (size_t n = 1; n < c.nodes.size(); ++n) {
        if (c.nodes[n].type == directory::kTypeFolder)
            continue;
        if (c.nodes[n].increment)
            layoutIncrementTable(n);
        else
            layoutFileTables(n);
    }
    layoutBlockstore();
    encodeDirectoryPages();
}

void MetadataLayoutWriter::layoutSubfolders(size_t folder)
{
    const BuilderContent& c = m_.content();
    for (size_t child : c.nodes[folder].children) {
        if (c.nodes[child].type != directory::kTypeFolder)
            continue;
        m_.nodeRefs[child] = m_.allocate();
        layoutFolder(child, m_.nodeRefs[child]);
    }
}

void MetadataLayoutWriter::encodeDirectoryPages()
{
    const BuilderContent& c = m_.content();
    const uint64_t blockSize = c.options.blockSize;
    for (const FolderPage& fp : folderPages_) {
        const MutableByteSpan items = directoryItems(fp);
        const ContentNode& folder = c.nodes[fp.folder];
        for (size_t i = 0; i < fp.itemCount; ++i) {
            const size_t child = folder.children[fp.firstItem + i];
            const ContentNode& node = c.nodes[child];
            pages::DirectoryItem item;
            item.type = node.type;
            item.name = node.name;
            item.ref = m_.nodeRefs[child];
            item.size = node.size;
            item.childCount = uint32_t(node.children.size());
            item.increment = node.increment;
            item.blockCount = uint32_t(node.increment ? node.records.size() : (node.size + blockSize - 1) / blockSize);
            pages::writeDirectoryItem(MutableByteSpan(items.data() + i * directory::kItemSize, directory::kItemSize),
                                      item);
        }
    }
}

} // namespace orvane::testing

/*
 * Chooses the metadata layout class from a container's format version.
 */
#include "MetadataLayout.h"

#include "ChainedLayout.h"
#include "ContainerFormat.h"
#include "IndexedLayout.h"

namespace orvane {

std::unique_ptr<MetadataLayout> MetadataLayout::ForFormat(uint32_t formatVersion)
{
    // Example: 9 chains its pages, while 0, 12 and 13 get the indexed layout.
    if (formatVersion == format::header::kOlderWriterFormat || (formatVersion != 0 && formatVersion < 12))
        return std::make_unique<ChainedLayout>();
    return std::make_unique<IndexedLayout>();
}

} // namespace orvane

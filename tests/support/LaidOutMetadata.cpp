/*
 * Holds the pages laid out so far, keyed by packed PageRef, along with bank allocation and, for
 * each bank, a table from page slot to blockstore page number. Layout writers fill pages through
 * newPage; laidOut and blockstorePageAt let the container writer find what lies at each page.
 */
#include "LaidOutMetadata.h"

#include "ContainerFormat.h"

namespace orvane::testing {

LaidOutMetadata::LaidOutMetadata(const BuilderContent& content)
    : nodeRefs(content.nodes.size()), entrySpots(content.nodes.size()), c_(content), pages_(content.reserved)
{
}

MutableByteSpan LaidOutMetadata::newPage(PageRef ref)
{
    // Calling newPage again for the same ref throws away the earlier bytes and starts again from
    // zeros.
    std::vector<uint8_t>& bytes = laidOut_[ref.packed()];
    bytes.assign(format::kPageSize, 0);
    return MutableByteSpan(bytes.data(), bytes.size());
}

const std::vector<uint8_t>* LaidOutMetadata::laidOut(PageRef ref) const
{
    const auto found = laidOut_.find(ref.packed());
    return found == laidOut_.end() ? nullptr : &found->second;
}

void LaidOutMetadata::addBlockstorePage(PageRef ref, uint64_t number)
{
    // A bank's row is created only when its first blockstore page arrives, and it is sized to
    // pagesInBank.
    if (blockstoreAt_.size() <= ref.bank)
        blockstoreAt_.resize(size_t(ref.bank) + 1);
    if (blockstoreAt_[ref.bank].empty())
        blockstoreAt_[ref.bank].assign(pages_.pagesInBank(), 0);
    // The number is stored plus one so that 0 can mean "none"; blockstore page 0 is stored as 1.
    blockstoreAt_[ref.bank][ref.page] = uint32_t(number + 1);
}

bool LaidOutMetadata::blockstorePageAt(PageRef ref, uint64_t& number) const
{
    if (ref.bank >= blockstoreAt_.size() || blockstoreAt_[ref.bank].empty() || blockstoreAt_[ref.bank][ref.page] == 0)
        return false;
    number = blockstoreAt_[ref.bank][ref.page] - 1;
    return true;
}

} // namespace orvane::testing

#pragma once
// The metadata pages of a container being laid out, shared by the layout
// writers and the ContainerWriter that writes them: the banks' page
// allocation, the pages laid out so far, the blockstore pages whose
// descriptors are encoded only when their bank is written, and what the
// directory items and the slot will name.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "BankPages.h"
#include "BuilderContent.h"
#include "ByteSpan.h"
#include "PageRef.h"

namespace orvane::testing {

// A block table entry of a stored file: its page and its byte offset there.
struct EntrySpot {
    PageRef page;
    uint32_t at = 0;
};

class LaidOutMetadata {
public:
    explicit LaidOutMetadata(const BuilderContent& content);

    const BuilderContent& content() const { return c_; }
    const BuilderOptions& options() const { return c_.options; }

    PageRef allocate() { return pages_.allocate(); }
    PageRef allocateIn(uint32_t bank) { return pages_.allocateIn(bank); }
    const BankPages& banks() const { return pages_; }

    // A zeroed page laid out at `ref`.
    MutableByteSpan newPage(PageRef ref);
    // The bytes laid out at `ref`, or null.
    const std::vector<uint8_t>* laidOut(PageRef ref) const;

    // Blockstore page number `number` (its descriptors from record 68 x number) lies at `ref`.
    void addBlockstorePage(PageRef ref, uint64_t number);
    // The number of the blockstore page at `ref`, or false when none lies there.
    bool blockstorePageAt(PageRef ref, uint64_t& number) const;

    // Per content node: a folder's first page, a stored file's table reference.
    std::vector<PageRef> nodeRefs;
    // Per stored file: the table entry of each block it lists, in order.
    std::vector<std::vector<EntrySpot>> entrySpots;
    PageRef rootRef;
    PageRef blockstoreRef;

private:
    const BuilderContent& c_;
    BankPages pages_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> laidOut_;   // by PageRef::packed()
    std::vector<std::vector<uint32_t>> blockstoreAt_;              // [bank][page]: page number + 1, or 0
};

} // namespace orvane::testing

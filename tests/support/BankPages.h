#pragma once
// Page allocation in the banks of a container being built. Every bank has the
// same size: its header page, then `pagesPerBank` pages handed out in order,
// then one more page that stays empty because the header's page map covers
// only the first `pagesPerBank`. A bank is added when the last one is full.

#include <cstdint>
#include <vector>

#include "PageRef.h"

namespace orvane::testing {

class BankPages {
public:
    explicit BankPages(uint32_t pagesPerBank);

    // The next free page of the lowest bank that has one; adds a bank when none has.
    PageRef allocate();
    // The next free page of `bank`, adding banks up to it; throws when it is full.
    PageRef allocateIn(uint32_t bank);
    bool isAllocated(PageRef ref) const;

    uint32_t bankCount() const { return uint32_t(used_.size()); }
    uint32_t usedPages(uint32_t bank) const { return used_.at(bank); }
    uint32_t pagesPerBank() const { return pagesPerBank_; }
    // Pages after the header page, the unmapped last one included.
    uint32_t pagesInBank() const { return pagesPerBank_ + 1; }
    uint64_t bankSize() const;

private:
    uint32_t pagesPerBank_;
    std::vector<uint32_t> used_;        // per bank: pages [0, used) are taken
    uint32_t firstWithRoom_ = 0;
};

} // namespace orvane::testing

#pragma once
#include <cstdint>

namespace orvane {

// An 8-byte page reference: page index within a bank, then the bank index.
struct PageRef {
    uint32_t page = 0;
    uint32_t bank = 0;

    bool operator==(const PageRef& o) const { return page == o.page && bank == o.bank; }
    bool operator!=(const PageRef& o) const { return !(*this == o); }
    // The identifier of cache names: page as low word, bank as high word.
    uint64_t packed() const { return uint64_t(page) | (uint64_t(bank) << 32); }
};

} // namespace orvane

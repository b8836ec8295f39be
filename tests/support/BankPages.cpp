#include "BankPages.h"

#include <stdexcept>
#include <string>

#include "ContainerFormat.h"

namespace orvane::testing {

namespace {
// The header page's map holds one byte per page from offset 4.
constexpr uint32_t kMapStart = 4;
constexpr uint32_t kMaxPagesPerBank = ((format::kPageSize - kMapStart) / 8) * 8;
} // namespace

BankPages::BankPages(uint32_t pagesPerBank) : pagesPerBank_(pagesPerBank)
{
    // Readers recognise a bank header only by a page count that is a multiple of 8 above 8.
    if (pagesPerBank <= 8 || pagesPerBank % 8 != 0 || pagesPerBank > kMaxPagesPerBank)
        throw std::invalid_argument("pages per bank must be a multiple of 8 from 16 to "
                                    + std::to_string(kMaxPagesPerBank) + ", not " + std::to_string(pagesPerBank));
}

PageRef BankPages::allocate()
{
    while (firstWithRoom_ < used_.size() && used_[firstWithRoom_] == pagesPerBank_)
        ++firstWithRoom_;
    if (firstWithRoom_ == used_.size())
        used_.push_back(0);
    return PageRef{used_[firstWithRoom_]++, firstWithRoom_};
}

PageRef BankPages::allocateIn(uint32_t bank)
{
    if (bank >= used_.size())
        used_.resize(size_t(bank) + 1, 0);
    if (used_[bank] == pagesPerBank_)
        throw std::length_error("bank " + std::to_string(bank) + " has no free page left");
    return PageRef{used_[bank]++, bank};
}

bool BankPages::isAllocated(PageRef ref) const
{
    return ref.bank < used_.size() && ref.page < used_[ref.bank];
}

uint64_t BankPages::bankSize() const
{
    return uint64_t(format::kPageSize) * (uint64_t(pagesPerBank_) + 2);
}

} // namespace orvane::testing

#pragma once
// An allocator for large record arrays: allocations of 2 MiB and more are
// aligned to 2 MiB and offered to the kernel as huge pages, so filling a list
// of millions of records costs a few dozen page faults instead of tens of
// thousands.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace orvane {

template <typename T>
class LargeBlockAllocator {
public:
    using value_type = T;

    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes));
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t n)
    {
        if (n * sizeof(T) < kHugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <typename U>
    bool operator==(const LargeBlockAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const LargeBlockAllocator<U>&) const { return false; }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
};

} // namespace orvane

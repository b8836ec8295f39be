#pragma once
// What every walk over page references shares: the visited set that ends a
// reference leading back to a page already walked, the bound on nesting, and
// the test for an index page.

#include <cstdint>
#include <unordered_set>

#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane {

using VisitedPages = std::unordered_set<uint64_t>;   // PageRef::packed() of every page expanded

// Index pages nest a level or two in real containers; anything deeper is damage.
constexpr int kMaxWalkDepth = 64;

inline bool IsIndexPage(const uint8_t* page)   // page holds kPageSize bytes
{
    return ByteSpan(page, format::kPageSize).u32le(0) == format::index_page::kMarker;
}

} // namespace orvane

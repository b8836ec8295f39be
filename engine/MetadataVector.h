#pragma once
// A metadata vector of the indexed layout (format 12 and later): the list of
// page references behind a folder (its directory pages), the blockstore (its
// descriptor pages), a stored file (its descriptor pages, or an incremental
// disk's entry pages) and a block table (its pages of entries).
//
// Its pages form a chain from the root, each beginning with the PageRef of
// the next page, all ones on the last (so a vector of one page starts with
// 0xFFFFFFFF). What follows depends on the page's place in the chain:
//   - the root: its own PageRef, references from 16 (510 a page);
//   - the second page and every third after it (the fifth, the eighth ...):
//     its own PageRef and those of the two pages after it (all ones for
//     pages the vector does not reach), references from 32 (508);
//   - the others: references from 8 (511).
// Containers our own tools wrote earlier name every page at 8 and list from
// 16: a page after the root that names itself at 8 but neither the next page
// nor the end of the vector at 16 is read that way. (A last page that named
// pages past the vector's end would thus list those two first; blank, they
// add nothing to any walk.)

#include <cstdint>
#include <functional>
#include <vector>

#include "PageRef.h"
#include "ReadResult.h"

namespace orvane {

class PageStore;

class MetadataVector {
public:
    struct Page {
        PageRef ref;
        uint64_t position = 0;      // 0 for the root
        const uint8_t* bytes = nullptr;
        uint32_t listStart = 0;
        bool last = false;          // its next reference is the end of the vector
    };
    // Returns false to end the walk.
    using Visit = std::function<bool(const Page&)>;

    // Where the references of the page `own` at `position` begin.
    static uint32_t ListStart(const uint8_t* page, PageRef own, uint64_t position);
    static PageRef Next(const uint8_t* page);
    // A page that can begin a vector: the end marker first (one page), or its own PageRef at 8.
    static bool IsRoot(const uint8_t* page, PageRef own);

    // Hands each page of the vector from `root` to `visit`, in order. A page
    // met again ends the walk, so does one that cannot be read (`outcome`
    // keeps the first) and a chain longer than the container has pages.
    static void Walk(const PageStore& pages, PageRef root, const char* walk, ReadResult& outcome, const Visit& visit);
    // Every reference the vector lists, in order.
    static std::vector<PageRef> Entries(const PageStore& pages, PageRef root, const char* walk, ReadResult& outcome);
    static std::vector<PageRef> Entries(const PageStore& pages, PageRef root, const char* walk);
};

} // namespace orvane

#pragma once
// Hand-made metadata pages for tests of damaged or unusual layouts.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "PageRef.h"

namespace orvane::testing {

struct DirItem {
    uint32_t type = 3;
    std::string name;
    uint64_t size = 0;
    orvane::PageRef reference;   // children of a folder, block table of a file
};

// A directory page of `items` (at most 21); the list ends at the zero bytes after them.
std::vector<uint8_t> DirectoryPage(const std::vector<DirItem>& items);
// An index page: 0xFFFFFFFF, then `refs` from offset 16, then a 0xFFFFFFFF end marker if room is left.
std::vector<uint8_t> IndexPage(const std::vector<orvane::PageRef>& refs);
// A page of the chained layout of formats before 12: the next page's PageRef
// at 0, then `entries` (a page of entries from 0, such as DirectoryPage makes)
// from 8, cut to the 4088 bytes that fit.
std::vector<uint8_t> ChainPage(orvane::PageRef next, const std::vector<uint8_t>& entries);
// A chained blockstore page: next at 0, own page index at 8, `refs` from 16.
std::vector<uint8_t> ChainedPage(orvane::PageRef next, uint32_t ownPage, const std::vector<orvane::PageRef>& refs);

struct Descriptor {
    uint8_t kind = 4;
    uint8_t compression = 7;
    uint64_t offset = 0;
    uint32_t allocated = 4096;
    uint32_t compressed = 100;
    uint32_t source = 1048576;
    uint8_t hashSeed = 0;
};
// A blockstore page of 60-byte descriptors.
std::vector<uint8_t> BlockstorePage(const std::vector<Descriptor>& descriptors);

// A block table descriptor page: one 24-byte descriptor per table PageRef
// (page 0xFFFFFFFF for a sparse table), each saying 1088 entries.
std::vector<uint8_t> DescriptorPage(const std::vector<orvane::PageRef>& tables);

struct Entry {
    uint32_t length = 0x100000;
    uint8_t kind = 0;
    uint8_t hashSeed = 0;       // hash bytes seed, seed + 1, ...
    uint64_t blockstoreIndex = 0;
};
// A block table page of 46-byte entries.
std::vector<uint8_t> BlockTablePage(const std::vector<Entry>& entries);
// The 16-byte hash PageBytes writes for a seed.
std::array<uint8_t, 16> SeedHash(uint8_t seed);

} // namespace orvane::testing

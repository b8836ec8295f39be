#pragma once
// Encoders of the metadata pages a built container holds, each writing into a
// zeroed 4096-byte page (or a record inside one) at the offsets named in
// ContainerFormat.h.
//
// Pages that list PageRefs (the metadata vectors of folders, stored files'
// tables and the blockstore) are written as the backup product writes them:
// a vector's pages form a chain, each beginning with the next page's PageRef
// (0xFF bytes on the last); the first page then names itself and lists from
// 16, the second and every third after it name themselves and the two pages
// after them (0xFF bytes for pages the vector does not reach) and list from
// 32, the others list from 8. Every byte after the list is 0xFF, so the list
// ends at a page index 0xFFFFFFFF. A vector of one page is an index page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "Md5.h"
#include "PageRef.h"

namespace orvane::testing::pages {

constexpr PageRef kEndOfChain{0xFFFFFFFF, 0xFFFFFFFF};
// A sparse table's reference in its descriptor: the 64-bit -1.
constexpr PageRef kSparseTable{0xFFFFFFFF, 0xFFFFFFFF};
// References that fit after offset 16: an index page's, a vector's first page's.
constexpr size_t kMaxListedRefs = (4096 - 16) / 8;

// A vector of one page.
void writeIndexPage(MutableByteSpan page, PageRef own, const PageRef* refs, size_t count);
inline void writeIndexPage(MutableByteSpan page, PageRef own, const std::vector<PageRef>& refs)
{
    writeIndexPage(page, own, refs.data(), refs.size());
}
// The references page `position` of a vector holds: 510, 508, 511, 511, 508, 511, 511 ...
size_t vectorPageCapacity(size_t position);
// The pages a vector of `count` references takes (at least one).
size_t vectorPageCount(size_t count);
// Page `position` of the vector whose pages are `chain`, listing `count` references.
void writeVectorPage(MutableByteSpan page, const std::vector<PageRef>& chain, size_t position, const PageRef* refs,
                     size_t count);
// The first 8 bytes of a page of the chained layout: the next page's PageRef.
void writeChainHead(MutableByteSpan page, PageRef next);

struct DirectoryItem {
    uint32_t type = 0;
    std::string name;               // at most 128 bytes
    PageRef ref;                    // folders: children; stored files: block table
    uint64_t size = 0;
    uint32_t childCount = 0;        // folders: the items they hold
    uint32_t blockCount = 0;        // stored files: their blocks; incremental disks: the blocks they hold
    bool increment = false;         // an incremental disk
};
// Writes the item as the backup product does, in the fields it is known to
// fill: a folder's properties reference at 136 all ones (none), its children
// at 148 and their count at 156; a stored file's properties reference at 136
// all ones, 0x1000000 at 148, its table at 152, its block count at 160, its
// size at 168 and all ones at 176 (an incremental disk: 0 at 148, all ones at
// 184 instead). The other bytes stay zero: the product leaves what it does
// not fill uninitialised (a folder's 160-191, the bytes after a name), and
// the words at 144, 164 and 184 of a stored file hold values no reader needs.
void writeDirectoryItem(MutableByteSpan item, const DirectoryItem& entry);

struct TableDescriptor {
    PageRef table;                  // the page listing the table's block table pages
    uint64_t bytes = 0;             // file bytes the table covers
    uint64_t entries = 0;           // blocks in the table, 1088 when full
};
void writeTableDescriptor(MutableByteSpan descriptor, const TableDescriptor& entry);

// `length` is the block's logical length: the block size, or less for a
// file's last block stored unpadded.
void writeFileBlockEntry(MutableByteSpan entry, uint32_t length, const Md5::Digest& hash, uint64_t blockstoreIndex);
// An entry of `kind` that names no data: `zerosHash` is the MD5 of its
// `length` zeros, its blockstore index 0.
void writeSparseBlockEntry(MutableByteSpan entry, uint32_t length, uint8_t kind, const Md5::Digest& zerosHash);

struct IncrementEntry {
    uint32_t length = 0;            // the block's length; 0 ends a page
    uint8_t type = 0;
    Md5::Digest hash{};
    uint64_t blockstoreIndex = 0;
    uint64_t blockNumber = 0;       // the block's number within the disk
};
// A 53-byte entry of an incremental disk's table; its last 16 bytes stay zero.
void writeIncrementEntry(MutableByteSpan entry, const IncrementEntry& value);

} // namespace orvane::testing::pages

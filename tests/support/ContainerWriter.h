#pragma once
// Lays out a builder's content in pages and writes the container.
//
// Layout, in allocation order after the pages reserved before (page 0 of bank
// 0, an empty index page, and the test's own pages):
//   - the root folder's index page, in the bank the options name (bank 0
//     unless a test asks otherwise), then for each folder (depth first) its
//     directory pages and its subfolders;
//   - for each stored file its block table: index page, descriptor pages,
//     then for each table its table page followed by its block table pages;
//     for an incremental disk: index page, then its pages of 53-byte entries;
//   - the blockstore: each chained page followed by the leaf pages it lists.
// Page contents are kept in memory except the blockstore leaves, which are
// encoded while their bank is written; the banks are then written one at a
// time, each to its primary and its secondary offset.
//
// A folder's PageRef always addresses an index page. A reader collects a
// directory page listed directly by a multi-reference index page only when the
// page's first item is of type 1 or 3, so a page that starts with another type
// is listed through an index page of its own, which readers expand one level
// whatever the page holds.
//
// Page 0 of bank 0 is an empty index page so that a zero PageRef (the unused
// positions of a table descriptor page) leads to a page that lists nothing.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "BankPages.h"
#include "BuilderContent.h"
#include "ByteSpan.h"
#include "ContainerBuilder.h"

namespace orvane::testing {

class OutputFile;

class ContainerWriter {
public:
    explicit ContainerWriter(const BuilderContent& content);
    BuiltContainer write(const std::string& path);

private:
    struct FolderPage {
        PageRef ref;
        size_t folder = 0;
        size_t firstItem = 0;
        size_t itemCount = 0;
    };

    MutableByteSpan newPage(PageRef ref);
    void layoutFolder(size_t folder, PageRef indexRef);
    void layoutFileTables(size_t file);
    void layoutIncrementTable(size_t file);
    void layoutBlockstore();
    void encodeDirectoryPages();
    void placeBlocks();
    void fillPage(PageRef ref, MutableByteSpan page) const;
    void writeHeader(OutputFile& out) const;
    void writeBanks(OutputFile& out);
    void writeBlocks(OutputFile& out) const;
    void writeSlots(OutputFile& out) const;
    uint64_t primaryBankOffset(uint32_t bank) const;
    uint64_t secondaryBankOffset(uint32_t bank) const;
    BuiltContainer describe() const;

    const BuilderContent& c_;
    BankPages pages_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> laidOut_;   // by PageRef::packed()
    std::vector<PageRef> nodeRefs_;                                // folders: index page; files: table root
    std::vector<FolderPage> folderPages_;
    struct EntrySpot {
        PageRef page;
        uint32_t at = 0;                                           // byte offset in the page
    };
    std::vector<std::vector<EntrySpot>> entrySpots_;               // stored files: each listed block's entry
    PageRef rootRef_;
    std::vector<PageRef> chained_;
    std::vector<PageRef> leaves_;
    std::vector<std::vector<uint32_t>> leafAt_;                    // [bank][page]: leaf number + 1, or 0
    std::vector<uint64_t> blockOffsets_;                           // per stored block
    uint64_t containerSize_ = 0;
    std::vector<uint32_t> bankChecksums_;
};

} // namespace orvane::testing

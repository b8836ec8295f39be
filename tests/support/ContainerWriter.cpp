#include "ContainerWriter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ContainerFormat.h"
#include "Crc32c.h"
#include "MetadataPages.h"
#include "OutputFile.h"

namespace orvane::testing {

using namespace format;

namespace {

constexpr uint64_t kFirstBankOffset = slot::kSecondaryOffset + slot::kAreaSize;   // 0x101000
// Bank header: u16 pages mapped (the bank has that many plus two), u16 flags,
// then from offset 4 one byte per page (0 used, 1 free).
constexpr uint32_t kMappedPages = 0;
constexpr uint32_t kFlags = 2;
constexpr uint32_t kPageMapStart = 4;
constexpr uint8_t kPageFree = 1;

uint64_t divideRoundingUp(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

bool isRecognisedDirectoryStart(uint32_t type)
{
    return type == directory::kTypeFolder || type == 3;
}

} // namespace

ContainerWriter::ContainerWriter(const BuilderContent& content)
    : c_(content), pages_(content.reserved), nodeRefs_(content.nodes.size()), entrySpots_(content.nodes.size())
{
}

MutableByteSpan ContainerWriter::newPage(PageRef ref)
{
    std::vector<uint8_t>& bytes = laidOut_[ref.packed()];
    bytes.assign(kPageSize, 0);
    return MutableByteSpan(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- layout

void ContainerWriter::layoutFolder(size_t folder, PageRef indexRef)
{
    const ContentNode& node = c_.nodes[folder];
    const size_t itemCount = node.children.size();
    const size_t pageCount = std::max<size_t>(1, divideRoundingUp(itemCount, directory::kItemsPerPage));
    if (pageCount > pages::kMaxListedRefs)
        throw std::length_error("folder '" + node.path + "' has more items than one index page can list");

    std::vector<PageRef> listed;
    for (size_t p = 0; p < pageCount; ++p) {
        const size_t first = p * directory::kItemsPerPage;
        const size_t count = std::min<size_t>(directory::kItemsPerPage, itemCount - first);
        const bool recognised = count > 0 && isRecognisedDirectoryStart(c_.nodes[node.children[first]].type);
        PageRef pageRef;
        if (pageCount > 1 && !recognised) {
            const PageRef single = pages_.allocate();
            pageRef = pages_.allocate();
            pages::writeIndexPage(newPage(single), single, {pageRef});
            listed.push_back(single);
        } else {
            pageRef = pages_.allocate();
            listed.push_back(pageRef);
        }
        folderPages_.push_back(FolderPage{pageRef, folder, first, count});
    }
    pages::writeIndexPage(newPage(indexRef), indexRef, listed);

    for (size_t child : node.children) {
        if (c_.nodes[child].type != directory::kTypeFolder)
            continue;
        nodeRefs_[child] = pages_.allocate();
        layoutFolder(child, nodeRefs_[child]);
    }
}

void ContainerWriter::layoutFileTables(size_t file)
{
    namespace ft = file_table;
    const ContentNode& node = c_.nodes[file];
    const uint64_t blocks = node.records.size();
    const uint64_t tableCount = divideRoundingUp(blocks, ft::kEntriesPerTable);
    const uint64_t descriptorPageCount = divideRoundingUp(tableCount, ft::kDescriptorsPerPage);
    if (descriptorPageCount > pages::kMaxListedRefs)
        throw std::length_error("file '" + node.path + "' needs more descriptor pages than one index page lists");

    const PageRef root = pages_.allocate();
    nodeRefs_[file] = root;
    std::vector<PageRef> descriptorPages;
    for (uint64_t d = 0; d < descriptorPageCount; ++d)
        descriptorPages.push_back(pages_.allocate());
    pages::writeIndexPage(newPage(root), root, descriptorPages);

    const uint64_t bytesPerTable = ft::kEntriesPerTable * uint64_t(c_.options.blockSize);
    for (uint64_t d = 0; d < descriptorPageCount; ++d) {
        MutableByteSpan descriptorPage = newPage(descriptorPages[d]);
        const uint64_t firstTable = d * ft::kDescriptorsPerPage;
        const uint64_t lastTable = std::min<uint64_t>(tableCount, firstTable + ft::kDescriptorsPerPage);
        for (uint64_t t = firstTable; t < lastTable; ++t) {
            const uint64_t firstBlock = t * ft::kEntriesPerTable;
            const uint64_t entries = std::min<uint64_t>(ft::kEntriesPerTable, blocks - firstBlock);
            const uint64_t bytes = std::min(bytesPerTable, node.size - t * bytesPerTable);
            const uint64_t counted = c_.options.fullTableEntryCounts ? ft::kEntriesPerTable : entries;
            const MutableByteSpan descriptorSpot(descriptorPage.data() + (t - firstTable) * ft::kDescriptorSize,
                                                 ft::kDescriptorSize);
            if (node.records[firstBlock] == ContentNode::kSparseBlock) {
                // A sparse table: no table page, no entries, no data.
                pages::writeTableDescriptor(descriptorSpot, {PageRef{0xFFFFFFFF, 0}, bytes, counted});
                continue;
            }
            const PageRef tablePage = pages_.allocate();
            std::vector<PageRef> blockPages;
            for (uint64_t e = 0; e < entries; e += ft::kEntriesPerPage)
                blockPages.push_back(pages_.allocate());
            pages::writeIndexPage(newPage(tablePage), tablePage, blockPages);

            for (size_t j = 0; j < blockPages.size(); ++j) {
                MutableByteSpan page = newPage(blockPages[j]);
                const uint64_t from = j * ft::kEntriesPerPage;
                const uint64_t to = std::min<uint64_t>(entries, from + ft::kEntriesPerPage);
                for (uint64_t e = from; e < to; ++e) {
                    const uint64_t record = node.records[firstBlock + e];
                    const uint64_t named = (record + c_.options.shiftEntryIndices) % c_.records.count();
                    // The entry's length is the block's: short for a last block stored unpadded.
                    const StoredBlock& block = c_.spool.block(c_.records.blockOf(record));
                    const uint32_t at = uint32_t((e - from) * ft::kEntrySize);
                    pages::writeFileBlockEntry(MutableByteSpan(page.data() + at, ft::kEntrySize),
                                               block.sourceSize, block.hash, named);
                    entrySpots_[file].push_back(EntrySpot{blockPages[j], at});
                }
            }

            pages::writeTableDescriptor(descriptorSpot, {tablePage, bytes, counted});
        }
    }
}

// An incremental disk's root index page lists its entry pages directly, 77
// entries of 53 bytes a page, sorted by block number; a zero length ends a
// page that is not full.
void ContainerWriter::layoutIncrementTable(size_t file)
{
    namespace it = increment_table;
    const ContentNode& node = c_.nodes[file];
    const uint64_t blocks = node.records.size();
    const uint64_t pageCount = divideRoundingUp(blocks, it::kEntriesPerPage);
    if (pageCount > pages::kMaxListedRefs)
        throw std::length_error("increment disk '" + node.path + "' needs more entry pages than one index page lists");

    const PageRef root = pages_.allocate();
    nodeRefs_[file] = root;
    std::vector<PageRef> entryPages;
    for (uint64_t p = 0; p < pageCount; ++p)
        entryPages.push_back(pages_.allocate());
    pages::writeIndexPage(newPage(root), root, entryPages);

    for (uint64_t p = 0; p < pageCount; ++p) {
        MutableByteSpan page = newPage(entryPages[p]);
        const uint64_t from = p * it::kEntriesPerPage;
        const uint64_t to = std::min<uint64_t>(blocks, from + it::kEntriesPerPage);
        for (uint64_t e = from; e < to; ++e) {
            const uint64_t record = node.records[e];
            const StoredBlock& block = c_.spool.block(c_.records.blockOf(record));
            const uint32_t at = uint32_t((e - from) * it::kEntrySize);
            pages::IncrementEntry entry;
            entry.length = block.sourceSize;
            entry.hash = block.hash;
            entry.blockstoreIndex = record;
            entry.blockNumber = node.blockNumbers[e];
            pages::writeIncrementEntry(MutableByteSpan(page.data() + at, it::kEntrySize), entry);
            entrySpots_[file].push_back(EntrySpot{entryPages[p], at});
        }
    }
}

void ContainerWriter::layoutBlockstore()
{
    const uint64_t leafCount = c_.records.leafPageCount();
    const uint64_t chainLength = std::max<uint64_t>(1, divideRoundingUp(leafCount, pages::kMaxListedRefs));
    leaves_.reserve(size_t(leafCount));
    for (uint64_t c = 0; c < chainLength; ++c) {
        PageRef ref = pages_.allocate();
        // A reader starts a chained page's list at 32 instead of 16 when the
        // next page's index equals the first listed leaf's; skip a page rather
        // than let the previous page's indices collide (possible across banks).
        if (c > 0)
            while (ref.page == leaves_[size_t((c - 1) * pages::kMaxListedRefs)].page)
                ref = pages_.allocate();
        chained_.push_back(ref);
        const uint64_t end = std::min(leafCount, (c + 1) * pages::kMaxListedRefs);
        for (uint64_t leaf = c * pages::kMaxListedRefs; leaf < end; ++leaf) {
            const PageRef leafRef = pages_.allocate();
            if (leafAt_.size() <= leafRef.bank)
                leafAt_.resize(size_t(leafRef.bank) + 1);
            if (leafAt_[leafRef.bank].empty())
                leafAt_[leafRef.bank].assign(pages_.pagesInBank(), 0);
            leafAt_[leafRef.bank][leafRef.page] = uint32_t(leaf + 1);
            leaves_.push_back(leafRef);
        }
    }
    for (size_t c = 0; c < chained_.size(); ++c) {
        const PageRef next = c + 1 < chained_.size() ? chained_[c + 1] : pages::kEndOfChain;
        const size_t first = c * pages::kMaxListedRefs;
        const size_t count = std::min(leaves_.size() - std::min(leaves_.size(), first), pages::kMaxListedRefs);
        pages::writeChainedPage(newPage(chained_[c]), chained_[c], next, leaves_.data() + first, count);
    }
}

void ContainerWriter::encodeDirectoryPages()
{
    for (const FolderPage& fp : folderPages_) {
        MutableByteSpan page = newPage(fp.ref);
        const ContentNode& folder = c_.nodes[fp.folder];
        for (size_t i = 0; i < fp.itemCount; ++i) {
            const size_t child = folder.children[fp.firstItem + i];
            const ContentNode& node = c_.nodes[child];
            pages::DirectoryItem item;
            item.type = node.type;
            item.name = node.name;
            item.ref = nodeRefs_[child];
            item.size = node.size;
            pages::writeDirectoryItem(MutableByteSpan(page.data() + i * directory::kItemSize, directory::kItemSize), item);
        }
    }
}

void ContainerWriter::placeBlocks()
{
    const uint32_t bankCount = pages_.bankCount();
    if (bankCount > slot::kMaxBankEntries)
        throw std::length_error(std::to_string(bankCount) + " banks do not fit in a slot's bank table");
    uint64_t cursor = kFirstBankOffset + 2 * uint64_t(bankCount) * pages_.bankSize();
    // Stored blocks were made in the order of the first record that uses each,
    // so placing them in index order places them in blockstore order.
    blockOffsets_.resize(c_.spool.count());
    for (uint32_t b = 0; b < c_.spool.count(); ++b) {
        blockOffsets_[b] = cursor;
        cursor += BlockstoreRecords::allocatedSize(c_.spool.block(b));
    }
    containerSize_ = cursor;
}

// ---------------------------------------------------------------- writing

uint64_t ContainerWriter::primaryBankOffset(uint32_t bank) const
{
    return kFirstBankOffset + uint64_t(bank) * pages_.bankSize();
}

uint64_t ContainerWriter::secondaryBankOffset(uint32_t bank) const
{
    return primaryBankOffset(pages_.bankCount() + bank);
}

void ContainerWriter::fillPage(PageRef ref, MutableByteSpan page) const
{
    const uint64_t key = ref.packed();
    if (auto own = c_.ownPages.find(key); own != c_.ownPages.end()) {
        page.setBytes(0, own->second.data(), own->second.size());
    } else if (auto laid = laidOut_.find(key); laid != laidOut_.end()) {
        page.setBytes(0, laid->second.data(), laid->second.size());
    } else if (ref.bank < leafAt_.size() && !leafAt_[ref.bank].empty() && leafAt_[ref.bank][ref.page] != 0) {
        c_.records.encodeLeafPage(leafAt_[ref.bank][ref.page] - 1, c_.spool, blockOffsets_, page);
    }
}

void ContainerWriter::writeHeader(OutputFile& out) const
{
    std::vector<uint8_t> bytes(kPageSize, 0);
    MutableByteSpan page(bytes.data(), bytes.size());
    page.setU32le(header::kFormatVersion, c_.options.formatVersion);
    page.setU32le(header::kSnapshotFormat, c_.options.snapshotFormat);
    page.setU32le(header::kBlockSize, c_.options.headerBlockSize);
    page.setU8(header::kClusterAlign, c_.options.clusterAlign);
    out.writeAt(header::kOffset, bytes.data(), bytes.size());
}

void ContainerWriter::writeBanks(OutputFile& out)
{
    const uint32_t mapped = pages_.pagesPerBank();
    std::vector<uint8_t> bytes(size_t(pages_.bankSize()));
    bankChecksums_.assign(pages_.bankCount(), 0);
    for (uint32_t bank = 0; bank < pages_.bankCount(); ++bank) {
        std::fill(bytes.begin(), bytes.end(), 0);
        MutableByteSpan header(bytes.data(), kPageSize);
        header.setU16le(kMappedPages, uint16_t(mapped));
        header.setU16le(kFlags, c_.options.bankHeaderFlags);
        if (c_.options.markFreePages)
            for (uint32_t p = pages_.usedPages(bank); p < mapped; ++p)
                header.setU8(kPageMapStart + p, kPageFree);
        for (uint32_t p = 0; p < pages_.pagesInBank(); ++p)
            fillPage(PageRef{p, bank}, MutableByteSpan(bytes.data() + size_t(p + 1) * kPageSize, kPageSize));
        bankChecksums_[bank] = Crc32c::Compute(bytes.data(), bytes.size());
        out.writeAt(primaryBankOffset(bank), bytes.data(), bytes.size());
        out.writeAt(secondaryBankOffset(bank), bytes.data(), bytes.size());
    }
}

void ContainerWriter::writeBlocks(OutputFile& out) const
{
    for (uint32_t b = 0; b < c_.spool.count(); ++b)
        c_.spool.copyTo(b, out, blockOffsets_[b]);
}

// Both slots are written with a zero checksum first; each checksum is then
// computed over the written file, since a large bank capacity makes the range
// run past the slot area. The secondary goes first: a primary range that
// reaches it then covers its final bytes.
void ContainerWriter::writeSlots(OutputFile& out) const
{
    const uint64_t offsets[2] = {slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(c_.options.bankCapacity)};
    std::vector<uint8_t> bytes(static_cast<size_t>(slot::kAreaSize));
    for (int side = 0; side < 2; ++side) {
        std::fill(bytes.begin(), bytes.end(), 0);
        MutableByteSpan s(bytes.data(), bytes.size());
        s.setU32le(slot::kValidity, c_.validityOverride.value_or(1));
        s.setU64le(slot::kVersion, c_.options.slotVersions[side]);
        s.setU64le(slot::kContainerSize, containerSize_);
        const PageRef root = c_.rootOverride.value_or(rootRef_);
        s.setU32le(slot::kRootFolderPage, root.page);
        s.setU32le(slot::kRootFolderBank, root.bank);
        const PageRef blockstore = c_.blockstoreOverride.value_or(chained_.front());
        s.setU32le(slot::kBlockstorePage, blockstore.page);
        s.setU32le(slot::kBlockstoreBank, blockstore.bank);
        s.setU32le(slot::kBankCapacity, c_.options.bankCapacity);
        s.setU32le(slot::kBankCount, c_.bankCountOverride.value_or(pages_.bankCount()));
        for (uint32_t bank = 0; bank < pages_.bankCount(); ++bank) {
            const size_t at = slot::kBankTable + size_t(bank) * slot::kBankEntrySize;
            s.setU32le(at + bank_entry::kChecksum, bankChecksums_[bank]);
            s.setU64le(at + bank_entry::kOffset, side == 0 ? primaryBankOffset(bank) : secondaryBankOffset(bank));
            s.setU32le(at + bank_entry::kSize, uint32_t(pages_.bankSize()));
        }
        out.writeAt(offsets[side], bytes.data(), bytes.size());
    }
    const uint64_t length = slot::kChecksumFixedLength + uint64_t(slot::kBankEntrySize) * c_.options.bankCapacity;
    for (int side = 1; side >= 0; --side) {
        uint8_t checksum[4];
        MutableByteSpan(checksum, sizeof checksum).setU32le(0, out.crcOfRange(offsets[side] + slot::kChecksummedFrom, length));
        out.writeAt(offsets[side] + slot::kChecksum, checksum, sizeof checksum);
    }
}

BuiltContainer ContainerWriter::describe() const
{
    BuiltContainer built;
    built.size = containerSize_;
    for (uint32_t bank = 0; bank < pages_.bankCount(); ++bank)
        built.banks.push_back(BuiltBank{primaryBankOffset(bank), secondaryBankOffset(bank), uint32_t(pages_.bankSize())});
    built.rootRef = c_.rootOverride.value_or(rootRef_);
    built.blockstoreRef = c_.blockstoreOverride.value_or(chained_.front());
    built.blockstoreCount = c_.records.count();
    if (built.blockstoreCount <= BuiltContainer::kMaxListedBlockOffsets) {
        built.blockOffsets.reserve(size_t(built.blockstoreCount));
        for (uint64_t r = 0; r < built.blockstoreCount; ++r)
            built.blockOffsets.push_back(blockOffsets_[c_.records.blockOf(r)]);
    }
    if (c_.unusedBlock != BuilderContent::kNoBlock)
        built.unusedBlockOffset = blockOffsets_[c_.unusedBlock];
    for (size_t n = 1; n < c_.nodes.size(); ++n) {
        const ContentNode& node = c_.nodes[n];
        if (node.type == directory::kTypeFolder)
            continue;
        BuiltFile file;
        file.path = node.path;
        file.type = node.type;
        file.size = node.size;
        file.tableRef = nodeRefs_[n];
        file.blockstoreIndices = node.records;
        file.increment = node.increment;
        file.blockNumbers = node.blockNumbers;
        for (const EntrySpot& spot : entrySpots_[n])
            file.entryOffsets.push_back(primaryBankOffset(spot.page.bank) + uint64_t(kPageSize) * (spot.page.page + 1)
                                        + spot.at);
        built.files[node.path] = std::move(file);
    }
    return built;
}

BuiltContainer ContainerWriter::write(const std::string& path)
{
    rootRef_ = pages_.allocateIn(c_.options.rootFolderBank);
    nodeRefs_[0] = rootRef_;
    layoutFolder(0, rootRef_);
    for (size_t n = 1; n < c_.nodes.size(); ++n) {
        if (c_.nodes[n].type == directory::kTypeFolder)
            continue;
        if (c_.nodes[n].increment)
            layoutIncrementTable(n);
        else
            layoutFileTables(n);
    }
    layoutBlockstore();
    encodeDirectoryPages();
    placeBlocks();

    OutputFile out(path, OutputFile::Create);
    out.resize(containerSize_);
    writeHeader(out);
    writeBanks(out);
    writeBlocks(out);
    writeSlots(out);
    return describe();
}

} // namespace orvane::testing

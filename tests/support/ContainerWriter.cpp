/*
 * Builds a container file for tests from BuilderContent and returns a description of where
 * everything landed. write() runs the steps in a fixed order: lay out metadata pages, place the
 * stored blocks after the banks, then write the header, both copies of each bank, the blocks and
 * the two slots. placeBlocks fills blockOffsets_ and containerSize_, which the blockstore pages,
 * the slots and describe() all read. writeBanks fills bankChecksums_, which writeSlots copies into
 * each slot's bank table, so banks must be written before slots.
 */
#include "ContainerWriter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ContainerFormat.h"
#include "Crc32.h"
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

// Header fields the product writes, which the engine does not read.
constexpr uint32_t kHeaderInitialised = 4;      // u32, 1
constexpr uint32_t kHeaderWord8 = 8;            // u32, 3
constexpr uint32_t kHeaderDigestName = 12;      // "md5" and its terminating zero
constexpr char kDigestName[] = "md5";

// Slot fields the product writes with the same values in every format.
constexpr uint32_t kSlotWord3C = 0x3C;          // u32, 2
// An encrypted container's bank headers hold flags 2.
constexpr uint16_t kEncryptedBankFlags = 2;
// Where an encrypted container's slots say its crypto store lies: page 0 of bank 0.
constexpr uint32_t kCryptoStoreRootBank = slot::kCryptoStoreRootPage + 4;

} // namespace

// layout_ is picked by format version and works over metadata_, which is built from the same
// content.
ContainerWriter::ContainerWriter(const BuilderContent& content)
    : c_(content), metadata_(content), layout_(MetadataLayoutWriter::forFormat(content.options.formatVersion, metadata_))
{
}

// An explicit checksum kind in the options wins; otherwise the kind expected for the format and
// snapshot format is used.
ChecksumKind ContainerWriter::checksumKind() const
{
    return c_.options.checksumKind.value_or(
        ExpectedChecksumKind(c_.options.formatVersion, c_.options.snapshotFormat));
}

ContainerWriter::~ContainerWriter() = default;

// ---------------------------------------------------------------- layout

void ContainerWriter::placeBlocks()
{
    const uint32_t bankCount = banks().bankCount();
    // Each bank needs its own entry in a slot's bank table, so more banks than table entries
    // cannot be described.
    if (bankCount > slot::kMaxBankEntries)
        throw std::length_error(std::to_string(bankCount) + " banks do not fit in a slot's bank table");
    // Blocks start after both bank copies, because every primary bank is followed by every
    // secondary bank. For example, 3 banks of size S put the first block at 0x101000 + 6·S.
    uint64_t cursor = kFirstBankOffset + 2 * uint64_t(bankCount) * banks().bankSize();
    // Stored blocks were made in the order of the first record that uses each,
    // so placing them in index order places them in blockstore order.
    blockOffsets_.resize(c_.spool.count());
    for (uint32_t b = 0; b < c_.spool.count(); ++b) {
        blockOffsets_[b] = cursor;
        // Each block takes its allocated size, and the next block starts right after it. The final
        // cursor is the end of the file.
        cursor += BlockstoreRecords::allocatedSize(c_.spool.block(b));
    }
    containerSize_ = cursor;
}

// ---------------------------------------------------------------- writing

uint64_t ContainerWriter::primaryBankOffset(uint32_t bank) const
{
    // Banks sit back to back with no gaps, so bank n starts n bank sizes past the first bank.
    return kFirstBankOffset + uint64_t(bank) * banks().bankSize();
}

uint64_t ContainerWriter::secondaryBankOffset(uint32_t bank) const
{
    // Secondary copies follow all primaries. With 2 banks, the secondary of bank 1 is at bank
    // position 3.
    return primaryBankOffset(banks().bankCount() + bank);
}

void ContainerWriter::fillPage(PageRef ref, MutableByteSpan page) const
{
    // Sources are tried in order: explicit page bytes from the content, then a laid-out metadata
    // page, then a blockstore page encoded from the block offsets. A page matching none of them
    // stays as the caller left it, which is zero in writeBanks.
    uint64_t blockstorePage = 0;
    if (auto own = c_.ownPages.find(ref.packed()); own != c_.ownPages.end())
        page.setBytes(0, own->second.data(), own->second.size());
    else if (const std::vector<uint8_t>* laid = metadata_.laidOut(ref))
        page.setBytes(0, laid->data(), laid->size());
    else if (metadata_.blockstorePageAt(ref, blockstorePage))
        layout_->encodeBlockstorePage(blockstorePage, blockOffsets_, page);
}

void ContainerWriter::writeHeader(OutputFile& out) const
{
    // Any header field not set below stays zero.
    std::vector<uint8_t> bytes(kPageSize, 0);
    MutableByteSpan page(bytes.data(), bytes.size());
    page.setU32le(header::kFormatVersion, c_.options.formatVersion);
    page.setU32le(kHeaderInitialised, 1);
    page.setU32le(kHeaderWord8, 3);
    page.setBytes(kHeaderDigestName, kDigestName, sizeof kDigestName);
    page.setU32le(header::kSnapshotFormat, c_.options.snapshotFormat);
    page.setU32le(header::kBlockSize, c_.options.headerBlockSize);
    page.setU8(header::kClusterAlign, c_.options.clusterAlign);
    out.writeAt(header::kOffset, bytes.data(), bytes.size());
}

void ContainerWriter::writeBanks(OutputFile& out)
{
    const uint32_t mapped = banks().pagesPerBank();
    std::vector<uint8_t> bytes(size_t(banks().bankSize()));
    // Checksums are reset on each call and indexed by bank, for writeSlots to read.
    bankChecksums_.assign(banks().bankCount(), 0);
    for (uint32_t bank = 0; bank < banks().bankCount(); ++bank) {
        // The buffer is reused for each bank and fillPage may leave pages untouched, so it is
        // zeroed first.
        std::fill(bytes.begin(), bytes.end(), 0);
        // The first page of each bank is its header. Content page p is stored at (p + 1) ·
        // kPageSize.
        MutableByteSpan header(bytes.data(), kPageSize);
        header.setU16le(kMappedPages, uint16_t(mapped));
        header.setU16le(kFlags, c_.options.encrypted ? kEncryptedBankFlags : c_.options.bankHeaderFlags);
        // Only pages from usedPages up to the mapped count are marked free. Earlier map bytes stay
        // 0, meaning used.
        if (c_.options.markFreePages)
            for (uint32_t p = banks().usedPages(bank); p < mapped; ++p)
                header.setU8(kPageMapStart + p, kPageFree);
        for (uint32_t p = 0; p < banks().pagesInBank(); ++p)
            fillPage(PageRef{p, bank}, MutableByteSpan(bytes.data() + size_t(p + 1) * kPageSize, kPageSize));
        // The checksum covers the whole bank, header page included. Both copies are identical, so
        // one value serves both table entries.
        bankChecksums_[bank] = checksumKind() == ChecksumKind::Crc32c ? Crc32c::Compute(bytes.data(), bytes.size())
                                                                      : Crc32::Compute(bytes.data(), bytes.size());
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
    // The secondary slot's position depends on the bank capacity, so it is computed rather than
    // fixed.
    const uint64_t offsets[2] = {slot::kPrimaryOffset, ContainerBuilder::secondSlotOffset(c_.options.bankCapacity)};
    std::vector<uint8_t> bytes(static_cast<size_t>(slot::kAreaSize));
    for (int side = 0; side < 2; ++side) {
        std::fill(bytes.begin(), bytes.end(), 0);
        MutableByteSpan s(bytes.data(), bytes.size());
        // Overrides in the content replace the computed validity, root, blockstore and bank count.
        // This lets tests write values that differ from the real layout.
        s.setU32le(slot::kValidity, c_.validityOverride.value_or(1));
        s.setU64le(slot::kVersion, c_.options.slotVersions[side]);
        s.setU64le(slot::kContainerSize, containerSize_);
        const PageRef root = c_.rootOverride.value_or(metadata_.rootRef);
        s.setU32le(slot::kRootFolderPage, root.page);
        s.setU32le(slot::kRootFolderBank, root.bank);
        const PageRef blockstore = c_.blockstoreOverride.value_or(metadata_.blockstoreRef);
        s.setU32le(slot::kBlockstorePage, blockstore.page);
        s.setU32le(slot::kBlockstoreBank, blockstore.bank);
        // The counts the product writes beside the roots: banks, root items, blockstore records.
        s.setU32le(slot::kBanksInUse, banks().bankCount());
        // The first node is the root folder, so this is the number of items directly under the
        // root. It assumes nodes is non-empty.
        s.setU32le(slot::kStoredWord24, uint32_t(c_.nodes.front().children.size()));
        s.setU32le(slot::kStoredWord34, uint32_t(c_.records.count()));
        s.setU32le(kSlotWord3C, 2);
        // Fields that differ between formats come from the layout writer. They are written before
        // the encrypted-store fields and the bank table.
        layout_->writeSlotFields(s);
        if (c_.options.encrypted) {
            s.setU32le(slot::kCryptoStoreRootPage, 0);
            s.setU32le(kCryptoStoreRootBank, 0);
        }
        s.setU32le(slot::kBankCapacity, c_.options.bankCapacity);
        // An override changes only the stored count. The table below still lists every real bank.
        s.setU32le(slot::kBankCount, c_.bankCountOverride.value_or(banks().bankCount()));
        for (uint32_t bank = 0; bank < banks().bankCount(); ++bank) {
            const size_t at = slot::kBankTable + size_t(bank) * slot::kBankEntrySize;
            s.setU32le(at + bank_entry::kChecksum, bankChecksums_[bank]);
            // The primary slot points at the primary bank copies, and the secondary slot points at
            // the secondary copies.
            s.setU64le(at + bank_entry::kOffset, side == 0 ? primaryBankOffset(bank) : secondaryBankOffset(bank));
            s.setU32le(at + bank_entry::kSize, uint32_t(banks().bankSize()));
        }
        out.writeAt(offsets[side], bytes.data(), bytes.size());
    }
    // The checksummed range covers the fixed part plus one entry for every bank the capacity
    // allows, not only the banks in use. This is why it can run past the slot area.
    const uint64_t length = slot::kChecksumFixedLength + uint64_t(slot::kBankEntrySize) * c_.options.bankCapacity;
    for (int side = 1; side >= 0; --side) {
        uint8_t checksum[4];
        // The checksum is read back from the file rather than from the buffer, so it covers
        // whatever lies in the range at this point.
        MutableByteSpan(checksum, sizeof checksum).setU32le(0, out.crcOfRange(offsets[side] + slot::kChecksummedFrom, length, checksumKind()));
        out.writeAt(offsets[side] + slot::kChecksum, checksum, sizeof checksum);
    }
}

BuiltContainer ContainerWriter::describe() const
{
    BuiltContainer built;
    built.size = containerSize_;
    for (uint32_t bank = 0; bank < banks().bankCount(); ++bank)
        built.banks.push_back(BuiltBank{primaryBankOffset(bank), secondaryBankOffset(bank), uint32_t(banks().bankSize())});
    built.rootRef = c_.rootOverride.value_or(metadata_.rootRef);
    built.blockstoreRef = c_.blockstoreOverride.value_or(metadata_.blockstoreRef);
    built.blockstoreCount = c_.records.count();
    // Per-record block offsets are listed only up to a limit. Larger containers leave the list
    // empty. Records map to blocks through blockOf, so several records may share one offset.
    if (built.blockstoreCount <= BuiltContainer::kMaxListedBlockOffsets) {
        built.blockOffsets.reserve(size_t(built.blockstoreCount));
        for (uint64_t r = 0; r < built.blockstoreCount; ++r)
            built.blockOffsets.push_back(blockOffsets_[c_.records.blockOf(r)]);
    }
    if (c_.unusedBlock != BuilderContent::kNoBlock)
        built.unusedBlockOffset = blockOffsets_[c_.unusedBlock];
    // Node 0 is the root and is skipped. Folders are skipped too, so only non-folder nodes are
    // described.
    for (size_t n = 1; n < c_.nodes.size(); ++n) {
        const ContentNode& node = c_.nodes[n];
        if (node.type == directory::kTypeFolder)
            continue;
        BuiltFile file;
        file.path = node.path;
        file.type = node.type;
        file.size = node.size;
        file.tableRef = metadata_.nodeRefs[n];
        file.blockstoreIndices = node.records;
        file.increment = node.increment;
        file.blockNumbers = node.blockNumbers;
        // The entry's file offset is the primary bank start, plus one page for the bank header,
        // plus the page index times the page size, plus the offset within the page. For page 0, at
        // 16, that is bank start + kPageSize + 16.
        for (const EntrySpot& spot : metadata_.entrySpots[n])
            file.entryOffsets.push_back(primaryBankOffset(spot.page.bank) + uint64_t(kPageSize) * (spot.page.page + 1)
                                        + spot.at);
        built.files[node.path] = std::move(file);
    }
    return built;
}

BuiltContainer ContainerWriter::write(const std::string& path)
{
    // Layout comes first and block placement second. The file size and every offset written after
    // this come from these two steps.
    layout_->layOut();
    placeBlocks();

    OutputFile out(path, OutputFile::Create);
    // The file is sized to the full container up front, so each write can land at its absolute
    // offset in any order.
    out.resize(containerSize_);
    writeHeader(out);
    writeBanks(out);
    writeBlocks(out);
    writeSlots(out);
    return describe();
}

} // namespace orvane::testing

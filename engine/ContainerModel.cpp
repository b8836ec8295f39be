/*
 * Parses the container header and the current metadata slot, then builds the bank table from the
 * entries of both slots. ReadHeader must run first: its format version and snapshot format set the
 * slot rules (largest capacity, expected checksum kind) that every later step applies.
 * CheckPrimarySlot then has SlotPair choose a slot and copies that slot's fields. ParseSlots
 * verifies each bank on both sides, installs the table in PageStore and writes it to the slots
 * file. Bank checksums come from one RangeChecksums per opening, seeded from a kept-checksums file
 * in the work folder and saved back to it.
 */
#include "ContainerModel.h"

#include <algorithm>
#include <array>
#include <vector>

#include "CacheFileWriter.h"
#include "ContainerHeaderView.h"
#include "MetadataSlotView.h"
#include "PageStore.h"
#include "KeptChecksums.h"
#include "RangeChecksums.h"

namespace orvane {

using namespace format;

namespace {

using Page = std::array<uint8_t, kPageSize>;
// Added once to the read budget, so even an empty container gets one 1 MiB chunk.
constexpr size_t kStreamChunk = 1 << 20;

} // namespace

// Holds a reference to the PageStore, which must outlive this model.
ContainerModel::ContainerModel(PageStore& pages) : pages_(pages) {}

ContainerModel::~ContainerModel() = default;

// Real banks are distinct regions of the file: the slots' checks read it about
// twice. Entries that claim more are damage and cost no more than that, in
// each round of checks.
RangeChecksums& ContainerModel::bankChecksums()
{
    // For a 100 MiB container this allows 4 × 100 + 1 = 401 MiB of bank reads in one round.
    const uint64_t budget = 4 * pages_.ContainerSize() + kStreamChunk;
    if (!checksums_) {
        // The first use in an opening records the container's identity. Kept checksums are loaded
        // only when there is a work folder and that identity could be taken.
        checksums_ = std::make_unique<RangeChecksums>(*pages_.Container(), budget);
        readUnder_ = {};
        identified_ = !pages_.WorkFolder().empty() && pages_.Container()->Identity(readUnder_);
        if (identified_)
            checksums_->TakeKept(KeptChecksums::Load(keptChecksumsPath(), readUnder_));
    } else {
        // Later calls in the same opening keep the same object and hand Renew a fresh budget.
        checksums_->Renew(budget);
    }
    return *checksums_;
}

std::string ContainerModel::keptChecksumsPath() const
{
    return pages_.WorkFolder() + "/" + KeptChecksums::kFileName;
}

// The banks' checksums of this opening are kept for the next one, unless the
// container changed while they were read.
void ContainerModel::keepBankChecksums() const
{
    ContainerIdentity now;
    // Saves only when something was read, an identity was taken at load, and the file's size, time
    // and inode still equal it. Otherwise checksums of a changed file would be stored under the
    // old identity.
    if (checksums_ && checksums_->ReadAny() && identified_ && pages_.Container()->Identity(now) && now == readUnder_)
        KeptChecksums::Save(keptChecksumsPath(), readUnder_, checksums_->Ranges());
}

ParseOutcome ContainerModel::ReadHeader()
{
    // The page starts zero-filled, so a short file or a missing container reads as a header of
    // zeros.
    Page page{};
    if (const ContainerFile* container = pages_.Container())
        container->ReadAt(header::kOffset, page.data(), page.size());
    ContainerHeaderView view(ByteSpan(page.data(), page.size()));
    EngineTrace& trace = pages_.Trace();
    trace.Line("opening folder %s", pages_.WorkFolder().c_str());
    // Every field is kept as read, so a damaged one is shown for what it is.
    blockSizeFromBlocks_ = false;
    formatVersion_ = view.formatVersion();
    layout_ = MetadataLayout::ForFormat(formatVersion_);
    snapshotFormat_ = view.snapshotFormat();
    headerBlockSize_ = view.blockSize();
    clusterAlign_ = view.clusterAlign();
    trace.Line("header_block_size %d", int(headerBlockSize_));
    trace.Line("header_format_version %d", int(formatVersion_));
    // An implausible header value falls back to 1 MiB, while headerBlockSize_ keeps the raw value
    // for display. For example, 0x30000 is not a power of two and is rejected.
    if (!PlausibleHeaderBlockSize()) {
        blockSize_ = kDefaultBlockSize;
        return ParseOutcome::HeaderRejected;
    }
    blockSize_ = view.blockSize();
    return ParseOutcome::Parsed;
}

void ContainerModel::TakeBlockSizeFromBlocks(uint32_t largestSourceSize)
{
    // The largest unpacked size seen among blocks stands in for the block size when it is
    // plausible. 0x80000 gives 512 KiB, while 0 or 0x90000 fall back to the 1 MiB default.
    blockSizeFromBlocks_ = header::PlausibleBlockSize(largestSourceSize);
    blockSize_ = blockSizeFromBlocks_ ? largestSourceSize : kDefaultBlockSize;
}

uint32_t ContainerModel::RootFolderBank() const
{
    // A root bank index at or beyond the installed bank count reads as bank 0.
    return rootFolderBank_ < pages_.BankCount() ? rootFolderBank_.load() : 0;
}

SlotRules ContainerModel::SlotRulesOfHeader() const
{
    // Snapshot format 0 caps capacity at 0xF8 banks and any other format at 0x7F00. Format version
    // 0x10008, or snapshot format 5 and below, expects CRC-32; all others expect CRC-32C.
    return SlotRules{slot::MaxBankCapacity(snapshotFormat_), ExpectedChecksumKind(formatVersion_, snapshotFormat_)};
}

// A slot's banks that verify against its own entries (either checksum kind).
uint32_t ContainerModel::countVerifiedBanks(const SlotInfo& slotInfo, RangeChecksums& checksums) const
{
    // Bounded three ways so a damaged count cannot size the read. A count of 70000 under snapshot
    // format 3 reads min(70000, 32512, 32760) = 32512 entries.
    const uint32_t count = std::min({slotInfo.bankCount, SlotRulesOfHeader().maxCapacity, slot::kMaxBankEntries});
    // Zero-filled, so entries beyond a short read have offset and size 0 and are counted as
    // unused.
    std::vector<uint8_t> entries(size_t(count) * slot::kBankEntrySize, 0);
    if (count > 0)
        pages_.Container()->ReadAt(slotInfo.offset + slot::kBankTable, entries.data(), entries.size());
    prefetchBankChecksums(entries, count, checksums);
    uint32_t verified = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ChecksumKind kind{};
        verified += bankVerifies(bankEntry(entries, i), checksums, kind) ? 1 : 0;
    }
    return verified;
}

// Views the i-th 16-byte entry of a table that has been read; i must be below the number of
// entries read.
BankEntryView ContainerModel::bankEntry(const std::vector<uint8_t>& entries, uint32_t i)
{
    return BankEntryView(ByteSpan(entries.data() + size_t(i) * slot::kBankEntrySize, slot::kBankEntrySize));
}

// The banks are read on all cores before they are checked one by one.
void ContainerModel::prefetchBankChecksums(const std::vector<uint8_t>& entries, uint32_t count,
                                           RangeChecksums& checksums) const
{
    // Offset and size pairs, handed to Prefetch together with the checksum kind the header
    // expects.
    std::vector<std::pair<uint64_t, uint64_t>> banks;
    for (uint32_t i = 0; i < count; ++i)
        banks.emplace_back(bankEntry(entries, i).offset(), bankEntry(entries, i).size());
    checksums.Prefetch(banks, SlotRulesOfHeader().checksumKind);
}

// An unused entry (no offset, no size) is no copy of the bank, whatever its
// checksum; a bank that cannot be checked is not taken for a sound one.
bool ContainerModel::bankVerifies(const BankEntryView& entry, RangeChecksums& checksums, ChecksumKind& kind,
                                  bool* checked) const
{
    bool read = true;
    // Matches reports through read whether the bank's bytes were checked, and kind reports which
    // checksum matched. Callers that pass checked receive the former.
    const bool matches = checksums.Matches(entry.offset(), entry.size(), entry.checksum(),
                                           SlotRulesOfHeader().checksumKind, kind, read);
    if (checked)
        *checked = read;
    // An entry with both offset and size 0 never verifies, whatever Matches returned.
    const bool unused = entry.offset() == 0 && entry.size() == 0;
    return !unused && matches;
}

ParseOutcome ContainerModel::CheckPrimarySlot()
{
    const ContainerFile* container = pages_.Container();
    // Dropping the cached checksums makes bankChecksums build a new RangeChecksums and take the
    // container's identity again.
    checksums_.reset();   // a new opening reads its file afresh
    if (container) {
        RangeChecksums& checksums = bankChecksums();
        // SlotPair::Read picks the current slot. The callback gives it the number of banks that
        // verify in each slot.
        slots_ = SlotPair::Read(*container, SlotRulesOfHeader(),
                                [&](const SlotInfo& s) { return countVerifiedBanks(s, checksums); });
    } else {
        // Without a container, the slot page below stays all zeros, so validity reads 0 and the
        // result is BadSnapshot.
        slots_ = SlotPair();
    }
    const SlotInfo& current = slots_.slot(slots_.current());
    if (!slots_.Choice().empty())
        pages_.Trace().Line("%s", slots_.Choice().c_str());
    Page page{};
    if (container)
        container->ReadAt(current.offset, page.data(), page.size());
    MetadataSlotView view(ByteSpan(page.data(), page.size()));
    slotChecksum_ = view.checksum();
    slotContainerSize_ = view.containerSize();
    rootFolderPage_ = view.rootFolderPage();
    rootFolderBank_ = view.rootFolderBank();
    storedWord24_ = view.storedWord24();
    storedWord34_ = view.storedWord34();
    storedWord38_ = view.storedWord38();
    blockstoreRef_ = view.blockstoreRef();
    bankCapacity_ = view.bankCapacity();
    // Stored banks never exceed the capacity, nor what the format allows when
    // the capacity itself is damaged.
    const uint32_t maxCapacity = SlotRulesOfHeader().maxCapacity;
    // The bank count is capped by the capacity, or by the format's maximum when the capacity
    // exceeds it. Capacity 0x10000 under snapshot format 0 limits the count to 0xF8.
    pages_.SetBankCount(std::min(view.bankCount(), bankCapacity_ <= maxCapacity ? bankCapacity_.load() : maxCapacity));
    cryptoStoreRootPage_ = view.cryptoStoreRootPage();

    // An invalid slot clears the bank count, capacity, size, stored words and crypto root. The
    // root folder and blockstore references keep their raw values.
    if (view.validity() != 1) {
        pages_.SetBankCount(0);
        bankCapacity_ = 0;
        slotContainerSize_ = 0;
        storedWord34_ = storedWord38_ = 0;
        cryptoStoreRootPage_ = slot::kNoCryptoStore;
        return ParseOutcome::BadSnapshot;
    }
    if (slotContainerSize_ == 0)
        return ParseOutcome::BadSnapshot;
    // A file shorter than the slot's recorded size is only traced, and parsing goes on.
    if (pages_.ContainerSize() < slotContainerSize_)
        pages_.Trace().Developer("WARNING FILE SIZE MISMATCH\n");
    // Taken from the check SlotPair made while choosing the slot; nothing is verified again here.
    slotChecksumResult_ = current.checksumMatches ? ChecksumMatch::Matches : ChecksumMatch::Mismatch;
    return ParseOutcome::Parsed;
}

// Fills one side of the bank table from a slot's entries, read from the
// container since a large table continues past the slot's first page.
void ContainerModel::fillBankSide(uint64_t slotOffset, uint32_t count, bool primary, RangeChecksums& checksums,
                                  std::vector<BankRecord>& table)
{
    EngineTrace& trace = pages_.Trace();
    const SlotRules rules = SlotRulesOfHeader();
    // Zero-filled like countVerifiedBanks, so entries beyond a short read stay unused and report
    // Mismatch.
    std::vector<uint8_t> entries(size_t(count) * slot::kBankEntrySize, 0);
    if (count > 0)
        pages_.Container()->ReadAt(slotOffset + slot::kBankTable, entries.data(), entries.size());
    prefetchBankChecksums(entries, count, checksums);
    for (uint32_t i = 0; i < count; ++i) {
        const BankEntryView entry = bankEntry(entries, i);
        BankRecord& record = table[i];
        ChecksumKind kind{};
        bool checked = true;
        const ChecksumMatch status =
            bankVerifies(entry, checksums, kind, &checked) ? ChecksumMatch::Matches : ChecksumMatch::Mismatch;
        if (!checked)
            trace.Line("bank %u: not checked; the slots' banks claim more than a few times the file's bytes", i);
        // A bank that matches under the other checksum kind is still accepted, and the difference
        // is traced.
        if (status == ChecksumMatch::Matches && kind != rules.checksumKind)
            trace.Line("bank %u carries a %s checksum where its format has %s", i, ChecksumKindName(kind),
                       ChecksumKindName(rules.checksumKind));
        // The primary side also sets both bank numbers, so every record is numbered even when the
        // other slot is missing.
        if (primary) {
            record.primaryChecksum = entry.checksum();
            record.primaryOffset = entry.offset();
            record.primarySize = entry.size();
            record.primaryStatus = status;
            record.primaryBankNumber = i;
            record.secondaryBankNumber = i;
            trace.Line("primary slot %i %llu %llu", int(i), (unsigned long long)entry.offset(), (unsigned long long)entry.size());
        } else {
            record.secondaryChecksum = entry.checksum();
            record.secondaryOffset = entry.offset();
            record.secondarySize = entry.size();
            record.secondaryStatus = status;
            // The console line prints the status as its ChecksumMatch value, 0 or -11.
            trace.ConsoleText("BANK [%d] %llu %llu =>%d\n", int(i), (unsigned long long)entry.offset(),
                              (unsigned long long)entry.size(), int(status));
            trace.Line("secondary slot %i %llu %llu", int(i), (unsigned long long)entry.offset(), (unsigned long long)entry.size());
        }
    }
}

void ContainerModel::ParseSlots(TaskContext& task)
{
    task.Status("Parsing Slots ...");
    // This is the count set by CheckPrimarySlot from the current slot. Both sides read this many
    // entries, whatever count the other slot stores.
    const uint32_t count = pages_.BankCount();
    std::vector<BankRecord> table(count, BankRecord{});
    if (pages_.Container()) {
        RangeChecksums& checksums = bankChecksums();
        // The bank table's first side is the current slot's, the second the other slot's.
        const SlotInfo& current = slots_.slot(slots_.current());
        // With the slots indexed 0 and 1, 1 - current names the other one.
        const SlotInfo& other = slots_.slot(1 - slots_.current());
        fillBankSide(current.offset, count, true, checksums, table);
        if (other.found)
            fillBankSide(other.offset, count, false, checksums, table);
        else
            pages_.Trace().Line("The other metadata slot is missing: its side of the bank table is empty");
        // Every bank's secondary status is marked Mismatch when the other slot was not found.
        if (!other.found)
            for (BankRecord& record : table)
                record.secondaryStatus = ChecksumMatch::Mismatch;
        // Saved here, before the reset below discards the checksums.
        keepBankChecksums();
    }
    // Cleared even without a container, so the next opening starts afresh.
    checksums_.reset();
    // The table moves into PageStore first, because writeSlotsFile reads it back from there.
    pages_.InstallBankTable(std::move(table));
    writeSlotsFile();
    task.Status("Slots Analysis completed.");
}

void ContainerModel::SetMetadataRoots(uint32_t rootFolderPage, PageRef blockstoreRef)
{
    rootFolderPage_ = rootFolderPage;
    rootFolderBank_ = 0;
    blockstoreRef_ = blockstoreRef;
}

void ContainerModel::ForgetEncryption()
{
    cryptoStoreRootPage_ = slot::kNoCryptoStore;
    keyedRecords_ = 0;
}

bool ContainerModel::writeSlotsFile() const
{
    CacheFileWriter out(pages_.SlotsFilePath());
    // Records are appended in bank order, each in its encoded form. ParseSlots does not look at
    // the result of Commit.
    for (const BankRecord& record : pages_.BankTable()) {
        auto bytes = record.encode();
        out.Append(bytes.data(), bytes.size());
    }
    return out.Commit();
}

} // namespace orvane

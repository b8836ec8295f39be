#include "ContainerEngine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <lz4.h>
#include <sys/stat.h>

#include "BlockDescriptorView.h"
#include "CacheFileWriter.h"
#include "ContainerFormat.h"
#include "ContainerHeaderView.h"
#include "Crc32c.h"
#include "FileAllocationCompiler.h"
#include "FileHandle.h"
#include "MetadataSlotView.h"
#include "MetadataVector.h"
#include "RangeChecksums.h"
#include "PageWalk.h"
#include "WorkFolder.h"

namespace orvane {

using namespace format;

namespace {

using Page = std::array<uint8_t, kPageSize>;
constexpr size_t kStreamChunk = 1 << 20;

} // namespace

ContainerEngine::ContainerEngine()
{
    decompressor_.SetKind(Decompressor::kLz4);
    blockSize_ = kDefaultBlockSize;
}

// ---------------------------------------------------------------- file access

void ContainerEngine::SetWorkFolder(const std::string& path)
{
    workFolder_ = path;
}

void ContainerEngine::Attach(const ContainerFile* file)
{
    container_ = file;
    dataMap_.Allocate(file ? file->GetSize() : 0);
}

void ContainerEngine::Close()
{
    container_ = nullptr;
    dataMap_.Release();
    scanCounters_.offset = 0;
    bankTable_.clear();
    bankTable_.shrink_to_fit();
    bankCount_ = 0;
    blockstoreCount_ = 0;
    blockstoreVariant_ = kStorageBlockstoreVariant;
    blockstorePages_.clear();
    blockstorePageCount_ = 0;
    blockstoreCacheFailed_ = false;
    cryptoStoreRootPage_ = slot::kNoCryptoStore;
    keyedRecords_ = 0;
    releaseHeldBlockstore();
}

void ContainerEngine::ForgetBanks()
{
    cryptoStoreRootPage_ = slot::kNoCryptoStore;
    keyedRecords_ = 0;
    bankCount_ = 0;
    bankTable_.clear();
    bankTable_.shrink_to_fit();
    blockstoreCount_ = 0;
}

int64_t ContainerEngine::ReadRaw(uint64_t offset, uint32_t length, void* buffer)
{
    if (!container_ || offset > containerSize())
        return RESULT_OUT_OF_RANGE;
    dataMap_.Mark(offset, DataMap::kDataRead);
    return container_->ReadAt(offset, buffer, length);
}

std::string ContainerEngine::CachePath(uint32_t low, uint32_t high) const
{
    return workFolder_ + "/" + WorkFolder::CacheName(low, high);
}

// ---------------------------------------------------------------- header and slots

int ContainerEngine::ReadHeader()
{
    Page page{};
    if (container_)
        container_->ReadAt(header::kOffset, page.data(), page.size());
    ContainerHeaderView view(ByteSpan(page.data(), page.size()));
    trace_.Line("opening folder %s", workFolder_.c_str());
    // Every field is kept as read, so a damaged one is shown for what it is.
    blockSizeFromBlocks_ = false;
    formatVersion_ = view.formatVersion();
    layout_ = MetadataLayout::ForFormat(formatVersion_);
    snapshotFormat_ = view.snapshotFormat();
    headerBlockSize_ = view.blockSize();
    clusterAlign_ = view.clusterAlign();
    trace_.Line("header_block_size %d", int(headerBlockSize_));
    trace_.Line("header_format_version %d", int(formatVersion_));
    if (!PlausibleHeaderBlockSize()) {
        blockSize_ = kDefaultBlockSize;
        return RESULT_HEADER_REJECTED;
    }
    blockSize_ = view.blockSize();
    return RESULT_OK;
}

void ContainerEngine::TakeBlockSizeFromBlocks(uint32_t largestSourceSize)
{
    blockSizeFromBlocks_ = header::PlausibleBlockSize(largestSourceSize);
    blockSize_ = blockSizeFromBlocks_ ? largestSourceSize : kDefaultBlockSize;
}

SlotRules ContainerEngine::slotRules() const
{
    return SlotRules{slot::MaxBankCapacity(snapshotFormat_), ExpectedChecksumKind(formatVersion_, snapshotFormat_)};
}

// A slot's banks that verify against its own entries (either checksum kind).
uint32_t ContainerEngine::countVerifiedBanks(const SlotInfo& slotInfo, RangeChecksums& checksums) const
{
    const uint32_t count = std::min({slotInfo.bankCount, slotRules().maxCapacity, slot::kMaxBankEntries});
    std::vector<uint8_t> entries(size_t(count) * slot::kBankEntrySize, 0);
    if (count > 0)
        container_->ReadAt(slotInfo.offset + slot::kBankTable, entries.data(), entries.size());
    uint32_t verified = 0;
    for (uint32_t i = 0; i < count; ++i) {
        BankEntryView entry(ByteSpan(entries.data() + size_t(i) * slot::kBankEntrySize, slot::kBankEntrySize));
        ChecksumKind kind{};
        verified += bankVerifies(entry, checksums, kind) ? 1 : 0;
    }
    return verified;
}

// An unused entry (no offset, no size) is no copy of the bank, whatever its
// checksum; a bank that cannot be checked is not taken for a sound one.
bool ContainerEngine::bankVerifies(const BankEntryView& entry, RangeChecksums& checksums, ChecksumKind& kind,
                                   bool* checked) const
{
    bool read = true;
    const bool matches = checksums.Matches(entry.offset(), entry.size(), entry.checksum(), slotRules().checksumKind,
                                           kind, read);
    if (checked)
        *checked = read;
    const bool unused = entry.offset() == 0 && entry.size() == 0;
    return !unused && matches;
}

int ContainerEngine::CheckPrimarySlot()
{
    if (container_) {
        RangeChecksums checksums(*container_, 4 * containerSize() + kStreamChunk);
        slots_ = SlotPair::Read(*container_, slotRules(),
                                [&](const SlotInfo& s) { return countVerifiedBanks(s, checksums); });
    } else {
        slots_ = SlotPair();
    }
    const SlotInfo& current = slots_.slot(slots_.current());
    if (!slots_.Choice().empty())
        trace_.Line("%s", slots_.Choice().c_str());
    Page page{};
    if (container_)
        container_->ReadAt(current.offset, page.data(), page.size());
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
    const uint32_t maxCapacity = slotRules().maxCapacity;
    bankCount_ = std::min(view.bankCount(), bankCapacity_ <= maxCapacity ? bankCapacity_.load() : maxCapacity);
    cryptoStoreRootPage_ = view.cryptoStoreRootPage();

    if (view.validity() != 1) {
        bankCount_ = 0;
        bankCapacity_ = 0;
        slotContainerSize_ = 0;
        storedWord34_ = storedWord38_ = 0;
        cryptoStoreRootPage_ = slot::kNoCryptoStore;
        return RESULT_BAD_SNAPSHOT;
    }
    if (slotContainerSize_ == 0)
        return RESULT_BAD_SNAPSHOT;
    if (containerSize() < slotContainerSize_)
        trace_.Developer("WARNING FILE SIZE MISMATCH\n");
    slotChecksumResult_ = current.checksumMatches ? RESULT_OK : RESULT_CHECKSUM_MISMATCH;
    return slotChecksumResult_;
}

// Fills one side of the bank table from a slot's entries, read from the
// container since a large table continues past the slot's first page.
void ContainerEngine::fillBankSide(uint64_t slotOffset, uint32_t count, bool primary, RangeChecksums& checksums)
{
    std::vector<uint8_t> entries(size_t(count) * slot::kBankEntrySize, 0);
    if (count > 0)
        container_->ReadAt(slotOffset + slot::kBankTable, entries.data(), entries.size());
    for (uint32_t i = 0; i < count; ++i) {
        BankEntryView entry(ByteSpan(entries.data() + size_t(i) * slot::kBankEntrySize, slot::kBankEntrySize));
        BankRecord& record = bankTable_[i];
        ChecksumKind kind{};
        bool checked = true;
        const int status = bankVerifies(entry, checksums, kind, &checked) ? RESULT_OK : RESULT_CHECKSUM_MISMATCH;
        if (!checked)
            trace_.Line("bank %u: not checked; the slots' banks claim more than a few times the file's bytes", i);
        if (status == RESULT_OK && kind != slotRules().checksumKind)
            trace_.Line("bank %u carries a %s checksum where its format has %s", i, ChecksumKindName(kind),
                        ChecksumKindName(slotRules().checksumKind));
        if (primary) {
            record.primaryChecksum = entry.checksum();
            record.primaryOffset = entry.offset();
            record.primarySize = entry.size();
            record.primaryStatus = status;
            record.primaryBankNumber = i;
            record.secondaryBankNumber = i;
            trace_.Line("primary slot %i %llu %llu", int(i), (unsigned long long)entry.offset(), (unsigned long long)entry.size());
        } else {
            record.secondaryChecksum = entry.checksum();
            record.secondaryOffset = entry.offset();
            record.secondarySize = entry.size();
            record.secondaryStatus = status;
            trace_.ConsoleText("BANK [%d] %llu %llu =>%d\n", int(i), (unsigned long long)entry.offset(),
                               (unsigned long long)entry.size(), status);
            trace_.Line("secondary slot %i %llu %llu", int(i), (unsigned long long)entry.offset(), (unsigned long long)entry.size());
        }
    }
}

int ContainerEngine::ParseSlots(TaskContext& task)
{
    task.Status("Parsing Slots ...");
    const uint32_t count = bankCount_;
    bankTable_.assign(count, BankRecord{});
    bankTable_.reserve(size_t(count) * 2);
    if (container_) {
        // Real banks are distinct regions of the file: both slots' checks read it
        // about twice. Entries that claim more are damage and cost no more than that.
        RangeChecksums checksums(*container_, 4 * containerSize() + kStreamChunk);
        // The bank table's first side is the current slot's, the second the other slot's.
        const SlotInfo& current = slots_.slot(slots_.current());
        const SlotInfo& other = slots_.slot(1 - slots_.current());
        fillBankSide(current.offset, count, true, checksums);
        if (other.found)
            fillBankSide(other.offset, count, false, checksums);
        else
            trace_.Line("The other metadata slot is missing: its side of the bank table is empty");
        if (!other.found)
            for (BankRecord& record : bankTable_)
                record.secondaryStatus = RESULT_CHECKSUM_MISMATCH;
    }
    writeSlotsFile();
    task.Status("Slots Analysis completed.");
    return RESULT_OK;
}

void ContainerEngine::InstallBankTable(std::vector<BankRecord> table)
{
    // The bank count is 32 bits wide; a table beyond it cannot be addressed.
    if (table.size() > 0xFFFFFFFEu)
        table.resize(0xFFFFFFFEu);
    bankCount_ = 0;   // no page is addressed through a table being replaced
    bankTable_ = std::move(table);
    bankTable_.reserve(bankTable_.size() * 2);
    bankCount_ = uint32_t(bankTable_.size());
}

void ContainerEngine::SetMetadataRoots(uint32_t rootFolderPage, PageRef blockstoreRef)
{
    rootFolderPage_ = rootFolderPage;
    rootFolderBank_ = 0;
    blockstoreRef_ = blockstoreRef;
}

std::string ContainerEngine::SlotsFilePath() const
{
    return workFolder_ + "/slots.dat";
}

bool ContainerEngine::writeSlotsFile() const
{
    CacheFileWriter out(SlotsFilePath());
    for (const BankRecord& record : bankTable_) {
        auto bytes = record.encode();
        out.Append(bytes.data(), bytes.size());
    }
    return out.Commit();
}

// ---------------------------------------------------------------- pages

uint64_t ContainerEngine::PageOffset(uint32_t page, uint32_t bank) const
{
    if (bank >= bankTable_.size() || bank >= bankCount_)
        return 0;
    // Offset 0 is the container header, never a bank: a rebuild's filler
    // records (which only keep the numbering of the banks after them) have it.
    if (bankTable_[bank].primaryOffset == 0)
        return 0;
    return bankTable_[bank].primaryOffset + uint64_t(kPageSize) * (uint64_t(page) + 1);
}

ReadResult ContainerEngine::ReadPage(uint32_t page, uint32_t bank, uint8_t* buffer) const
{
    const uint64_t offset = PageOffset(page, bank);
    const std::string where = "page " + std::to_string(page) + " of bank " + std::to_string(bank);
    if (offset == 0 || !container_)
        return ReadResult::Failed(ReadProblem::Absent, where + ": no such bank");
    const int64_t got = container_->ReadAt(offset, buffer, kPageSize);
    if (got != int64_t(kPageSize))
        return ReadResult::Failed(ReadProblem::Unreadable, where + " at offset " + std::to_string(offset)
                                                               + (got >= 0 ? ": past the end of the file" : ": read error"));
    return ReadResult::Ok(kPageSize);
}

// Walks go on past a page they cannot read; the trace says which and why.
ReadResult ContainerEngine::ReadWalkedPage(PageRef ref, uint8_t* buffer, const char* walk) const
{
    ReadResult read = ReadPage(ref.page, ref.bank, buffer);
    if (!read.ok())
        trace_.Line("%s: skipped %s", walk, read.Text().c_str());
    return read;
}

uint32_t ContainerEngine::ReadPairList(const uint8_t* page, uint32_t start, std::vector<PageRef>& out) const
{
    if (start > kPageSize - 1)
        return 0;
    ByteSpan b(page, kPageSize);
    uint32_t count = 0;
    for (uint32_t at = start; b.contains(at, page_ref::kSize); at += page_ref::kSize) {
        PageRef ref{b.u32le(at + page_ref::kPage), b.u32le(at + page_ref::kBank)};
        if (ref.page == page_ref::kEndPage || ref.bank > bankCount_)
            break;
        trace_.ConsoleText("META [%llu] %llu %llu\n", (unsigned long long)at, (unsigned long long)ref.page,
                           (unsigned long long)ref.bank);
        out.push_back(ref);
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------- folders

std::vector<PageRef> ContainerEngine::CollectFolderPages(uint32_t page, uint32_t bank, ReadResult* outcome)
{
    std::vector<PageRef> pages;
    pages.reserve(1024);
    VisitedPages seen;
    ReadResult walked;
    collectFolderPages({page, bank}, pages, seen, 0, walked);
    if (outcome)
        *outcome = walked;
    return pages;
}

// A folder's reference addresses the vector of its directory pages: every page
// it lists holds items, whatever its first item's type. Containers our own
// tools wrote earlier list some directory pages through index pages of their
// own, which are expanded. A reference that addresses a directory page itself
// (no vector) is taken when the page looks like one.
void ContainerEngine::collectFolderPages(PageRef ref, std::vector<PageRef>& pages, VisitedPages& seen, int depth,
                                         ReadResult& outcome)
{
    Page buffer{};
    const ReadResult read = ReadWalkedPage(ref, buffer.data(), "folder");
    if (!read.ok()) {
        outcome.Note(read.problem, read.what);
        return;
    }
    if (!MetadataVector::IsRoot(buffer.data(), ref)) {
        const int32_t kind = classifier_.Classify(buffer.data(), kPageSize, ref.page, ref.bank);
        if (kind == SECTOR_DIRECTORY || kind == SECTOR_BLOCKSTORE_PAGE)
            addFolderPage(ref, pages);
        return;
    }
    // An index that leads back to a page already expanded (or too deep) is damage: end there.
    if (depth >= kMaxWalkDepth || !seen.insert(ref.packed()).second) {
        trace_.Line("folder: index page %u of bank %u met again or too deep; not expanded", ref.page, ref.bank);
        return;
    }
    for (const PageRef& listed : MetadataVector::Entries(*this, ref, "folder", outcome)) {
        // A page that cannot be read stays listed: the listing says it skipped it.
        if (ReadPage(listed.page, listed.bank, buffer.data()).ok() && IsIndexPage(buffer.data()))
            collectFolderPages(listed, pages, seen, depth + 1, outcome);
        else
            addFolderPage(listed, pages);
    }
}

void ContainerEngine::addFolderPage(PageRef ref, std::vector<PageRef>& pages)
{
    pages.push_back(ref);
    trace_.Developer("DATA %llu %llu %llu\n", (unsigned long long)ref.page, (unsigned long long)ref.bank,
                     (unsigned long long)PageOffset(ref.page, ref.bank));
}

uint32_t ContainerEngine::ReadFolder(uint32_t page, uint32_t bank, std::vector<veeam_dir_item_record>& out,
                                     size_t capacity, uint64_t* totalFound, ReadResult* outcome)
{
    out.clear();
    uint64_t total = 0;
    Page buffer{};
    ReadResult walked;
    for (const PageRef& ref : layout_->FolderPages(*this, {page, bank}, walked)) {
        const ReadResult read = ReadWalkedPage(ref, buffer.data(), "folder");
        if (!read.ok()) {
            walked.Note(read.problem, read.what);
            continue;
        }
        const uint32_t start = layout_->EntriesStart();
        ByteSpan b(buffer.data() + start, kPageSize - start);
        for (uint32_t i = 0; i < b.size() / directory::kItemSize; ++i) {
            ByteSpan item = b.sub(size_t(i) * directory::kItemSize, directory::kItemSize);
            if (item.u32le(directory::kType) == directory::kTypeNone)
                break;
            ++total;
            if (out.size() < capacity)
                out.push_back(veeam_dir_item_record::fromBytes(item));
        }
    }
    if (totalFound)
        *totalFound = total;
    if (outcome)
        *outcome = walked;
    return uint32_t(out.size());
}

// ---------------------------------------------------------------- blockstore

std::string ContainerEngine::BlockstoreCachePath(uint32_t variant) const
{
    return CachePath(0, variant);
}

// The records a cache holds, counted only when it can be read: a cache that
// exists but cannot be opened is converted again rather than trusted.
uint64_t ContainerEngine::countBlockstoreCache(uint32_t variant) const
{
    const std::string path = BlockstoreCachePath(variant);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    FileHandle cache;
    if (cache.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        trace_.Line("[ BLOCKSTORE ] cache %s cannot be read (%s); converting again", path.c_str(),
                    std::strerror(cache.LastError()));
        return 0;
    }
    return cache.GetSize() / block_record::kSize;
}

int ContainerEngine::ParseBlockstore(TaskContext& task)
{
    task.Status("Parsing Blockstore ...");
    trace_.Line("Parsing Blockstore.");
    trace_.Line("Loading Blockstore from cache.");
    // Only the count is needed here; the records stay in the cache for their readers.
    const uint64_t cached = countBlockstoreCache(kStorageBlockstoreVariant);
    if (cached > 0) {
        trace_.Line("[ BLOCKSTORE ] Loading file %s", BlockstoreCachePath(kStorageBlockstoreVariant).c_str());
        blockstoreCount_ = cached;
        trace_.Line("[ BLOCKSTORE ] Loaded %llu", (unsigned long long)cached);
        task.Progress(100);
        task.Status("Blockstore Analysis Completed.");
        return RESULT_OK;
    }

    trace_.Line("Loading Blockstore from Storage");
    task.Progress(10);
    blockstorePages_.clear();
    blockstorePageCount_ = 0;
    descriptorPlaces_ = 0;
    blockstoreWalkCapped_ = false;
    layout_->WalkBlockstore(*this, blockstoreRef_);
    trace_.Line("Loaded Records %llu", (unsigned long long)blockstorePageCount_);
    trace_.Developer("BlockStore Records %llu\n", (unsigned long long)blockstorePageCount_);

    convertBlockstorePages(task);
    task.Progress(100);
    task.Status("Blockstore Analysis Completed.");
    trace_.Line("Blockstore Analysis Completed %llu", (unsigned long long)blockstoreCount_);
    return RESULT_OK;
}

void ContainerEngine::WalkIndexedBlockstore(PageRef start)
{
    walkBlockstorePages(start);
}

// Walks the vector of blockstore descriptor pages from `start`, a page at a
// time. A page that has a next one ends its list at a null reference.
void ContainerEngine::walkBlockstorePages(PageRef start)
{
    ReadResult ignored;
    MetadataVector::Walk(*this, start, "blockstore", ignored, [&](const MetadataVector::Page& page) {
        dataMap_.Mark(PageOffset(page.ref.page, page.ref.bank), DataMap::kBlockstorePage);
        std::vector<PageRef> refs;
        ReadPairList(page.bytes, page.listStart, refs);
        if (!page.last)
            trace_.Developer("READING %llu %llu %d %llu %llu [%d]\n", (unsigned long long)page.ref.page,
                             (unsigned long long)page.ref.bank, int(page.listStart),
                             (unsigned long long)blockstorePageCount_, (unsigned long long)descriptorPlaces_,
                             int(refs.size()));
        walkBlockstoreLeaves(refs, !page.last);
        return !blockstoreWalkCapped_;
    });
}

void ContainerEngine::walkBlockstoreLeaves(const std::vector<PageRef>& refs, bool stopAtNull)
{
    for (const PageRef& leaf : refs) {
        if (stopAtNull && ((leaf.page == 0 && leaf.bank == 0) || leaf.page == page_ref::kEndPage))
            break;
        if (leafBoundReached())
            return;
        AddBlockstoreLeaf(leaf);
    }
}

// A leaf may be listed more than once, but a container cannot hold more leaf
// pages than it has pages: past that, the same leaves are listed over and over
// and the walk ends rather than write records out of all proportion.
bool ContainerEngine::leafBoundReached()
{
    const uint64_t bound = containerSize() / kPageSize + 1;
    if (blockstorePages_.size() < bound)
        return false;
    if (!blockstoreWalkCapped_)
        trace_.Line("blockstore: more leaf pages listed than the container holds pages (%llu); the walk ends there",
                    (unsigned long long)bound);
    blockstoreWalkCapped_ = true;
    return true;
}

void ContainerEngine::AddBlockstoreLeaf(PageRef ref)
{
    Page buffer{};
    if (ref.bank > bankCount_ || !ReadWalkedPage(ref, buffer.data(), "blockstore").ok())
        return;
    dataMap_.Mark(PageOffset(ref.page, ref.bank), DataMap::kBlockstorePage);
    if (buffer[layout_->EntriesStart()] != block_descriptor::kKindInUse)
        return;
    blockstorePages_.push_back(ref);
    ++blockstorePageCount_;
    descriptorPlaces_ += block_descriptor::kPerPage;
}

// Converts every listed page's descriptors into records of the cache. The count
// is what the container holds: a cache that cannot be written is reported, but
// does not make the blockstore look empty.
void ContainerEngine::convertBlockstorePages(TaskContext& task)
{
    CacheFileWriter cache(BlockstoreCachePath(kStorageBlockstoreVariant));
    task.Status("Analyze Blockstore ...");
    blockstoreCount_ = 0;
    blockstoreCacheFailed_ = false;
    releaseHeldBlockstore();
    Page buffer{};
    const uint64_t pageCount = blockstorePages_.size();
    for (uint64_t i = 0; i < pageCount; ++i) {
        const PageRef ref = blockstorePages_[i];
        if (ReadWalkedPage(ref, buffer.data(), "blockstore").ok())
            convertBlockstorePage(buffer.data(), cache);
        // The walk took the first tenth; the conversion fills the rest.
        task.Progress(int(10 + 90 * (i + 1) / pageCount));
    }
    if (!cache.Commit())
        noteBlockstoreCacheFailure();
    if (blockstoreCacheFailed_)
        holdBlockstoreInMemory();
}

// Without a cache the records would be lost to every later reader (the table,
// the compile, the dumps): they are read again from the container and kept.
void ContainerEngine::holdBlockstoreInMemory()
{
    auto held = std::make_shared<BlockRecordList>();
    held->Reserve(blockstoreCount_);
    Page buffer{};
    for (const PageRef& ref : blockstorePages_) {
        if (!ReadPage(ref.page, ref.bank, buffer.data()).ok())
            continue;
        forEachBlockstoreRecord(buffer.data(), [&](const BlockRecord& record) { held->Append(record); });
    }
    std::lock_guard<std::mutex> lock(heldMutex_);
    heldBlockstore_ = std::move(held);
}

void ContainerEngine::releaseHeldBlockstore()
{
    std::lock_guard<std::mutex> lock(heldMutex_);
    heldBlockstore_.reset();
}

std::shared_ptr<const BlockRecordList> ContainerEngine::heldBlockstore() const
{
    std::lock_guard<std::mutex> lock(heldMutex_);
    return heldBlockstore_;
}

template <typename Sink>
void ContainerEngine::forEachBlockstoreRecord(const uint8_t* page, Sink&& sink) const
{
    const uint32_t start = layout_->EntriesStart();
    const uint32_t perPage = (kPageSize - start) / block_descriptor::kSize;
    for (uint32_t d = 0; d < perPage; ++d) {
        BlockDescriptorView descriptor(
            ByteSpan(page + start + size_t(d) * block_descriptor::kSize, block_descriptor::kSize));
        if (!descriptor.present())
            break;
        sink(descriptor.toBlockRecord());
    }
}

void ContainerEngine::convertBlockstorePage(const uint8_t* page, CacheFileWriter& cache)
{
    forEachBlockstoreRecord(page, [&](const BlockRecord& record) {
        if (!blockstoreCacheFailed_ && !cache.Append(record.data(), BlockRecord::kSize))
            noteBlockstoreCacheFailure();
        ++blockstoreCount_;
    });
}

void ContainerEngine::noteBlockstoreCacheFailure()
{
    if (!blockstoreCacheFailed_)
        trace_.Line("[ Blockstore ] File Write Error");
    blockstoreCacheFailed_ = true;
}

int ContainerEngine::LoadBlockstoreCache(uint32_t variant, BlockRecordList* list, TaskContext& task)
{
    if (variant == kStorageBlockstoreVariant) {
        if (const auto held = heldBlockstore()) {
            if (list)
                list->Reserve(list->Count() + held->Count());
            for (uint64_t i = 0; list && i < held->Count(); ++i)
                list->Append(held->at(i));
            task.Progress(100);
            return RESULT_OK;
        }
    }
    const std::string path = BlockstoreCachePath(variant);
    trace_.Line("[ BLOCKSTORE ] Loading file %s", path.c_str());
    FileHandle file;
    if (file.Open(path, FileHandle::ReadOnly, FileHandle::OpenExisting) != 0) {
        trace_.Line("[ BLOCKSTORE ] file error %s %d", path.c_str(), file.LastError());
        return -(file.LastError() ? file.LastError() : EIO);
    }
    const uint64_t records = file.GetSize() / block_record::kSize;
    const uint64_t loaded = list ? readCachedRecords(file, records, *list, task) : records;
    task.Progress(100);
    trace_.Line("[ BLOCKSTORE ] Loaded %llu", (unsigned long long)loaded);
    return RESULT_OK;
}

int ContainerEngine::ForEachBlockstoreRecord(uint32_t variant, const std::function<void(const BlockRecord&)>& visit) const
{
    if (variant == kStorageBlockstoreVariant) {
        if (const auto held = heldBlockstore()) {
            for (uint64_t i = 0; i < held->Count(); ++i)
                visit(held->at(i));
            return RESULT_OK;
        }
    }
    FileHandle file;
    if (file.Open(BlockstoreCachePath(variant), FileHandle::ReadOnly, FileHandle::OpenExisting) != 0)
        return -(file.LastError() ? file.LastError() : EIO);
    constexpr uint64_t kChunkRecords = 13797;   // about 1 MiB
    std::vector<BlockRecord> chunk(kChunkRecords);
    const uint64_t total = file.GetSize() / block_record::kSize * block_record::kSize;
    for (uint64_t done = 0; done < total;) {
        const size_t want = size_t(std::min<uint64_t>(total - done, kChunkRecords * block_record::kSize));
        const int64_t got = file.ReadAt(done, chunk.data(), want);
        if (got <= 0)
            break;
        // A cache that shrank meanwhile gives fewer records, never a partial one.
        const size_t records = size_t(got) / block_record::kSize;
        for (size_t i = 0; i < records; ++i)
            visit(chunk[i]);
        if (records == 0)
            break;
        done += records * block_record::kSize;
    }
    return RESULT_OK;
}

// Reads whole records straight into the list, a chunk at a time; a cache that
// shrank meanwhile gives fewer records, never a partial one.
uint64_t ContainerEngine::readCachedRecords(const FileHandle& file, uint64_t records, BlockRecordList& list,
                                            TaskContext& task)
{
    constexpr uint64_t kChunkRecords = 13797;   // about 1 MiB
    const uint64_t first = list.Count();
    uint8_t* bytes = list.Grow(records);
    const uint64_t total = records * block_record::kSize;
    uint64_t done = 0;
    while (done < total) {
        const size_t want = size_t(std::min<uint64_t>(total - done, kChunkRecords * block_record::kSize));
        const int64_t got = file.ReadAt(done, bytes + done, want);
        if (got <= 0)
            break;
        done += uint64_t(got);
        task.Progress(int(100 * done / total));
    }
    const uint64_t loaded = done / block_record::kSize;
    list.Truncate(first + loaded);
    return loaded;
}

// ---------------------------------------------------------------- stored files

int ContainerEngine::CompileFileAllocation(uint32_t page, uint32_t bank, BlockRecordList* list, TaskContext& task,
                                           uint64_t blockLimit)
{
    FileAllocationCompiler compiler(*this);
    compiler.SetBlockLimit(blockLimit);
    return compiler.Compile({page, bank}, list, task);
}

void ContainerEngine::LoadFileAllocationCache(uint32_t page, uint32_t bank, BlockRecordList& list, TaskContext& task)
{
    FileAllocationCompiler(*this).LoadCache({page, bank}, list, task);
}

// ---------------------------------------------------------------- blocks

int ContainerEngine::ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength, std::vector<uint8_t>& out,
                               BlockReadDetail* detail, uint16_t compression)
{
    return ReadBlockAs(offset, compressedSize, blockSize_, readLength, out, detail, compression);
}

// Reads one stored block and unpacks it into `out` (the output length, at most
// one working block): LZ4 behind the 12-byte header, or plain bytes. Whatever
// is not produced reads as zeros.
int ContainerEngine::ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength, uint32_t readLength,
                                 std::vector<uint8_t>& out, BlockReadDetail* detail, uint16_t compression)
{
    out.resize(std::min(outputLength, blockSize_.load()));
    return ReadBlockInto(offset, compressedSize, readLength, out.data(), out.size(), detail, compression);
}

// Reads one stored block and unpacks it into `out` (`length` bytes, at most one
// working block): LZ4 behind the 12-byte header, or plain bytes. Whatever is
// not produced reads as zeros.
int ContainerEngine::ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out,
                                   size_t length, BlockReadDetail* detail, uint16_t compression)
{
    BlockReadDetail local;
    BlockReadDetail& result = detail ? *detail : local;
    result = BlockReadDetail{};
    length = std::min<size_t>(length, blockSize_.load());
    result.outputLength = length;
    if (offset > containerSize() || readLength == 0) {
        std::fill(out, out + length, uint8_t(0));   // a byte value: one memset
        return offset > containerSize() ? RESULT_OUT_OF_RANGE : RESULT_OK;
    }
    dataMap_.Mark(offset, DataMap::kDataRead);

    // Input past what the file holds, or past what a whole block can take,
    // adds nothing: the read is bounded by both, never by a claimed size. A
    // caller that asks for less than the block still needs the stream from its
    // start as far as that output reaches; incompressible data takes more
    // input than output there, so the bound is the whole block's.
    result.plain = compression == COMPRESSION_NONE;
    const uint64_t inFile = containerSize() - offset;
    const uint64_t useful = result.plain ? length : compressed_block::kHeaderSize + Decompressor::StoredBound(blockSize_.load());
    const size_t wanted = size_t(std::min<uint64_t>(std::min<uint64_t>(std::min(compressedSize, readLength), useful), inFile));
    size_t produced = 0;
    if (result.plain) {
        produced = readStored(offset, out, wanted);
    } else {
        // One scratch buffer per reading thread: blocks are read back to back.
        thread_local std::vector<uint8_t> stored;
        if (stored.size() < wanted)
            stored.resize(wanted);
        const size_t got = readStored(offset, stored.data(), wanted);
        produced = compression == COMPRESSION_LZ4 ? decodeLz4Block(stored.data(), got, out, length, result)
                                                  : decodeOtherBlock(stored.data(), got, out, length, compression, result);
    }
    std::fill(out + produced, out + length, uint8_t(0));
    return RESULT_OK;
}

// Reads what the file holds of [offset, offset + length); the rest of the
// range counts as zeros.
size_t ContainerEngine::readStored(uint64_t offset, uint8_t* into, size_t length) const
{
    const int64_t got = length == 0 ? 0 : container_->ReadAt(offset, into, length);
    const size_t valid = got > 0 ? std::min(size_t(got), length) : 0;
    std::fill(into + valid, into + length, uint8_t(0));
    return length;
}

size_t ContainerEngine::decodeLz4Block(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                                       BlockReadDetail& result)
{
    readBlockHeader(stored, storedLength, result);
    if (!result.hadMagic || storedLength <= compressed_block::kHeaderSize)
        return 0;
    result.decodedBytes = decompressor_.Decompress(stored + compressed_block::kHeaderSize,
                                                   storedLength - compressed_block::kHeaderSize, out, length);
    // A stream that fails part-way has written an unknown prefix: none of it is trusted.
    return result.decodedBytes > 0 ? size_t(result.decodedBytes) : 0;
}

// The 12-byte header a stored block may begin with: its magic, the CRC-32C
// and the source size of the unpacked data.
void ContainerEngine::readBlockHeader(const uint8_t* stored, size_t storedLength, BlockReadDetail& result)
{
    const ByteSpan b(stored, storedLength);
    result.hadMagic = b.contains(0, 4) && b.u32le(compressed_block::kMagicOffset) == compressed_block::kMagic;
    if (result.hadMagic && b.contains(0, compressed_block::kHeaderSize)) {
        result.headerCrc = b.u32le(compressed_block::kDataCrc);
        result.headerSourceSize = b.u32le(compressed_block::kSourceSize);
    }
}

// A block of another kind: a zlib stream or a Zstandard frame, behind the
// block header or without one. Run-length blocks and anything else are not
// decoded. What it decodes to is taken only when its MD5 holds (BlockVerdict).
size_t ContainerEngine::decodeOtherBlock(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                                         uint16_t compression, BlockReadDetail& result) const
{
    readBlockHeader(stored, storedLength, result);
    const size_t skip = result.hadMagic ? compressed_block::kHeaderSize : 0;
    const uint8_t* data = stored + std::min(skip, storedLength);
    const size_t dataLength = storedLength - std::min(skip, storedLength);
    result.stream = Decompressor::Recognise(data, dataLength);
    if (compression == COMPRESSION_RLE)
        result.stream = Decompressor::Stream::None;
    if (result.stream == Decompressor::Stream::None) {
        result.unsupported = true;
        return 0;
    }
    result.decodedBytes = Decompressor::DecodeStream(result.stream, data, dataLength, out, length);
    return result.decodedBytes > 0 ? size_t(result.decodedBytes) : 0;
}

} // namespace orvane

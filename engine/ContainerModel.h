#pragma once
// What the container says about itself: the header's fields, both metadata
// slots and the current slot's fields (root folder, blockstore root, bank
// capacity, crypto store), the working block size and the metadata layout.
// Reading the slots also fills the page store's bank table.
// Fields that windows read while a worker writes them are atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "BankRecord.h"
#include "ChecksumKind.h"
#include "ChecksumMatch.h"
#include "ContainerFormat.h"
#include "MetadataLayout.h"
#include "ParseOutcome.h"
#include "PageRef.h"
#include "SlotPair.h"
#include "WorkFolder.h"
#include "TaskContext.h"

namespace orvane {

class BankEntryView;
class PageStore;
class RangeChecksums;

class ContainerModel {
public:
    explicit ContainerModel(PageStore& pages);
    ~ContainerModel();

    // --- Reading: the header (HeaderRejected when its block size is
    // implausible), the current slot (BadSnapshot when it cannot be used; its
    // checksum's match is SlotChecksumResult) and both slots' bank entries.
    ParseOutcome ReadHeader();
    ParseOutcome CheckPrimarySlot();
    void ParseSlots(TaskContext& task);
    // Where a rebuild looks for the metadata when the slots cannot say: the
    // root folder page (in bank 0) and the start of the blockstore chain.
    void SetMetadataRoots(uint32_t rootFolderPage, PageRef blockstoreRef);
    // The whole-file scan starts from nothing the slots said about encryption.
    void ForgetEncryption();

    // --- Header
    uint32_t FormatVersion() const { return formatVersion_; }
    // How this container's metadata vectors lie (from its format version).
    const MetadataLayout& Layout() const { return *layout_; }
    // A rebuild, which has no header to go by, tries the layouts in turn.
    void SetLayoutOfFormat(uint32_t formatVersion) { layout_ = MetadataLayout::ForFormat(formatVersion); }
    uint32_t SnapshotFormat() const { return snapshotFormat_; }
    // The block size field as read, plausible or not.
    uint32_t HeaderBlockSize() const { return headerBlockSize_; }
    // A power of two in the range writers use; otherwise the working block
    // size comes from the blocks themselves.
    bool PlausibleHeaderBlockSize() const { return format::header::PlausibleBlockSize(headerBlockSize_); }
    // For a header whose block size is implausible: the largest block the
    // blockstore holds is the block size when it is a plausible one, else 1 MiB.
    void TakeBlockSizeFromBlocks(uint32_t largestSourceSize);
    bool BlockSizeFromBlocks() const { return blockSizeFromBlocks_; }
    uint32_t ClusterAlign() const { return clusterAlign_; }
    uint32_t BlockSize() const { return blockSize_; }
    void SetBlockSize(uint32_t size) { blockSize_ = size; }

    // --- Slots
    // Both metadata slots: where they lie, their versions, and which is current.
    const SlotPair& Slots() const { return slots_; }
    // What the header says the slots must be: their largest capacity and checksum kind.
    SlotRules SlotRulesOfHeader() const;
    uint32_t SlotChecksum() const { return slotChecksum_; }
    ChecksumMatch SlotChecksumResult() const { return slotChecksumResult_; }
    uint64_t SlotContainerSize() const { return slotContainerSize_; }
    uint32_t RootFolderPage() const { return rootFolderPage_; }
    // The bank half of the root folder's PageRef; a value that names no bank
    // (older writers left other bytes there) means bank 0.
    uint32_t RootFolderBank() const;
    PageRef BlockstoreRef() const { return blockstoreRef_; }
    // The items the slot says the root folder holds (0 from writers that leave it unset).
    uint32_t RootItemCount() const { return storedWord24_; }
    // The blockstore records the slot says there are (0 from writers that leave it unset).
    uint32_t BlockstoreSlotCount() const { return storedWord34_; }
    uint32_t BankCapacity() const { return bankCapacity_; }

    // --- Encryption: the slot names a crypto store, or blockstore records name
    // a key set. A backup whose slot names a crypto store keeps its metadata
    // banks encrypted too; only the header, the slots and the bank table are clear.
    bool SlotNamesCryptoStore() const { return cryptoStoreRootPage_ != format::slot::kNoCryptoStore; }
    uint32_t CryptoStoreRootPage() const { return cryptoStoreRootPage_; }
    void SetKeyedRecords(uint64_t count) { keyedRecords_ = count; }
    uint64_t KeyedRecords() const { return keyedRecords_; }
    bool Encrypted() const { return SlotNamesCryptoStore() || keyedRecords_ > 0; }
    bool MetadataEncrypted() const { return SlotNamesCryptoStore(); }

private:
    void fillBankSide(uint64_t slotOffset, uint32_t count, bool primary, RangeChecksums& checksums,
                      std::vector<BankRecord>& table);
    static BankEntryView bankEntry(const std::vector<uint8_t>& entries, uint32_t i);
    void prefetchBankChecksums(const std::vector<uint8_t>& entries, uint32_t count, RangeChecksums& checksums) const;
    uint32_t countVerifiedBanks(const SlotInfo& slotInfo, RangeChecksums& checksums) const;
    // `checked` (when given): false when the range passed the read budget.
    bool bankVerifies(const BankEntryView& entry, RangeChecksums& checksums, ChecksumKind& kind,
                      bool* checked = nullptr) const;
    bool writeSlotsFile() const;
    // The checksums of the slots' banks, read once for the choice of the slot
    // and the bank table both: a bank is the file's largest read at opening.
    RangeChecksums& bankChecksums();
    std::string keptChecksumsPath() const;
    void keepBankChecksums() const;

    PageStore& pages_;
    std::unique_ptr<RangeChecksums> checksums_;
    // The container's identity when its banks' checksums were first asked for.
    ContainerIdentity readUnder_;
    bool identified_ = false;
    std::unique_ptr<MetadataLayout> layout_ = MetadataLayout::ForFormat(0);

    std::atomic<uint32_t> formatVersion_{0};
    std::atomic<uint32_t> snapshotFormat_{0};
    std::atomic<uint32_t> headerBlockSize_{0};
    std::atomic<uint32_t> clusterAlign_{0};
    std::atomic<uint32_t> blockSize_{format::kDefaultBlockSize};
    std::atomic<bool> blockSizeFromBlocks_{false};

    SlotPair slots_;
    std::atomic<uint32_t> slotChecksum_{0};
    std::atomic<ChecksumMatch> slotChecksumResult_{ChecksumMatch::Matches};
    std::atomic<uint64_t> slotContainerSize_{0};
    std::atomic<uint32_t> rootFolderPage_{0};
    std::atomic<uint32_t> rootFolderBank_{0};
    uint32_t storedWord24_ = 0, storedWord34_ = 0, storedWord38_ = 0;
    PageRef blockstoreRef_;
    std::atomic<uint32_t> bankCapacity_{0};
    std::atomic<uint32_t> cryptoStoreRootPage_{format::slot::kNoCryptoStore};
    std::atomic<uint64_t> keyedRecords_{0};
};

} // namespace orvane

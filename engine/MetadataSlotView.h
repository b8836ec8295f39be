#pragma once
// A metadata slot's first page, viewed in place. Bank entries beyond the first
// page are read from the container by the caller (the slot area is 512 KiB).

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "PageRef.h"

namespace orvane {

class MetadataSlotView {
public:
    explicit MetadataSlotView(ByteSpan page) : b_(page) {}   // page.size() == 4096

    uint32_t checksum() const { return b_.u32le(format::slot::kChecksum); }
    uint32_t validity() const { return b_.u32le(format::slot::kValidity); }
    uint64_t version() const { return b_.u64le(format::slot::kVersion); }
    uint64_t containerSize() const { return b_.u64le(format::slot::kContainerSize); }
    uint32_t rootFolderPage() const { return b_.u32le(format::slot::kRootFolderPage); }
    uint32_t rootFolderBank() const { return b_.u32le(format::slot::kRootFolderBank); }
    uint32_t storedWord24() const { return b_.u32le(format::slot::kStoredWord24); }
    PageRef blockstoreRef() const
    {
        return {b_.u32le(format::slot::kBlockstorePage), b_.u32le(format::slot::kBlockstoreBank)};
    }
    uint32_t storedWord34() const { return b_.u32le(format::slot::kStoredWord34); }
    uint32_t storedWord38() const { return b_.u32le(format::slot::kStoredWord38); }
    uint32_t cryptoStoreRootPage() const { return b_.u32le(format::slot::kCryptoStoreRootPage); }
    uint32_t bankCapacity() const { return b_.u32le(format::slot::kBankCapacity); }
    uint32_t bankCount() const { return b_.u32le(format::slot::kBankCount); }

private:
    ByteSpan b_;
};

// One 16-byte entry of a slot's bank table.
class BankEntryView {
public:
    explicit BankEntryView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= 16

    uint32_t checksum() const { return b_.u32le(format::bank_entry::kChecksum); }
    uint64_t offset() const { return b_.u64le(format::bank_entry::kOffset); }
    uint32_t size() const { return b_.u32le(format::bank_entry::kSize); }

private:
    ByteSpan b_;
};

} // namespace orvane

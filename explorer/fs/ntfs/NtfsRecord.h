#pragma once
// An MFT file record after its update sequence has been undone: its header
// fields and its attributes. The walk over the attributes stops at the end
// marker or at the first attribute whose header or length does not fit the
// record, and says which.

#include <cstdint>
#include <string>
#include <vector>

#include "ByteSpan.h"
#include "NtfsAttribute.h"

namespace orvane {

class NtfsRecord {
public:
    explicit NtfsRecord(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= 48, checked by the caller

    static constexpr size_t kMinimumSize = 0x30;

    bool isFileRecord() const { return b_.u32le(ntfs::multi_sector::kMagic) == ntfs::record::kMagic; }
    uint16_t flags() const { return b_.u16le(ntfs::record::kFlags); }
    bool inUse() const { return flags() & ntfs::record::kInUse; }
    bool isFolder() const { return flags() & ntfs::record::kFolder; }
    uint64_t baseRecord() const { return ntfs::RecordOf(b_.u64le(ntfs::record::kBaseRecord)); }
    // The record's own number, when the record is new enough to hold it.
    bool holdsNumber() const { return b_.u16le(ntfs::record::kFirstAttribute) >= kMinimumSize; }
    uint32_t number() const { return b_.u32le(ntfs::record::kRecordNumber); }

    struct Attributes {
        std::vector<NtfsAttribute> list;
        std::string fault;       // empty when the walk reached the end marker
    };
    Attributes attributes() const;

private:
    ByteSpan b_;
};

} // namespace orvane

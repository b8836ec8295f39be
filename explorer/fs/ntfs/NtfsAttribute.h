#pragma once
// One attribute of an MFT record, viewed in place. The view is made by the
// record's walk (NtfsRecord), which has checked that the attribute's header
// lies inside the record; the parts the header points at (name, value, run
// list) come back empty when they run past the attribute.

#include <cstdint>
#include <cstring>

#include "ByteSpan.h"
#include "NtfsFormat.h"

namespace orvane {

class NtfsAttribute {
public:
    // `bytes` is the whole attribute: at least its resident or non-resident header.
    explicit NtfsAttribute(ByteSpan bytes, size_t offsetInRecord) : b_(bytes), offset_(offsetInRecord) {}

    // Smallest header an attribute of this kind holds.
    static size_t HeaderSize(bool nonResident)
    {
        return nonResident ? ntfs::attribute::kNonResidentHeaderSize : ntfs::attribute::kResidentHeaderSize;
    }

    size_t offsetInRecord() const { return offset_; }
    uint32_t type() const { return b_.u32le(ntfs::attribute::kType); }
    bool nonResident() const { return b_.u8(ntfs::attribute::kNonResident) != 0; }
    uint16_t flags() const { return b_.u16le(ntfs::attribute::kFlags); }
    uint16_t instance() const { return b_.u16le(ntfs::attribute::kInstance); }
    // Sparse attributes carry a compression unit too: only the flags say compressed.
    bool compressed() const { return flags() & ntfs::attribute::kCompressionMask; }
    bool encrypted() const { return flags() & ntfs::attribute::kEncrypted; }
    bool sparse() const { return flags() & ntfs::attribute::kSparse; }

    // The attribute's name as UTF-16LE bytes; empty for the unnamed attribute.
    ByteSpan name() const { return part(b_.u16le(ntfs::attribute::kNameOffset), 2 * b_.u8(ntfs::attribute::kNameLength)); }
    bool unnamed() const { return b_.u8(ntfs::attribute::kNameLength) == 0; }
    bool isNamed(ByteSpan utf16) const
    {
        const ByteSpan own = name();
        return !unnamed() && own.size() == utf16.size() && std::memcmp(own.data(), utf16.data(), own.size()) == 0;
    }

    // Resident: the value, empty when it runs past the attribute.
    ByteSpan value() const
    {
        if (nonResident())
            return ByteSpan();
        return part(b_.u16le(ntfs::attribute::kValueOffset), b_.u32le(ntfs::attribute::kValueLength));
    }
    // A resident value that does not fit the attribute (an empty value fits).
    bool valueFits() const
    {
        return b_.contains(b_.u16le(ntfs::attribute::kValueOffset), b_.u32le(ntfs::attribute::kValueLength));
    }

    // Where the resident value starts in the attribute.
    size_t valueOffset() const { return b_.u16le(ntfs::attribute::kValueOffset); }

    // Non-resident only.
    uint64_t firstVcn() const { return b_.u64le(ntfs::attribute::kFirstVcn); }
    uint64_t lastVcn() const { return b_.u64le(ntfs::attribute::kLastVcn); }
    uint64_t dataSize() const { return b_.u64le(ntfs::attribute::kDataSize); }
    uint64_t initializedSize() const { return b_.u64le(ntfs::attribute::kInitializedSize); }
    // From the run list's offset to the attribute's end; empty when the offset lies outside.
    ByteSpan runList() const
    {
        const size_t offset = b_.u16le(ntfs::attribute::kRunListOffset);
        return offset < b_.size() ? b_.sub(offset, b_.size() - offset) : ByteSpan();
    }

private:
    ByteSpan part(size_t offset, size_t length) const { return b_.contains(offset, length) ? b_.sub(offset, length) : ByteSpan(); }

    ByteSpan b_;
    size_t offset_;
};

} // namespace orvane

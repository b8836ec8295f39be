#pragma once
// One ext inode, viewed in place. Times carry the ext4 epoch bits when the
// inode is large enough to hold them.

#include <cstdint>

#include "ByteSpan.h"
#include "ExtFormat.h"

namespace orvane {

class ExtInodeView {
public:
    explicit ExtInodeView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= 128, checked by the caller

    uint16_t mode() const        { return b_.u16le(ext::inode::kMode); }
    uint32_t flags() const       { return b_.u32le(ext::inode::kFlags); }
    bool isRegularFile() const   { return (mode() & ext::inode::kTypeMask) == ext::inode::kTypeRegular; }
    bool isDirectory() const     { return (mode() & ext::inode::kTypeMask) == ext::inode::kTypeDirectory; }
    bool usesExtents() const     { return (flags() & ext::inode::kFlagExtents) != 0; }
    bool hasInlineData() const   { return (flags() & ext::inode::kFlagInlineData) != 0; }
    ByteSpan blockArea() const   { return b_.sub(ext::inode::kBlockArea, ext::inode::kBlockAreaSize); }
    uint32_t blockSlot(size_t index) const { return b_.u32le(ext::inode::kBlockArea + 4 * index); }

    // Regular files always use the high size word (ext2 and ext3 large files
    // too); on folders it was the ACL block before large folders existed.
    uint64_t size(bool highWordCounts) const
    {
        const uint64_t low = b_.u32le(ext::inode::kSizeLow);
        return highWordCounts ? low | (uint64_t(b_.u32le(ext::inode::kSizeHigh)) << 32) : low;
    }
    int64_t changed() const      { return time(ext::inode::kChangeTime, ext::inode::kChangeTimeExtra); }
    int64_t modified() const     { return time(ext::inode::kModifyTime, ext::inode::kModifyTimeExtra); }
    int64_t accessed() const     { return time(ext::inode::kAccessTime, ext::inode::kAccessTimeExtra); }
    // The birth time, 0 when the inode is too small to hold one.
    int64_t born() const
    {
        return holdsExtra(ext::inode::kCreateTime) ? time(ext::inode::kCreateTime, ext::inode::kCreateTimeExtra) : 0;
    }
    uint32_t uid() const { return b_.u16le(ext::inode::kUidLow) | uint32_t(b_.u16le(ext::inode::kUidHigh)) << 16; }
    uint32_t gid() const { return b_.u16le(ext::inode::kGidLow) | uint32_t(b_.u16le(ext::inode::kGidHigh)) << 16; }

private:
    // Without the extra word: unsigned seconds since 1970. With it (large
    // inodes whose extra size covers it): signed seconds plus the epoch bits
    // times 2^32, as ext4 writes times past 2038.
    int64_t time(size_t secondsAt, size_t extraAt) const
    {
        const uint32_t seconds = b_.u32le(secondsAt);
        if (!holdsExtra(extraAt))
            return int64_t(seconds);
        const uint32_t epoch = b_.u32le(extraAt) & 3;
        return int64_t(int32_t(seconds)) + (int64_t(epoch) << 32);
    }
    bool holdsExtra(size_t extraAt) const
    {
        if (b_.size() < ext::inode::kBaseSize + 2)
            return false;
        const size_t extraEnd = ext::inode::kBaseSize + b_.u16le(ext::inode::kExtraSize);
        return extraAt + 4 <= extraEnd && extraAt + 4 <= b_.size();
    }

    ByteSpan b_;
};

} // namespace orvane

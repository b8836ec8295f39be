#pragma once
// One XFS inode (versions 1 to 3), viewed in place: its core fields, its times
// (with or without big time) and the data fork that follows the core.

#include <cstdint>

#include "ByteSpan.h"
#include "XfsFormat.h"

namespace orvane {

class XfsInodeView {
public:
    explicit XfsInodeView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() is the inode size, >= 256, checked by the caller

    uint16_t magic() const      { return b_.u16be(xfs::inode::kMagic); }
    uint16_t mode() const       { return b_.u16be(xfs::inode::kMode); }
    uint8_t version() const     { return b_.u8(xfs::inode::kVersion); }
    uint32_t uid() const        { return b_.u32be(xfs::inode::kUid); }
    uint32_t gid() const        { return b_.u32be(xfs::inode::kGid); }
    uint8_t format() const      { return b_.u8(xfs::inode::kFormat); }
    uint64_t size() const       { return b_.u64be(xfs::inode::kSize); }
    uint16_t flags() const      { return b_.u16be(xfs::inode::kFlags); }
    uint8_t forkOffset() const  { return b_.u8(xfs::inode::kForkOffset); }
    bool isV3() const           { return version() == 3; }
    uint64_t flags2() const     { return isV3() ? b_.u64be(xfs::inode::kFlags2) : 0; }
    uint64_t ownNumber() const  { return b_.u64be(xfs::inode::kNumber); }   // version 3 only
    uint16_t type() const       { return mode() & xfs::inode::kTypeMask; }
    bool isRegularFile() const  { return type() == xfs::inode::kTypeRegular; }
    bool isDirectory() const    { return type() == xfs::inode::kTypeDirectory; }
    bool isSymlink() const      { return type() == xfs::inode::kTypeSymlink; }
    bool isRealtime() const     { return (flags() & xfs::inode::kFlagRealtime) != 0; }

    // Version 1 inodes keep a 16-bit link count in the old field.
    uint64_t linkCount() const
    {
        return version() == 1 ? b_.u16be(xfs::inode::kOldLinkCount) : b_.u32be(xfs::inode::kLinkCount);
    }
    uint64_t extentCount() const
    {
        if ((flags2() & xfs::inode::kFlags2LargeExtentCounts) != 0)
            return b_.u64be(xfs::inode::kBigExtentCount);
        return b_.u32be(xfs::inode::kExtentCount);
    }

    size_t coreSize() const { return isV3() ? xfs::inode::kCoreSizeV3 : xfs::inode::kCoreSize; }
    // The data fork: from the core's end to the attribute fork (or the inode's
    // end). Empty when the fork offset points before the core's end.
    ByteSpan dataFork() const
    {
        const size_t start = coreSize();
        const size_t end = forkOffset() != 0 ? start + size_t(forkOffset()) * 8 : b_.size();
        if (end > b_.size() || end < start)
            return ByteSpan();
        return b_.sub(start, end - start);
    }

    int64_t accessed() const { return time(xfs::inode::kAccessTime); }
    int64_t modified() const { return time(xfs::inode::kModifyTime); }
    int64_t changed() const  { return time(xfs::inode::kChangeTime); }
    // Version 3 inodes keep the creation time; older ones only the change time.
    int64_t created() const  { return isV3() ? time(xfs::inode::kCreateTime) : changed(); }

private:
    // Seconds since 1970: big time stores nanoseconds since 1901-12-13T20:45:52Z.
    int64_t time(size_t at) const
    {
        if ((flags2() & xfs::inode::kFlags2BigTime) != 0)
            return int64_t(b_.u64be(at) / xfs::time::kNanoseconds) - xfs::time::kBigTimeEpochOffset;
        return int64_t(int32_t(b_.u32be(at + xfs::time::kSeconds)));
    }

    ByteSpan b_;
};

} // namespace orvane

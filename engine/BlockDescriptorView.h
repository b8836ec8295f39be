#pragma once
// A 60-byte blockstore descriptor, viewed in place.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "BlockRecord.h"
#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane {

class BlockDescriptorView {
public:
    explicit BlockDescriptorView(ByteSpan bytes) : b_(bytes) {}   // bytes.size() >= 60, checked by the caller

    uint8_t kind() const { return b_.u8(format::block_descriptor::kKind); }
    uint32_t usage() const { return b_.u32le(format::block_descriptor::kUsage); }
    uint64_t offset() const { return b_.u64le(format::block_descriptor::kOffset); }
    uint32_t allocatedSize() const { return b_.u32le(format::block_descriptor::kAllocatedSize); }
    uint8_t dedup() const { return b_.u8(format::block_descriptor::kDedup); }
    const uint8_t* hash() const { return b_.sub(format::block_descriptor::kHash, 16).data(); }
    uint8_t compression() const { return b_.u8(format::block_descriptor::kCompression); }
    uint32_t compressedSize() const { return b_.u32le(format::block_descriptor::kCompressedSize); }
    uint32_t sourceSize() const { return b_.u32le(format::block_descriptor::kSourceSize); }
    // A non-zero key set id: the block is encrypted.
    bool namesKeySet() const
    {
        static_assert(format::block_descriptor::kKeySetIdSize == 16, "the key set id is read as two words");
        return b_.u64le(format::block_descriptor::kKeySetId) != 0 || b_.u64le(format::block_descriptor::kKeySetId + 8) != 0;
    }

    bool present() const
    {
        return kind() == format::block_descriptor::kKindInUse || compression() == format::block_descriptor::kCompressionLz4;
    }

    // No user and no hash: an entry the backup freed.
    bool freed() const
    {
        return usage() == 0 && b_.u64le(format::block_descriptor::kHash) == 0
               && b_.u64le(format::block_descriptor::kHash + 8) == 0;
    }

    BlockRecord toBlockRecord() const
    {
        BlockRecord r;
        writeRecord(r.bytes().data());
        return r;
    }

    // The record's bytes into `record` (BlockRecord::kSize bytes): the
    // little-endian fields both share are copied as the bytes they are.
    // A million records are written on a first opening: the fields are read
    // through a view of the descriptor's fixed size, so every bound is known
    // when this is compiled and costs nothing at run time.
    void writeRecord(uint8_t* record) const
    {
        namespace d = format::block_descriptor;
        namespace r = format::block_record;
        std::memset(record, 0, BlockRecord::kSize);
        if (b_.size() < d::kSize)
            return;
        const BlockDescriptorView in(ByteSpan(b_.data(), d::kSize));
        MutableByteSpan out(record, BlockRecord::kSize);
        out.setU16le(r::kOrigin, r::kOriginBlockstorePage);
        out.setU16le(r::kUsage, uint16_t(std::min<uint32_t>(in.usage(), 0xFFFF)));
        out.setU16le(r::kCompression, in.compression());
        out.setU16le(r::kDedup, in.dedup());
        out.setU16le(r::kKeyed, in.namesKeySet() ? 1 : 0);
        in.copyField(out, r::kOffset, d::kOffset, 8);
        in.copyField(out, r::kAllocatedSize, d::kAllocatedSize, 4);
        in.copyField(out, r::kCompressedSize, d::kCompressedSize, 4);
        in.copyField(out, r::kSourceSize, d::kSourceSize, 4);
        in.copyField(out, r::kHash, d::kHash, 16);
    }

private:
    void copyField(MutableByteSpan out, size_t to, size_t from, size_t length) const
    {
        uint8_t bytes[16];
        b_.copyTo(from, bytes, length);
        out.setBytes(to, bytes, length);
    }

    ByteSpan b_;
};

} // namespace orvane

#pragma once
// A 60-byte blockstore descriptor, viewed in place.

#include <algorithm>
#include <cstdint>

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
        const ByteSpan id = b_.sub(format::block_descriptor::kKeySetId, format::block_descriptor::kKeySetIdSize);
        for (size_t i = 0; i < id.size(); ++i)
            if (id.u8(i) != 0)
                return true;
        return false;
    }

    bool present() const
    {
        return kind() == format::block_descriptor::kKindInUse || compression() == format::block_descriptor::kCompressionLz4;
    }

    BlockRecord toBlockRecord() const
    {
        BlockRecord r;
        r.setOrigin(format::block_record::kOriginBlockstorePage);
        r.setUsage(uint16_t(std::min<uint32_t>(usage(), 0xFFFF)));
        r.setCompression(compression());
        r.setDedup(dedup());
        r.setOffset(offset());
        r.setAllocatedSize(allocatedSize());
        r.setCompressedSize(compressedSize());
        r.setSourceSize(sourceSize());
        r.setHash(hash());
        r.setKeyed(namesKeySet());
        return r;
    }

private:
    ByteSpan b_;
};

} // namespace orvane

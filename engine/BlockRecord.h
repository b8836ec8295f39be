#pragma once
// The 76-byte block record: one converted blockstore descriptor, or one block of
// a stored file's allocation list. Kept as its on-disk bytes so caches are
// written and read without translation.

#include <array>
#include <cstdint>
#include <cstring>

#include "ByteSpan.h"
#include "ContainerFormat.h"

namespace orvane {

class BlockRecord {
public:
    static constexpr size_t kSize = format::block_record::kSize;
    using Hash = std::array<uint8_t, 16>;

    BlockRecord() { bytes_.fill(0); }
    static BlockRecord fromBytes(ByteSpan b)   // b.size() >= 76
    {
        BlockRecord r;
        b.copyTo(0, r.bytes_.data(), kSize);
        return r;
    }

    const uint8_t* data() const { return bytes_.data(); }
    MutableByteSpan bytes() { return out(); }
    ByteSpan span() const { return ByteSpan(bytes_.data(), kSize); }

    uint16_t origin() const { return span().u16le(format::block_record::kOrigin); }
    uint16_t usage() const { return span().u16le(format::block_record::kUsage); }
    uint16_t compression() const { return span().u16le(format::block_record::kCompression); }
    uint16_t dedup() const { return span().u16le(format::block_record::kDedup); }
    uint16_t found() const { return span().u16le(format::block_record::kFound); }
    // The descriptor named a key set: the block is stored encrypted.
    bool keyed() const { return span().u16le(format::block_record::kKeyed) != 0; }
    uint64_t offset() const { return span().u64le(format::block_record::kOffset); }
    uint64_t blockNumber() const { return span().u64le(format::block_record::kBlockNumber); }
    // A numbered record carries its block number; the list then holds only some
    // blocks. An increment's list leaves out the blocks it does not hold (they
    // are not in this backup); a full file's list leaves out its sparse blocks
    // (they are zeros) and always lists its last block, so it keeps the count.
    bool isNumbered() const { return isIncrementEntry() || isSparseNumbered(); }
    bool isIncrementEntry() const { return origin() == format::block_record::kOriginIncrementEntry; }
    bool isSparseNumbered() const { return origin() == format::block_record::kOriginSparseNumbered; }
    // A file block whose table entry gives another length than the block
    // size: that length (the block is not read); 0 for any other record.
    uint32_t tableEntryLength() const { return span().u32le(format::block_record::kTableEntryLength); }
    uint64_t blockstoreIndex() const { return span().u64le(format::block_record::kBlockstoreIndex); }
    uint32_t allocatedSize() const { return span().u32le(format::block_record::kAllocatedSize); }
    uint32_t compressedSize() const { return span().u32le(format::block_record::kCompressedSize); }
    uint32_t sourceSize() const { return span().u32le(format::block_record::kSourceSize); }
    Hash hash() const
    {
        Hash h;
        std::memcpy(h.data(), bytes_.data() + format::block_record::kHash, h.size());
        return h;
    }

    // A blockstore entry the backup freed: no user and no hash. A file's block
    // never resolves to one.
    bool isFreed() const
    {
        if (usage() != 0)
            return false;
        for (size_t i = 0; i < 16; ++i)
            if (bytes_[format::block_record::kHash + i] != 0)
                return false;
        return true;
    }

    void setOrigin(uint16_t v) { out().setU16le(format::block_record::kOrigin, v); }
    void setUsage(uint16_t v) { out().setU16le(format::block_record::kUsage, v); }
    void setCompression(uint16_t v) { out().setU16le(format::block_record::kCompression, v); }
    void setDedup(uint16_t v) { out().setU16le(format::block_record::kDedup, v); }
    void setFound(uint16_t v) { out().setU16le(format::block_record::kFound, v); }
    void setKeyed(bool v) { out().setU16le(format::block_record::kKeyed, v ? 1 : 0); }
    void setOffset(uint64_t v) { out().setU64le(format::block_record::kOffset, v); }
    void setBlockNumber(uint64_t v) { out().setU64le(format::block_record::kBlockNumber, v); }
    void setTableEntryLength(uint32_t v) { out().setU32le(format::block_record::kTableEntryLength, v); }
    void setBlockstoreIndex(uint64_t v) { out().setU64le(format::block_record::kBlockstoreIndex, v); }
    void setAllocatedSize(uint32_t v) { out().setU32le(format::block_record::kAllocatedSize, v); }
    void setCompressedSize(uint32_t v) { out().setU32le(format::block_record::kCompressedSize, v); }
    void setSourceSize(uint32_t v) { out().setU32le(format::block_record::kSourceSize, v); }
    void setHash(const uint8_t* h) { std::memcpy(bytes_.data() + format::block_record::kHash, h, 16); }

private:
    MutableByteSpan out() { return MutableByteSpan(bytes_.data(), kSize); }
    std::array<uint8_t, kSize> bytes_;
};

} // namespace orvane

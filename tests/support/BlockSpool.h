#pragma once
// The stored form of a built container's data blocks. Each block is compressed
// once, as it is added, behind the 12-byte block header (or kept as it is, for
// a block stored plain) and appended to an anonymous temporary file, so a large
// image never sits in memory; when the container is written the blocks are
// copied behind its banks.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Md5.h"

namespace orvane::testing {

class OutputFile;

// How a block is stored: LZ4 behind the 12-byte block header (what current
// writers use for most blocks), as it is (plain), or as a zlib stream or a
// Zstandard frame, behind the header or without it, under the compression kind
// the writer records for it.
struct BlockCoding {
    enum Method : uint8_t { Lz4, Plain, Zlib, Zstd };
    Method method = Lz4;
    uint16_t kind = 0;              // the blockstore's compression kind; 0: 7 for LZ4, 255 plain, 3 zlib
    bool header = true;             // zlib and Zstandard data behind the block header

    // The kind the blockstore records; a Zstandard block needs one given.
    uint16_t recordedKind() const;
    bool operator<(const BlockCoding& other) const;
};

struct StoredBlock {
    uint64_t spoolOffset = 0;
    uint32_t storedSize = 0;        // 12-byte header plus LZ4 data; a plain block: its source size
    uint32_t sourceSize = 0;
    Md5::Digest hash{};             // MD5 of the unpacked data
    uint16_t compression = 7;       // the blockstore's compression kind
};

class BlockSpool {
public:
    BlockSpool();
    ~BlockSpool();
    BlockSpool(const BlockSpool&) = delete;
    BlockSpool& operator=(const BlockSpool&) = delete;

    // Stores `size` bytes as `coding` says and returns the index of the stored block.
    uint32_t add(const uint8_t* data, uint32_t size, const Md5::Digest& hash, const BlockCoding& coding = {});
    const StoredBlock& block(uint32_t index) const { return blocks_.at(index); }
    uint32_t count() const { return uint32_t(blocks_.size()); }
    // Copies stored block `index` into `out` at `offset`.
    void copyTo(uint32_t index, OutputFile& out, uint64_t offset) const;

private:
    void append(const char* bytes, uint32_t size);
    // The packed form of `data` (behind room for the header) into packed_: its length.
    size_t pack(const uint8_t* data, uint32_t size, BlockCoding::Method method);

    std::FILE* file_ = nullptr;
    uint64_t end_ = 0;
    std::vector<StoredBlock> blocks_;
    std::vector<char> packed_;
};

} // namespace orvane::testing

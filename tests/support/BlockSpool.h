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

struct StoredBlock {
    uint64_t spoolOffset = 0;
    uint32_t storedSize = 0;        // 12-byte header plus LZ4 data; a plain block: its source size
    uint32_t sourceSize = 0;
    Md5::Digest hash{};             // MD5 of the unpacked data
    bool plain = false;             // stored as it is, without header
};

class BlockSpool {
public:
    BlockSpool();
    ~BlockSpool();
    BlockSpool(const BlockSpool&) = delete;
    BlockSpool& operator=(const BlockSpool&) = delete;

    // Compresses `size` bytes (or, `plain`, keeps them as they are) and returns
    // the index of the stored block.
    uint32_t add(const uint8_t* data, uint32_t size, const Md5::Digest& hash, bool plain = false);
    const StoredBlock& block(uint32_t index) const { return blocks_.at(index); }
    uint32_t count() const { return uint32_t(blocks_.size()); }
    // Copies stored block `index` into `out` at `offset`.
    void copyTo(uint32_t index, OutputFile& out, uint64_t offset) const;

private:
    void append(const char* bytes, uint32_t size);

    std::FILE* file_ = nullptr;
    uint64_t end_ = 0;
    std::vector<StoredBlock> blocks_;
    std::vector<char> packed_;
};

} // namespace orvane::testing

#pragma once
// Reads a stored block and unpacks it, the one way every reader does: the
// read bounded by the file and by what a whole block can take, the block
// header (magic, CRC-32C, source size), and LZ4, zlib or Zstandard behind it
// (or plain bytes). Whatever is not produced reads as zeros.

#include <cstdint>
#include <vector>

#include "ContainerFormat.h"
#include "Decompressor.h"
#include "ReadResult.h"

namespace orvane {

class ContainerModel;
class PageStore;

// What a block read found beyond its result, for callers that report it.
struct BlockReadDetail {
    bool hadMagic = false;
    int decodedBytes = 0;        // negative when the data does not decode
    bool plain = false;          // stored without compression
    bool unsupported = false;    // a compression kind whose data this reader cannot decode
    Decompressor::Stream stream = Decompressor::Stream::None;   // a zlib or Zstandard block: which
    uint32_t headerCrc = 0;      // CRC-32C of the unpacked data, from the block header
    uint32_t headerSourceSize = 0;   // the unpacked size the block header gives
    size_t outputLength = 0;     // what the caller asked for: a stream longer than that is cut there
};

class BlockReader {
public:
    // The working block size comes from `model`, the bytes from `pages`' file.
    BlockReader(PageStore& pages, const ContainerModel& model);

    // `out` is resized to one working block (ReadBlock) or to the output
    // length, at most one working block (ReadBlockAs). Unreadable when the
    // offset lies past the end of the file; what decodes or not is in `detail`.
    ReadResult ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength, std::vector<uint8_t>& out,
                         BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4);
    ReadResult ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength, uint32_t readLength,
                           std::vector<uint8_t>& out, BlockReadDetail* detail = nullptr,
                           uint16_t compression = COMPRESSION_LZ4);
    // The same into the caller's memory: `length` bytes (at most one working block).
    ReadResult ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out, size_t length,
                             BlockReadDetail* detail = nullptr, uint16_t compression = COMPRESSION_LZ4);

private:
    size_t readStored(uint64_t offset, uint8_t* into, size_t length) const;
    static void readBlockHeader(const uint8_t* stored, size_t storedLength, BlockReadDetail& result);
    size_t decodeOtherBlock(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                            uint16_t compression, BlockReadDetail& result) const;
    size_t decodeLz4Block(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                          BlockReadDetail& detail);

    PageStore& pages_;
    const ContainerModel& model_;
    Decompressor decompressor_;
};

} // namespace orvane

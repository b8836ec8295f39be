#include "BlockReader.h"

#include <algorithm>
#include <string>

#include "ByteSpan.h"
#include "ContainerModel.h"
#include "PageStore.h"

namespace orvane {

using namespace format;

BlockReader::BlockReader(PageStore& pages, const ContainerModel& model) : pages_(pages), model_(model)
{
    decompressor_.SetKind(Decompressor::kLz4);
}

ReadResult BlockReader::ReadBlock(uint64_t offset, uint32_t compressedSize, uint32_t readLength,
                                  std::vector<uint8_t>& out, BlockReadDetail* detail, uint16_t compression)
{
    return ReadBlockAs(offset, compressedSize, model_.BlockSize(), readLength, out, detail, compression);
}

ReadResult BlockReader::ReadBlockAs(uint64_t offset, uint32_t compressedSize, uint32_t outputLength,
                                    uint32_t readLength, std::vector<uint8_t>& out, BlockReadDetail* detail,
                                    uint16_t compression)
{
    out.resize(std::min(outputLength, model_.BlockSize()));
    return ReadBlockInto(offset, compressedSize, readLength, out.data(), out.size(), detail, compression);
}

ReadResult BlockReader::ReadBlockInto(uint64_t offset, uint32_t compressedSize, uint32_t readLength, uint8_t* out,
                                      size_t length, BlockReadDetail* detail, uint16_t compression)
{
    BlockReadDetail local;
    BlockReadDetail& result = detail ? *detail : local;
    result = BlockReadDetail{};
    const uint32_t blockSize = model_.BlockSize();
    const uint64_t containerSize = pages_.ContainerSize();
    length = std::min<size_t>(length, blockSize);
    result.outputLength = length;
    if (offset > containerSize || readLength == 0) {
        std::fill(out, out + length, uint8_t(0));   // a byte value: one memset
        if (offset > containerSize)
            return ReadResult::Failed(ReadProblem::Unreadable, "block at offset " + std::to_string(offset)
                                                                   + " lies past the end of the file");
        return ReadResult::Ok(length);
    }
    pages_.Map().Mark(offset, DataMap::kDataRead);

    // Input past what the file holds, or past what a whole block can take,
    // adds nothing: the read is bounded by both, never by a claimed size. A
    // caller that asks for less than the block still needs the stream from its
    // start as far as that output reaches; incompressible data takes more
    // input than output there, so the bound is the whole block's.
    result.plain = compression == COMPRESSION_NONE;
    const uint64_t inFile = containerSize - offset;
    const uint64_t useful = result.plain ? length : compressed_block::kHeaderSize + Decompressor::StoredBound(blockSize);
    const size_t wanted = size_t(std::min<uint64_t>(std::min<uint64_t>(std::min(compressedSize, readLength), useful), inFile));
    size_t produced = 0;
    if (result.plain) {
        produced = readStored(offset, out, wanted);
    } else {
        // One scratch buffer per reading thread: blocks are read back to back.
        thread_local std::vector<uint8_t> stored;
        if (stored.size() < wanted)
            stored.resize(wanted);
        const size_t got = readStored(offset, stored.data(), wanted);
        produced = compression == COMPRESSION_LZ4 ? decodeLz4Block(stored.data(), got, out, length, result)
                                                  : decodeOtherBlock(stored.data(), got, out, length, compression, result);
    }
    std::fill(out + produced, out + length, uint8_t(0));
    return ReadResult::Ok(length);
}

// Reads what the file holds of [offset, offset + length); the rest of the
// range counts as zeros.
size_t BlockReader::readStored(uint64_t offset, uint8_t* into, size_t length) const
{
    const int64_t got = length == 0 ? 0 : pages_.Container()->ReadAt(offset, into, length);
    const size_t valid = got > 0 ? std::min(size_t(got), length) : 0;
    std::fill(into + valid, into + length, uint8_t(0));
    return length;
}

size_t BlockReader::decodeLz4Block(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                                   BlockReadDetail& result)
{
    readBlockHeader(stored, storedLength, result);
    if (!result.hadMagic || storedLength <= compressed_block::kHeaderSize)
        return 0;
    result.decodedBytes = decompressor_.Decompress(stored + compressed_block::kHeaderSize,
                                                   storedLength - compressed_block::kHeaderSize, out, length);
    // A stream that fails part-way has written an unknown prefix: none of it is trusted.
    return result.decodedBytes > 0 ? size_t(result.decodedBytes) : 0;
}

// The 12-byte header a stored block may begin with: its magic, the CRC-32C
// and the source size of the unpacked data.
void BlockReader::readBlockHeader(const uint8_t* stored, size_t storedLength, BlockReadDetail& result)
{
    const ByteSpan b(stored, storedLength);
    result.hadMagic = b.contains(0, 4) && b.u32le(compressed_block::kMagicOffset) == compressed_block::kMagic;
    if (result.hadMagic && b.contains(0, compressed_block::kHeaderSize)) {
        result.headerCrc = b.u32le(compressed_block::kDataCrc);
        result.headerSourceSize = b.u32le(compressed_block::kSourceSize);
    }
}

// A block of another kind: a zlib stream or a Zstandard frame, behind the
// block header or without one. Run-length blocks and anything else are not
// decoded. What it decodes to is taken only when its MD5 holds (BlockVerdict).
size_t BlockReader::decodeOtherBlock(const uint8_t* stored, size_t storedLength, uint8_t* out, size_t length,
                                     uint16_t compression, BlockReadDetail& result) const
{
    readBlockHeader(stored, storedLength, result);
    const size_t skip = result.hadMagic ? compressed_block::kHeaderSize : 0;
    const uint8_t* data = stored + std::min(skip, storedLength);
    const size_t dataLength = storedLength - std::min(skip, storedLength);
    result.stream = Decompressor::Recognise(data, dataLength);
    if (compression == COMPRESSION_RLE)
        result.stream = Decompressor::Stream::None;
    if (result.stream == Decompressor::Stream::None) {
        result.unsupported = true;
        return 0;
    }
    result.decodedBytes = Decompressor::DecodeStream(result.stream, data, dataLength, out, length);
    return result.decodedBytes > 0 ? size_t(result.decodedBytes) : 0;
}

} // namespace orvane

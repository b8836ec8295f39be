/*
 * Keeps encoded block payloads in an anonymous temporary file instead of memory while a container
 * is built. add encodes one block, appends it at the spool's end and records its offset, sizes,
 * hash and compression kind in blocks_, returning that record's index. copyTo later uses the index
 * to read the stored bytes back and write them at a given offset of the output file. pack
 * compresses into the shared packed_ buffer and leaves room at its front for the compressed-block
 * header, which add then fills. BlockCoding::recordedKind supplies the compression kind that is
 * recorded for each block.
 */
#include "BlockSpool.h"

#include <lz4.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "Crc32c.h"
#include "OutputFile.h"

namespace orvane::testing {

using namespace format;

// std::tmpfile gives a file that is removed once closed; on failure errno describes why.
BlockSpool::BlockSpool() : file_(std::tmpfile())
{
    if (!file_)
        throw std::runtime_error(std::string("cannot create the block spool: ") + std::strerror(errno));
}

BlockSpool::~BlockSpool()
{
    // Closing the spool also deletes it.
    std::fclose(file_);
}

uint16_t BlockCoding::recordedKind() const
{
    // A nonzero kind set by the caller overrides the kind derived from the method.
    if (kind != 0)
        return kind;
    switch (method) {
    case Lz4:
        return COMPRESSION_LZ4;
    case Plain:
        return COMPRESSION_NONE;
    case Zlib:
        return COMPRESSION_ZLIB;
    case Zstd:
        break;
    }
    // Zstd has no default kind, so it reaches this throw unless the caller supplies one.
    throw std::invalid_argument("a Zstandard block needs the compression kind it is recorded under");
}

bool BlockCoding::operator<(const BlockCoding& other) const
{
    // Compares all three fields in order, which makes codings usable as ordered keys.
    return std::tie(method, kind, header) < std::tie(other.method, other.kind, other.header);
}

uint32_t BlockSpool::add(const uint8_t* data, uint32_t size, const Md5::Digest& hash, const BlockCoding& coding)
{
    StoredBlock block;
    // Blocks lie back to back, each starting where the spool ended before it was added.
    block.spoolOffset = end_;
    block.sourceSize = size;
    block.hash = hash;
    block.compression = coding.recordedKind();
    if (coding.method == BlockCoding::Plain) {
        block.storedSize = size;
        append(reinterpret_cast<const char*>(data), size);
    } else {
        const size_t packedSize = pack(data, size, coding.method);
        // The header goes into the room that pack left at the front of packed_.
        MutableByteSpan header(packed_.data(), compressed_block::kHeaderSize);
        header.setU32le(compressed_block::kMagicOffset, compressed_block::kMagic);
        // The CRC covers the uncompressed source bytes.
        header.setU32le(compressed_block::kDataCrc, Crc32c::Compute(data, size));
        header.setU32le(compressed_block::kSourceSize, size);
        // LZ4 blocks always keep the header; other methods keep it only when coding.header is set.
        // Otherwise the header bytes are skipped, so Zlib output of 500 bytes without a header
        // gives a storedSize of 500.
        const bool headed = coding.method == BlockCoding::Lz4 || coding.header;
        const size_t skip = headed ? 0 : compressed_block::kHeaderSize;
        block.storedSize = uint32_t(compressed_block::kHeaderSize + packedSize - skip);
        append(packed_.data() + skip, block.storedSize);
    }
    blocks_.push_back(block);
    // Indexes are returned as uint32_t, so a count beyond its range is refused.
    if (blocks_.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("too many distinct blocks");
    return uint32_t(blocks_.size() - 1);
}

size_t BlockSpool::pack(const uint8_t* data, uint32_t size, BlockCoding::Method method)
{
    const size_t room = compressed_block::kHeaderSize;
    if (method == BlockCoding::Zlib) {
        // compressBound is the worst-case size; compress2 shrinks packedSize to the real length.
        uLongf packedSize = compressBound(size);
        packed_.resize(room + packedSize);
        if (compress2(reinterpret_cast<Bytef*>(packed_.data() + room), &packedSize, data, size, Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::runtime_error("zlib could not compress a block of " + std::to_string(size) + " bytes");
        return packedSize;
    }
    if (method == BlockCoding::Zstd) {
        const size_t bound = ZSTD_compressBound(size);
        packed_.resize(room + bound);
        // Compresses at level 3.
        const size_t packedSize = ZSTD_compress(packed_.data() + room, bound, data, size, 3);
        if (ZSTD_isError(packedSize))
            throw std::runtime_error("Zstandard could not compress a block of " + std::to_string(size) + " bytes");
        return packedSize;
    }
    // LZ4 takes int sizes, so oversized blocks are refused before the casts below.
    if (size > uint32_t(LZ4_MAX_INPUT_SIZE))
        throw std::invalid_argument("block of " + std::to_string(size) + " bytes is too large for LZ4");
    const int bound = LZ4_compressBound(int(size));
    packed_.resize(room + size_t(bound));
    const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(data), packed_.data() + room, int(size), bound);
    if (packedSize <= 0)
        throw std::runtime_error("LZ4 could not compress a block of " + std::to_string(size) + " bytes");
    return size_t(packedSize);
}

void BlockSpool::append(const char* bytes, uint32_t size)
{
    // pwrite at explicit offsets bypasses the FILE position and buffer, so end_ alone tracks where
    // the spool ends.
    const int fd = fileno(file_);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(end_ + done));
        // An interrupted write is retried; any other failure, or a write of zero bytes, throws.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write the block spool: ") + std::strerror(errno));
        done += size_t(n);
    }
    // end_ moves forward only after the whole range has been written.
    end_ += size;
}

void BlockSpool::copyTo(uint32_t index, OutputFile& out, uint64_t offset) const
{
    // at throws on an index that add never returned.
    const StoredBlock& block = blocks_.at(index);
    // Reads the stored bytes exactly as appended, header included when it was kept.
    std::vector<char> bytes(block.storedSize);
    const int fd = fileno(file_);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(block.spoolOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot read the block spool: ") + std::strerror(errno));
        done += size_t(n);
    }
    // The stored bytes are placed in the output at `offset` without being decoded again.
    out.writeAt(offset, bytes.data(), bytes.size());
}

} // namespace orvane::testing

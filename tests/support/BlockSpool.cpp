#include "BlockSpool.h"

#include <lz4.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "Crc32c.h"
#include "OutputFile.h"

namespace orvane::testing {

using namespace format;

BlockSpool::BlockSpool() : file_(std::tmpfile())
{
    if (!file_)
        throw std::runtime_error(std::string("cannot create the block spool: ") + std::strerror(errno));
}

BlockSpool::~BlockSpool()
{
    std::fclose(file_);
}

uint32_t BlockSpool::add(const uint8_t* data, uint32_t size, const Md5::Digest& hash, bool plain)
{
    StoredBlock block;
    block.spoolOffset = end_;
    block.sourceSize = size;
    block.hash = hash;
    block.plain = plain;
    if (plain) {
        block.storedSize = size;
        append(reinterpret_cast<const char*>(data), size);
    } else {
        if (size > uint32_t(LZ4_MAX_INPUT_SIZE))
            throw std::invalid_argument("block of " + std::to_string(size) + " bytes is too large for LZ4");
        const int bound = LZ4_compressBound(int(size));
        packed_.resize(compressed_block::kHeaderSize + size_t(bound));
        const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(data),
                                                    packed_.data() + compressed_block::kHeaderSize, int(size), bound);
        if (packedSize <= 0)
            throw std::runtime_error("LZ4 could not compress a block of " + std::to_string(size) + " bytes");

        MutableByteSpan header(packed_.data(), compressed_block::kHeaderSize);
        header.setU32le(compressed_block::kMagicOffset, compressed_block::kMagic);
        header.setU32le(compressed_block::kDataCrc, Crc32c::Compute(data, size));
        header.setU32le(compressed_block::kSourceSize, size);
        block.storedSize = compressed_block::kHeaderSize + uint32_t(packedSize);
        append(packed_.data(), block.storedSize);
    }
    blocks_.push_back(block);
    if (blocks_.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("too many distinct blocks");
    return uint32_t(blocks_.size() - 1);
}

void BlockSpool::append(const char* bytes, uint32_t size)
{
    const int fd = fileno(file_);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(end_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot write the block spool: ") + std::strerror(errno));
        done += size_t(n);
    }
    end_ += size;
}

void BlockSpool::copyTo(uint32_t index, OutputFile& out, uint64_t offset) const
{
    const StoredBlock& block = blocks_.at(index);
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
    out.writeAt(offset, bytes.data(), bytes.size());
}

} // namespace orvane::testing

#include "Decompressor.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include "ByteSpan.h"

namespace orvane {

namespace {

constexpr uint32_t kZstdMagic = 0xFD2FB528;
constexpr uint8_t kZlibDeflate = 8;   // CMF low nibble
constexpr uint8_t kZlibMaxWindow = 7; // CMF high nibble: a window of at most 32 KiB
constexpr int kZstdMaxWindowLog = 24;

} // namespace

int Decompressor::Decompress(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength) const
{
    if (kind_ != kLz4 || sourceLength == 0)
        return 0;
    if (sourceLength > size_t(INT_MAX) || destinationLength > size_t(INT_MAX))
        return -1;
    // The partial decoder keeps what it produced when the output ends early;
    // the caller zero-fills the rest.
    return LZ4_decompress_safe_partial(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(destination),
                                       int(sourceLength), int(destinationLength), int(destinationLength));
}

Decompressor::Stream Decompressor::Recognise(const uint8_t* source, size_t sourceLength)
{
    const ByteSpan b(source, sourceLength);
    if (b.contains(0, 4) && b.u32le(0) == kZstdMagic)
        return Stream::Zstd;
    if (b.contains(0, 2)) {
        const uint8_t cmf = b.u8(0), flg = b.u8(1);
        const bool deflate = (cmf & 0x0F) == kZlibDeflate && (cmf >> 4) <= kZlibMaxWindow;
        const bool presetDictionary = (flg & 0x20) != 0;   // a block carries no dictionary
        if (deflate && !presetDictionary && (cmf * 256u + flg) % 31 == 0)
            return Stream::Zlib;
    }
    return Stream::None;
}

int Decompressor::DecodeStream(Stream stream, const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationLength)
{
    if (sourceLength > size_t(INT_MAX) || destinationLength > size_t(INT_MAX))
        return -1;
    switch (stream) {
    case Stream::Zlib:
        return decodeZlib(source, sourceLength, destination, destinationLength);
    case Stream::Zstd:
        return decodeZstd(source, sourceLength, destination, destinationLength);
    case Stream::None:
        break;
    }
    return -1;
}

uint64_t Decompressor::StoredBound(uint32_t blockSize)
{
    return std::max({uint64_t(LZ4_COMPRESSBOUND(blockSize)), uint64_t(compressBound(blockSize)),
                     uint64_t(ZSTD_compressBound(blockSize))});
}

const char* Decompressor::StreamName(Stream stream)
{
    switch (stream) {
    case Stream::Zlib:
        return "zlib";
    case Stream::Zstd:
        return "Zstandard";
    case Stream::None:
        break;
    }
    return "unknown";
}

// Stops when the output is full: a caller that asks for less than the block
// gets its first bytes.
int Decompressor::decodeZlib(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return -1;
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = uInt(sourceLength);
    z.next_out = destination;
    z.avail_out = uInt(destinationLength);
    const int status = inflate(&z, Z_FINISH);
    const size_t produced = destinationLength - z.avail_out;
    inflateEnd(&z);
    const bool outputFull = z.avail_out == 0 && (status == Z_BUF_ERROR || status == Z_OK);
    if (status != Z_STREAM_END && !outputFull)
        return -1;
    return int(produced);
}

int Decompressor::decodeZstd(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength)
{
    // One context per reading thread, reset for each frame. A frame may ask
    // for a window of at most 16 MiB: a block is at most 1 MiB, and a hostile
    // frame must not make the decoder allocate more.
    struct ContextFree {
        void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
    };
    thread_local std::unique_ptr<ZSTD_DCtx, ContextFree> owned(ZSTD_createDCtx());
    ZSTD_DCtx* context = owned.get();
    if (!context || ZSTD_isError(ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters))
        || ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kZstdMaxWindowLog)))
        return -1;
    ZSTD_inBuffer in{source, sourceLength, 0};
    ZSTD_outBuffer out{destination, destinationLength, 0};
    size_t status = 1;
    // Each call makes progress on the input or the output; a frame that ends, an
    // error, a full output or input that no longer moves ends the loop.
    while (status != 0 && out.pos < out.size) {
        const size_t before = in.pos + out.pos;
        status = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(status) || in.pos + out.pos == before)
            break;
    }
    if (ZSTD_isError(status) || (status != 0 && out.pos < out.size))
        return -1;
    return int(out.pos);
}

} // namespace orvane

#pragma once
// Block decoders. Kind 7 is LZ4 (block format, no frame), decoded by kind.
// Older writers stored zlib streams and newer ones Zstandard frames under
// other kinds; those are recognised by their own first bytes.

#include <cstddef>
#include <cstdint>

namespace orvane {

class Decompressor {
public:
    static constexpr uint16_t kLz4 = 7;

    // A stream recognised by its first bytes.
    enum class Stream { None, Zlib, Zstd };

    void SetKind(uint16_t kind) { kind_ = kind; }
    uint16_t Kind() const { return kind_; }

    // Decodes one block into at most destinationLength bytes with the bounded
    // LZ4 decoder. Returns the number of bytes produced, 0 for another kind,
    // or a negative value when the data does not decode.
    int Decompress(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength) const;

    // A zlib stream (deflate, a header whose check bits hold) or a Zstandard frame (its magic).
    static Stream Recognise(const uint8_t* source, size_t sourceLength);
    // Decodes a recognised stream into at most destinationLength bytes: the
    // number produced, or a negative value when the stream is damaged.
    static int DecodeStream(Stream stream, const uint8_t* source, size_t sourceLength, uint8_t* destination,
                            size_t destinationLength);
    // The bytes a block of `blockSize` may take stored, whichever coding made it.
    static uint64_t StoredBound(uint32_t blockSize);
    // "zlib", "Zstandard".
    static const char* StreamName(Stream stream);

private:
    static int decodeZlib(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength);
    static int decodeZstd(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength);

    uint16_t kind_ = kLz4;
};

} // namespace orvane

#pragma once
// Block decoder. Kind 7 is LZ4 (block format, no frame); no other kind is decoded.

#include <cstddef>
#include <cstdint>

namespace orvane {

class Decompressor {
public:
    static constexpr uint16_t kLz4 = 7;

    void SetKind(uint16_t kind) { kind_ = kind; }
    uint16_t Kind() const { return kind_; }

    // Decodes one block into at most destinationLength bytes with the bounded
    // LZ4 decoder. Returns the number of bytes produced, 0 for another kind,
    // or a negative value when the data does not decode.
    int Decompress(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t destinationLength) const;

private:
    uint16_t kind_ = kLz4;
};

} // namespace orvane

/*
 * Decodes little-endian UTF-16 units into UTF-8 one unit at a time: a valid surrogate pair becomes
 * one code point, and any surrogate left on its own becomes U+FFFD.
 */
#include "Utf16Text.h"

#include "Utf8Text.h"

namespace orvane {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::string Utf16leToUtf8(ByteSpan bytes)
{
    std::string text;
    const size_t units = bytes.size() / 2;
    // One byte per unit is enough for ASCII names; wider characters make the string grow past
    // this.
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = bytes.u16le(2 * i);
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(bytes.u16le(2 * i + 2))) {
            const uint32_t low = bytes.u16le(2 * i + 2);
            // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i below
            // consumes the low unit.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // This is a high surrogate at the end or before a non-low unit, or a low surrogate
            // with no high one before it.
            AppendUtf8(text, kReplacement);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return text;
}

} // namespace orvane

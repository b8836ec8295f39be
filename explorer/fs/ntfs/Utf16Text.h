#pragma once
// UTF-16LE names (NTFS file and attribute names) as UTF-8. A surrogate pair
// becomes one four-byte character; a surrogate without its partner, which
// UTF-8 cannot carry, becomes U+FFFD.

#include <string>

#include "ByteSpan.h"

namespace orvane {

// The UTF-8 text of the UTF-16LE units in `bytes` (an odd last byte is left out).
std::string Utf16leToUtf8(ByteSpan bytes);

} // namespace orvane

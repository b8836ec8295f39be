#pragma once
// Small text forms shared by the listings.

#include <cstdint>
#include <string>

#include "PageRef.h"

namespace orvane::cli {

std::string HexBytes(const uint8_t* bytes, size_t length);       // upper-case, no separators
std::string Hex32(uint32_t value);                               // 0x0000ABCD
std::string ChecksumStatus(int status);                          // "OK" or "Bad"
std::string PageRefText(orvane::PageRef ref);                    // "page:bank"

} // namespace orvane::cli

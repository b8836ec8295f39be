#pragma once
// The SHA-256 of bytes as lowercase hex, the form sample READMEs list.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

std::string Sha256Hex(const std::vector<uint8_t>& data);

} // namespace orvane::testing

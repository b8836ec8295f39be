#pragma once
// MD5 through OpenSSL's EVP interface: work-folder and cache names, and the
// block hashes of the blockstore.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    static Digest Compute(const void* data, size_t length);
    // 32 upper-case hexadecimal digits, two per byte.
    static std::string ToHex(const Digest& digest);
};

} // namespace orvane

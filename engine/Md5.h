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

// The MD5 of bytes that arrive in pieces (a bank read a chunk at a time).
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(const void* data, size_t length);
    Md5::Digest Final();   // once; the stream is then spent

private:
    struct Context;
    Context* ctx_;
};

} // namespace orvane

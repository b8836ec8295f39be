#pragma once
// The name a backup is registered and uploaded under: the MD5 of its first
// bytes, read 4096 at a time while fewer than 1000000 have been read (so at
// most 1003520 bytes, the whole file when it is shorter), as 32 upper-case
// hexadecimal digits. Registering a large backup does not wait for a full read.

#include <cstdint>
#include <string>

namespace orvane::upload {

struct FileDigest {
    bool ok = false;
    uint64_t fileSize = 0;
    std::string text;      // the digest, when ok
    std::string problem;   // why not, when not ok
};

constexpr uint64_t kDigestChunk = 4096;
constexpr uint64_t kDigestThreshold = 1000000;

FileDigest DigestOfFileStart(const std::string& path);

} // namespace orvane::upload

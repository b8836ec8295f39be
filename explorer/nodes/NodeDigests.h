#pragma once
// The digests a listing adds to each file (MD5, SHA-1, SHA-256), computed in
// one pass over its bytes through OpenSSL's EVP interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

enum class DigestKind { Md5 = 0, Sha1 = 1, Sha256 = 2 };
constexpr size_t kDigestKinds = 3;

// Which kinds a listing computes.
class DigestChoice {
public:
    bool has(DigestKind kind) const { return chosen_[size_t(kind)]; }
    void add(DigestKind kind) { chosen_[size_t(kind)] = true; }
    bool empty() const { return !chosen_[0] && !chosen_[1] && !chosen_[2]; }

    // "md5,sha1,sha256", any non-empty subset in any order; false with `error`.
    static bool Parse(const std::string& text, DigestChoice& choice, std::string& error);
    // "md5", "sha1", "sha256".
    static const char* Name(DigestKind kind);
    // The kind whose hexadecimal digests have `digits` digits (32, 40, 64); false for none.
    static bool KindOfLength(size_t digits, DigestKind& kind);

private:
    std::array<bool, kDigestKinds> chosen_{};
};

// Lower-case hexadecimal digests; empty for the kinds not chosen.
struct Digests {
    std::array<std::string, kDigestKinds> hex;
    const std::string& of(DigestKind kind) const { return hex[size_t(kind)]; }
};

// The chosen digests of bytes that arrive in pieces.
class DigestStream {
public:
    explicit DigestStream(const DigestChoice& choice);
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void Update(const uint8_t* data, size_t length);
    Digests Final();   // once; the stream is then spent

private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

} // namespace orvane

/*
 * Parses which digests a listing wants and computes them with OpenSSL's EVP interface.
 * DigestChoice maps names and hexadecimal lengths through the kKinds table. DigestStream opens one
 * EVP context per chosen kind and feeds every piece to all of them in Update. Final turns each
 * context into lower-case hex and frees it, so every Update must come before the single Final
 * call.
 */
#include "NodeDigests.h"

#include <openssl/evp.h>
#include <sstream>
#include <stdexcept>

namespace orvane {

namespace {

struct KindName {
    DigestKind kind;
    const char* name;
    size_t digits;
};
// Entries sit in DigestKind order because Name indexes this table by the enum's value; digits is
// twice the digest's length in bytes.
constexpr KindName kKinds[] = {{DigestKind::Md5, "md5", 32}, {DigestKind::Sha1, "sha1", 40}, {DigestKind::Sha256, "sha256", 64}};

const EVP_MD* Algorithm(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

std::string Hex(const unsigned char* bytes, unsigned length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace

bool DigestChoice::Parse(const std::string& text, DigestChoice& choice, std::string& error)
{
    // Resetting first means a failed parse leaves no kinds from an earlier choice behind.
    choice = DigestChoice();
    std::istringstream parts(text);
    std::string part;
    // Each comma-separated part must match a name exactly. "md5,,sha1" fails on its empty middle
    // part, and a repeated name just sets the same flag again. Empty text yields no parts and
    // fails the empty check.
    while (std::getline(parts, part, ',')) {
        bool known = false;
        for (const KindName& kind : kKinds)
            if (part == kind.name) {
                choice.add(kind.kind);
                known = true;
            }
        if (!known) {
            error = "\"" + part + "\" is not a digest this listing computes (md5, sha1, sha256)";
            return false;
        }
    }
    if (choice.empty()) {
        error = "name at least one digest: md5, sha1 or sha256, separated by commas";
        return false;
    }
    return true;
}

const char* DigestChoice::Name(DigestKind kind)
{
    return kKinds[size_t(kind)].name;
}

bool DigestChoice::KindOfLength(size_t digits, DigestKind& kind)
{
    for (const KindName& known : kKinds)
        if (known.digits == digits) {
            kind = known.kind;
            return true;
        }
    return false;
}

struct DigestStream::Contexts {
    std::array<EVP_MD_CTX*, kDigestKinds> md{};
    ~Contexts()
    {
        for (EVP_MD_CTX* context : md)
            EVP_MD_CTX_free(context);
    }
};

DigestStream::DigestStream(const DigestChoice& choice) : contexts_(std::make_unique<Contexts>())
{
    for (const KindName& kind : kKinds) {
        if (!choice.has(kind.kind))
            continue;
        // The context is stored before its init is checked, so if the constructor throws, the
        // Contexts destructor still frees it.
        EVP_MD_CTX*& context = contexts_->md[size_t(kind.kind)];
        context = EVP_MD_CTX_new();
        // Only an exhausted process fails here; a digest is never made up.
        if (!context || EVP_DigestInit_ex(context, Algorithm(kind.kind), nullptr) != 1)
            throw std::runtime_error(std::string("OpenSSL cannot start ") + kind.name);
    }
}

DigestStream::~DigestStream() = default;

void DigestStream::Update(const uint8_t* data, size_t length)
{
    // Kinds not chosen have null contexts and are skipped, as are empty pieces.
    for (EVP_MD_CTX* context : contexts_->md)
        if (context && length > 0 && EVP_DigestUpdate(context, data, length) != 1)
            throw std::runtime_error("OpenSSL failed to digest");
}

Digests DigestStream::Final()
{
    Digests digests;
    for (size_t i = 0; i < kDigestKinds; ++i) {
        EVP_MD_CTX* context = contexts_->md[i];
        if (!context)
            continue;
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (EVP_DigestFinal_ex(context, bytes, &length) != 1)
            throw std::runtime_error("OpenSSL failed to finish a digest");
        digests.hex[i] = Hex(bytes, length);
        // Nulling each freed context makes later Update calls and the destructor skip it.
        EVP_MD_CTX_free(context);
        contexts_->md[i] = nullptr;
    }
    return digests;
}

} // namespace orvane

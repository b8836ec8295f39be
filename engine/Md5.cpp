/*
 * Computes MD5 through OpenSSL's EVP digest calls. Md5::Compute takes a whole buffer in one call.
 * Md5Stream keeps an EVP context behind an opaque pointer across Update calls until Final. Every
 * libcrypto failure throws std::runtime_error rather than returning a partial digest.
 */
#include "Md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace orvane {

Md5::Digest Md5::Compute(const void* data, size_t length)
{
    // The unique_ptr frees the context on every path, including the throw.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest digest{};
    unsigned int written = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1
        || EVP_DigestUpdate(ctx.get(), data, length) != 1
        || EVP_DigestFinal_ex(ctx.get(), digest.data(), &written) != 1 || written != digest.size())
        throw std::runtime_error("MD5 is not available from libcrypto");
    return digest;
}

struct Md5Stream::Context {
    EVP_MD_CTX* md = nullptr;
};

Md5Stream::Md5Stream() : ctx_(new Context)
{
    ctx_->md = EVP_MD_CTX_new();
    // The constructor frees what it made before throwing, since no destructor runs for an object
    // whose constructor threw.
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_->md);
        delete ctx_;
        throw std::runtime_error("MD5 is not available from libcrypto");
    }
}

Md5Stream::~Md5Stream()
{
    EVP_MD_CTX_free(ctx_->md);
    delete ctx_;
}

void Md5Stream::Update(const void* data, size_t length)
{
    // Zero-length updates skip the library call entirely.
    if (length > 0 && EVP_DigestUpdate(ctx_->md, data, length) != 1)
        throw std::runtime_error("MD5 update failed");
}

Md5::Digest Md5Stream::Final()
{
    Md5::Digest digest{};
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(ctx_->md, digest.data(), &written) != 1 || written != digest.size())
        throw std::runtime_error("MD5 is not available from libcrypto");
    return digest;
}

std::string Md5::ToHex(const Digest& digest)
{
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        // %02X gives two upper-case digits per byte; pair holds them plus the terminator.
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

} // namespace orvane

/*
 * Computes SHA-256 digests through OpenSSL's EVP calls, either in one call or piece by piece
 * through a hasher that owns its digest context. Both ways share one algorithm object, and a
 * failing digest call ends the process, so a caller that gets control back holds a full 32-byte
 * digest. The incremental order is construct, update as often as needed, then finish once.
 */
#include "Packages/Support/SHA256.h"

#include <cstdlib>
#include <openssl/evp.h>

namespace BatchRenameCore {

namespace {

// Fetched once: naming the digest by EVP_sha256() at each start looks it up in the provider store
// again, under the store's lock, which costs more than hashing a short text.
const EVP_MD* sha256Algorithm() {
    // The language runs this initialiser once even when threads race here; the object is not
    // freed, so it stays usable until the process ends.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

} // namespace

struct SHA256Hasher::Context {
    EVP_MD_CTX* ctx = nullptr;
    bool finished = false;
};

SHA256Hasher::SHA256Hasher() : m_context(std::make_unique<Context>()) {
    m_context->ctx = EVP_MD_CTX_new();
    if (m_context->ctx == nullptr || EVP_DigestInit_ex(m_context->ctx, sha256Algorithm(), nullptr) != 1) std::abort();
}

SHA256Hasher::~SHA256Hasher() { EVP_MD_CTX_free(m_context->ctx); }

void SHA256Hasher::update(const void* data, std::size_t length) {
    // Returns before the finished check, so an empty piece after finish() is ignored while a
    // non-empty one aborts.
    if (length == 0) return;
    if (m_context->finished || EVP_DigestUpdate(m_context->ctx, data, length) != 1) std::abort();
}

void SHA256Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

SHA256Bytes SHA256Hasher::finish() {
    SHA256Bytes out{};
    unsigned int length = 0;
    if (m_context->finished || EVP_DigestFinal_ex(m_context->ctx, out.data(), &length) != 1 || length != out.size())
        std::abort();
    m_context->finished = true;
    return out;
}

SHA256Bytes sha256(std::string_view bytes) {
    SHA256Bytes out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, sha256Algorithm(), nullptr) != 1 ||
        length != out.size()) {
        std::abort();
    }
    return out;
}

std::string lowercaseHex(const SHA256Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : bytes) {
        // High half first: 0xA5 gives 'a', then '5'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) { return lowercaseHex(sha256(bytes)); }

} // namespace BatchRenameCore

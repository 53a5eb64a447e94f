/*
 * Checks Ed25519 signatures over bytes in memory or over a file, with key and signature given as
 * base64 text. A file is opened, tested and mapped, then its bytes take the same path as a message
 * in memory. That path decodes the key, then the signature, compares their lengths with the raw
 * sizes Ed25519 needs, and hands both to OpenSSL. A failed check gives false or an empty result
 * without a reason.
 */
#include "UtilityPackage/Updater/BriscoPackageSignature.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace Utility {

namespace {

constexpr std::size_t kEd25519PublicKeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

bool briscoPackageSignatureIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && briscoPackageSignatureIsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && briscoPackageSignatureIsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Gives the 6-bit value of a base64 character, or -1 outside the alphabet. "=" also gives -1, so
// decodeBriscoBase64 handles permitted padding before calling this.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MDContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, PKeyDeleter> publicKey(std::string_view publicEDKey) {
    const auto raw = decodeBriscoBase64(publicEDKey);
    // The length test also refuses an empty text, which decodes to an empty string rather than to
    // none. A 32-byte key takes 44 characters, the last being "=".
    if (!raw || raw->size() != kEd25519PublicKeyBytes) return nullptr;
    return std::unique_ptr<EVP_PKEY, PKeyDeleter>(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

} // namespace

std::optional<std::string> decodeBriscoBase64(std::string_view text) {
    text = trimmed(text);
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> values{};
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding is accepted only at the end of the last group. In "AB=C" the count is 1, so
            // "=" at j = 2 goes to sextet and the text is refused.
            if (c == '=' && last && j >= 4 - padding) {
                values[j] = 0;
                continue;
            }
            values[j] = sextet(c);
            if (values[j] < 0) return std::nullopt;
        }
        // Four 6-bit values form 24 bits, cut into three bytes. "TWE=" gives 19, 22, 4, 0, so the
        // group is 0x4D6100 and the output is "Ma", the third byte being left out.
        const unsigned group = (static_cast<unsigned>(values[0]) << 18) | (static_cast<unsigned>(values[1]) << 12) |
                               (static_cast<unsigned>(values[2]) << 6) | static_cast<unsigned>(values[3]);
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (!last || padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (!last || padding < 1) out.push_back(static_cast<char>(group & 0xFF));
        // Bits that padding drops must be zero: otherwise two texts would decode alike.
        if (last && padding == 1 && (values[2] & 0x3) != 0) return std::nullopt;
        // "TQ==" (Q is 16) gives "M"; "TR==" (R is 17) leaves a low bit set and is refused.
        if (last && padding == 2 && (values[1] & 0xF) != 0) return std::nullopt;
    }
    return out;
}

bool isValidBriscoPublicEDKey(std::string_view publicEDKey) { return publicKey(publicEDKey) != nullptr; }

bool verifyBriscoSignature(std::string_view message, std::string_view signature, std::string_view publicEDKey) {
    const auto key = publicKey(publicEDKey);
    if (!key) return false;
    const auto rawSignature = decodeBriscoBase64(signature);
    if (!rawSignature || rawSignature->size() != kEd25519SignatureBytes) return false;
    std::unique_ptr<EVP_MD_CTX, MDContextDeleter> context(EVP_MD_CTX_new());
    if (!context) return false;
    // Ed25519 does its own hashing, so no digest is named, and the message goes in whole through
    // the one-shot call below.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(rawSignature->data()),
                            rawSignature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool verifyBriscoPackageSignature(const std::filesystem::path& packageFile, std::string_view signature,
                                  std::string_view publicEDKey, std::uintmax_t maxBytes) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The tests
    // below use the descriptor, so they concern the same file that is mapped, even if the path is
    // renamed meanwhile.
    const int fd = ::open(packageFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file is checked as an empty message.
    if (size == 0) {
        ::close(fd);
        return verifyBriscoSignature({}, signature, publicEDKey);
    }
    // Mapped rather than read: the whole message is needed at once, and the page cache holds it.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    const bool verified = verifyBriscoSignature(std::string_view(static_cast<const char*>(mapped), size), signature, publicEDKey);
    ::munmap(mapped, size);
    return verified;
}

} // namespace Utility

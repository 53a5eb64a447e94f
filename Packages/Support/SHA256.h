#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace BatchRenameCore {

using SHA256Bytes = std::array<std::uint8_t, 32>;

// Incremental SHA-256 over OpenSSL's EVP interface.
class SHA256Hasher {
public:
    SHA256Hasher();
    ~SHA256Hasher();
    SHA256Hasher(const SHA256Hasher&) = delete;
    SHA256Hasher& operator=(const SHA256Hasher&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t length);
    SHA256Bytes finish(); // the hasher can not be updated afterwards

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

SHA256Bytes sha256(std::string_view bytes);
// The "%02x" rendering: 64 lower-case hexadecimal characters.
std::string lowercaseHex(const SHA256Bytes& bytes);
std::string sha256Hex(std::string_view bytes);

} // namespace BatchRenameCore

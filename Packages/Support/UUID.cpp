/*
 * Generates, parses, prints and hashes 16-byte identifiers. Random ones take kernel bytes and
 * overwrite the version and variant bits; parsing accepts the 36-character dashed form in either
 * letter case. Both text forms share one formatter and differ in the digit table they pass, and
 * either parses back to the same bytes.
 */
#include "Packages/Support/UUID.h"

#include "Packages/Support/SecureRandom.h"

#include <cstring>

namespace BatchRenameCore {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where parse expects
        // them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

} // namespace

UUID UUID::random() {
    std::array<std::uint8_t, 16> bytes{};
    fillSecureRandom(bytes.data(), bytes.size());
    // Replaces the high half and keeps the low: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        // i + 1 stays in range because each group between dashes has an even length and the text
        // has 36 characters.
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const { return format(m_bytes, "0123456789ABCDEF"); }

std::string UUID::lowercaseString() const { return format(m_bytes, "0123456789abcdef"); }

} // namespace BatchRenameCore

std::size_t std::hash<BatchRenameCore::UUID>::operator()(const BatchRenameCore::UUID& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes().data(), 8);
    std::memcpy(&b, id.bytes().data() + 8, 8);
    // Multiplying one half first keeps equal halves from cancelling to 0, as a plain XOR would
    // make them.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

#pragma once

#include "Packages/Support/JSONValue.h"

#include <compare>
#include <functional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// A SHA-256 digest as 64 lower-case hexadecimal characters. The constructor is the only way to
// make one; it throws ProtocolContractError::invalidDigest for any other text.
class DigestV1 {
public:
    explicit DigestV1(std::string rawValue);

    // The digest of the given bytes, built through the same checks.
    static DigestV1 sha256(std::string_view bytes);

    const std::string& rawValue() const { return m_rawValue; }

    JSONValue toJSON() const { return JSONValue(m_rawValue); }
    // A string is required (else DecodingError::typeMismatch at `path`); a malformed text is
    // ProtocolContractError::invalidDigest.
    static DigestV1 fromJSON(const JSONValue& value, const std::string& path = {});

    friend bool operator==(const DigestV1&, const DigestV1&) = default;
    friend auto operator<=>(const DigestV1&, const DigestV1&) = default;

private:
    std::string m_rawValue;
};

} // namespace BatchRenameCore

template <>
struct std::hash<BatchRenameCore::DigestV1> {
    std::size_t operator()(const BatchRenameCore::DigestV1& d) const noexcept { return std::hash<std::string>{}(d.rawValue()); }
};

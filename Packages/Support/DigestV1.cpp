/*
 * Builds checked digest values: hashing and JSON decoding both end in the one constructor, so
 * neither can hand out text that failed its checks.
 */
#include "Packages/Support/DigestV1.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/SHA256.h"

namespace BatchRenameCore {

DigestV1::DigestV1(std::string rawValue) : m_rawValue(std::move(rawValue)) {
    if (m_rawValue.size() != 64) throw ProtocolContractError::invalidDigest(m_rawValue);
    for (char c : m_rawValue) {
        // Upper-case digits are refused, not folded, so equal digests have equal text, as
        // comparison and hash need.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) throw ProtocolContractError::invalidDigest(m_rawValue);
    }
}

DigestV1 DigestV1::sha256(std::string_view bytes) { return DigestV1(sha256Hex(bytes)); }

DigestV1 DigestV1::fromJSON(const JSONValue& value, const std::string& path) {
    const std::string* text = value.ifString();
    if (text == nullptr) throw DecodingError(DecodingError::Case::typeMismatch, path, "expected a digest string");
    return DigestV1(*text);
}

} // namespace BatchRenameCore

/*
 * Turns opaque 32-byte tokens and the identities built from them into hex text and JSON and back,
 * compares two identities, and hashes them for unordered containers. Tokens enter either by
 * hashing a rendered value or by parsing 64 hex digits, and an identity read from JSON passes its
 * tokens through that same check. The comparison answers on evidence: a mismatch gives different,
 * and missing evidence gives unverifiable rather than a guess.
 */
#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/SHA256.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;

// Upper-case digits fail too, so each token has exactly one accepted spelling, the one rawValue()
// writes.
bool StableIdentityToken::isValidRawValue(std::string_view rawValue) {
    if (rawValue.size() != 64) return false;
    for (char c : rawValue) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<StableIdentityToken> StableIdentityToken::fromRawValue(std::string_view rawValue) {
    if (!isValidRawValue(rawValue)) return std::nullopt;
    // Only valid after the check above: whatever sorts after '9' is taken to be a letter from 'a'
    // to 'f'.
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Bytes bytes{};
    // Two digits make one byte, high half first: "a7" gives 10 * 16 + 7 = 167. The 64 checked
    // characters fill the 32 bytes exactly.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(rawValue[2 * i]) * 16 + digit(rawValue[2 * i + 1]));
    return StableIdentityToken(bytes);
}

StableIdentityToken StableIdentityToken::hashing(std::string_view renderedValue) {
    return StableIdentityToken(BatchRenameCore::sha256(renderedValue));
}

std::string StableIdentityToken::rawValue() const { return BatchRenameCore::lowercaseHex(m_bytes); }

StableIdentityToken StableIdentityToken::fromJSON(const JSONValue& json, const std::string& path) {
    const std::string text = BatchRenameCore::requireString(json, path);
    std::optional<StableIdentityToken> token = fromRawValue(text);
    if (!token) throw DecodingError(DecodingError::Case::dataCorrupted, path, "not an identity token");
    return *token;
}

// The checks run from a contradiction in kind, through volume and object, to generation, and the
// first one that can decide returns. For example, equal volume and resource with unequal
// generations is same under sameResource but different under unchangedSnapshot.
FileIdentityComparison StableFileIdentity::compare(const StableFileIdentity& observed,
                                                   IdentityComparisonPolicy policy) const {
    const StableFileIdentity& expected = *this;
    // An unknown kind on either side contradicts nothing, so the tokens decide.
    if (expected.kind != FileObjectKind::unknown && observed.kind != FileObjectKind::unknown &&
        expected.kind != observed.kind) {
        return FileIdentityComparison::different;
    }
    // Object tokens count only within one known volume, so without both volumes nothing further is
    // compared.
    if (!expected.volume || !observed.volume) return FileIdentityComparison::unverifiable;
    if (*expected.volume != *observed.volume) return FileIdentityComparison::different;
    // A token present on one side only is no evidence either way; it neither matches nor
    // contradicts.
    const bool bothDocuments = expected.document && observed.document;
    const bool bothResources = expected.resource && observed.resource;
    // One contradicting pair is enough: unequal documents give different even when the resources
    // agree.
    if (bothDocuments && *expected.document != *observed.document) return FileIdentityComparison::different;
    if (bothResources && *expected.resource != *observed.resource) return FileIdentityComparison::different;
    if (!bothResources && !bothDocuments) return FileIdentityComparison::unverifiable;
    if (policy == IdentityComparisonPolicy::sameResource) return FileIdentityComparison::same;
    if (!expected.generation || !observed.generation) return FileIdentityComparison::unverifiable;
    if (*expected.generation != *observed.generation) return FileIdentityComparison::different;
    return FileIdentityComparison::same;
}

JSONValue StableFileIdentity::toJSON() const {
    JSONObject object;
    const auto token = [](const StableIdentityToken& t) { return t.toJSON(); };
    BatchRenameCore::setIfPresent(object, "volume", volume, token);
    BatchRenameCore::setIfPresent(object, "resource", resource, token);
    BatchRenameCore::setIfPresent(object, "document", document, token);
    BatchRenameCore::setIfPresent(object, "generation", generation, token);
    object.insert_or_assign("kind", JSONValue(std::string(BatchRenameCore::rawValue(kind))));
    return JSONValue(std::move(object));
}

StableFileIdentity StableFileIdentity::fromJSON(const JSONValue& json, const std::string& path) {
    JSONObjectReader reader(json, path);
    // An absent key gives an empty token, but a malformed one throws, so damaged data cannot pass
    // as missing evidence.
    const auto token = [&](std::string_view key) -> std::optional<StableIdentityToken> {
        const JSONValue* value = reader.optional(key);
        if (value == nullptr) return std::nullopt;
        return StableIdentityToken::fromJSON(*value, reader.memberPath(key));
    };
    StableFileIdentity identity;
    identity.volume = token("volume");
    identity.resource = token("resource");
    identity.document = token("document");
    identity.generation = token("generation");
    identity.kind = reader.requiredEnum<FileObjectKind>("kind");
    return identity;
}

} // namespace LQBatchRename::Infrastructure

// Covers the same five fields as operator==, so equal identities hash alike. It does not follow
// compare(): identities that compare() calls same may hash differently.
std::size_t std::hash<LQBatchRename::Infrastructure::StableFileIdentity>::operator()(
    const LQBatchRename::Infrastructure::StableFileIdentity& identity) const noexcept {
    std::size_t seed = static_cast<std::size_t>(identity.kind);
    const auto mix = [&seed](const std::optional<LQBatchRename::Infrastructure::StableIdentityToken>& token) {
        // An absent token still mixes in a fixed value, and the running seed makes the result
        // depend on field order.
        const std::size_t h = token ? std::hash<LQBatchRename::Infrastructure::StableIdentityToken>{}(*token) : 0x9e3779b9U;
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(identity.volume);
    mix(identity.resource);
    mix(identity.document);
    mix(identity.generation);
    return seed;
}

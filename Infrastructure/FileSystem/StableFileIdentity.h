#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// One opaque identifier of a file, folder or volume: the SHA-256 of a system value, written as
// 64 lower-case hexadecimal digits. No raw inode, device or path ever leaves the reader.
class StableIdentityToken {
public:
    using Bytes = std::array<std::uint8_t, 32>;

    // Absent unless `rawValue` is exactly 64 characters of "0"-"9" and "a"-"f".
    static std::optional<StableIdentityToken> fromRawValue(std::string_view rawValue);
    static bool isValidRawValue(std::string_view rawValue);
    // The token of one rendered system value: SHA-256 of its UTF-8 bytes, lower-case hex.
    static StableIdentityToken hashing(std::string_view renderedValue);
    // The token whose 64 hex digits spell `bytes`.
    static StableIdentityToken fromBytes(const Bytes& bytes) { return StableIdentityToken(bytes); }

    // The 64 lower-case hex digits, made on each call: the token holds their 32 bytes, so that the
    // many identities a long batch holds take no text of their own.
    std::string rawValue() const;
    const Bytes& bytes() const { return m_bytes; }

    // A bare JSON string. Decoding throws DecodingError::dataCorrupted for a string that fails the
    // token check and typeMismatch for any other JSON value.
    BatchRenameCore::JSONValue toJSON() const { return BatchRenameCore::JSONValue(rawValue()); }
    static StableIdentityToken fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const StableIdentityToken&, const StableIdentityToken&) = default;

private:
    explicit StableIdentityToken(const Bytes& bytes) : m_bytes(bytes) {}
    Bytes m_bytes;
};

enum class FileObjectKind { file, directory, package, symbolicLink, other, unknown };

inline constexpr std::array kFileObjectKindRaw{
    std::pair{FileObjectKind::file, std::string_view{"file"}},
    std::pair{FileObjectKind::directory, std::string_view{"directory"}},
    std::pair{FileObjectKind::package, std::string_view{"package"}},
    std::pair{FileObjectKind::symbolicLink, std::string_view{"symbolic-link"}},
    std::pair{FileObjectKind::other, std::string_view{"other"}},
    std::pair{FileObjectKind::unknown, std::string_view{"unknown"}},
};

// How strictly two identities must agree.
enum class IdentityComparisonPolicy {
    sameResource,      // the same object on the same volume
    unchangedSnapshot, // as sameResource, and the generation tokens present and equal
};

enum class FileIdentityComparison { same, different, unverifiable };

inline constexpr std::array kFileIdentityComparisonRaw{
    std::pair{FileIdentityComparison::same, std::string_view{"same"}},
    std::pair{FileIdentityComparison::different, std::string_view{"different"}},
    std::pair{FileIdentityComparison::unverifiable, std::string_view{"unverifiable"}},
};

// The identity of a file or folder, made only of opaque tokens and the object's kind. Captured
// when an item is granted, planned and after every effect; compared with compare(), never with ==.
//
// On Linux (see LinuxFileIdentityReader): `volume` stands for the file system (statfs type and
// fsid, or its UUID where the fsid is the device number), `resource` for one incarnation of an
// inode on it (inode number with its birth time and inode generation, so a reused inode number is
// another object), `generation` for the same incarnation; `document` is never read and the kind `package` never occurs.
struct StableFileIdentity {
    std::optional<StableIdentityToken> volume;
    std::optional<StableIdentityToken> resource;
    std::optional<StableIdentityToken> document;
    std::optional<StableIdentityToken> generation;
    FileObjectKind kind = FileObjectKind::unknown;

    // True when `resource` or `document` is present.
    bool hasStableResourceEvidence() const { return resource.has_value() || document.has_value(); }

    // Called on the expected identity with the observed one. Symmetric; no side effects.
    FileIdentityComparison compare(const StableFileIdentity& observed, IdentityComparisonPolicy policy) const;

    // {"volume","resource","document","generation","kind"}; absent tokens left out. Decoding
    // requires "kind", checks every present token and ignores other keys (DecodingError).
    BatchRenameCore::JSONValue toJSON() const;
    static StableFileIdentity fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    // Exact equality of all four tokens and the kind; not the identity check.
    friend bool operator==(const StableFileIdentity&, const StableFileIdentity&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileObjectKind> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileObjectKindRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileIdentityComparison> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileIdentityComparisonRaw;
};

template <>
struct std::hash<LQBatchRename::Infrastructure::StableIdentityToken> {
    std::size_t operator()(const LQBatchRename::Infrastructure::StableIdentityToken& token) const noexcept {
        const auto& bytes = token.bytes();
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};
template <>
struct std::hash<LQBatchRename::Infrastructure::StableFileIdentity> {
    std::size_t operator()(const LQBatchRename::Infrastructure::StableFileIdentity& identity) const noexcept;
};

#pragma once

// The stored ZIP archive of the office documents: every entry stored (method 0), UTF-8 names,
// zero times, no extra fields, no comments, no ZIP64, no data descriptors. The reader accepts
// exactly the shape the writer produces and nothing else; it is not a general ZIP reader.

#include "Packages/Support/LQError.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

using DocumentBytes = std::vector<std::uint8_t>;

// One part of a package: its entry name (no leading slash) and its data.
struct OOXMLPackagePartV1 {
    std::string path;
    DocumentBytes bytes;

    OOXMLPackagePartV1() = default;
    OOXMLPackagePartV1(std::string partPath, DocumentBytes partBytes)
        : path(std::move(partPath)), bytes(std::move(partBytes)) {}
    // The UTF-8 bytes of `text`, without a byte-order mark.
    static OOXMLPackagePartV1 text(std::string partPath, std::string_view text);

    friend bool operator==(const OOXMLPackagePartV1&, const OOXMLPackagePartV1&) = default;
};

struct StoredZIPArchiveErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        duplicatePath,     // payload: the path written twice
        checksumMismatch,  // payload: the entry whose data does not match its CRC-32
        emptyArchive,
        invalidPath,
        archiveTooLarge,
        corruptArchive,
        unsupportedCompression,
    };

    Case kind;
    std::string path;

    explicit StoredZIPArchiveErrorV1(Case k, std::string p = {}) : kind(k), path(std::move(p)) {}
    static StoredZIPArchiveErrorV1 duplicatePath(std::string p) { return StoredZIPArchiveErrorV1(Case::duplicatePath, std::move(p)); }
    static StoredZIPArchiveErrorV1 checksumMismatch(std::string p) {
        return StoredZIPArchiveErrorV1(Case::checksumMismatch, std::move(p));
    }

    const char* what() const noexcept override;
    friend bool operator==(const StoredZIPArchiveErrorV1&, const StoredZIPArchiveErrorV1&) = default;
};

namespace CRC32V1 {
// The CRC-32 of ZIP (reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
std::uint32_t checksum(const std::uint8_t* data, std::size_t size);
inline std::uint32_t checksum(const DocumentBytes& bytes) { return checksum(bytes.data(), bytes.size()); }
inline std::uint32_t checksum(std::string_view bytes) {
    return checksum(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
} // namespace CRC32V1

namespace StoredZIPArchiveV1 {

// The decoded entries by name. Entry order is not kept.
using Entries = std::map<std::string, DocumentBytes>;

// The archive of `parts`, in their order. Throws StoredZIPArchiveErrorV1: emptyArchive,
// archiveTooLarge (65,536 parts or more, or offsets past 32 bits), invalidPath (unsafe or
// empty path, a name over 65,535 bytes, a part of 2^32 bytes or more, or one starting at or
// past offset 2^32) and duplicatePath. Equal parts give identical bytes.
DocumentBytes encode(const std::vector<OOXMLPackagePartV1>& parts);

// Every entry of an archive of exactly the written shape. Throws StoredZIPArchiveErrorV1:
// corruptArchive, unsupportedCompression (a central header past the end record, without its
// signature, or with flags other than UTF-8-names only or a method other than stored) and
// checksumMismatch. Nothing partial is returned.
Entries decode(const std::uint8_t* data, std::size_t size);
inline Entries decode(const DocumentBytes& archive) { return decode(archive.data(), archive.size()); }

// The same archive from parts held elsewhere (a path and the bytes of its data), so that a
// writer rendering large parts does not copy them once more. Same rules and errors as encode.
struct PartView {
    std::string_view path;
    std::span<const std::uint8_t> bytes;
};
DocumentBytes encode(const std::vector<PartView>& parts);

// The same check as decode, answering each entry's data as a view into `archive` (valid while
// the archive is) instead of a copy.
using EntryViews = std::map<std::string, std::span<const std::uint8_t>>;
EntryViews decodeViews(const std::uint8_t* data, std::size_t size);

// Not empty, no leading "/", no backslash, and no empty, "." or ".." piece between slashes.
bool isSafe(std::string_view path);

} // namespace StoredZIPArchiveV1

} // namespace LQBatchRename

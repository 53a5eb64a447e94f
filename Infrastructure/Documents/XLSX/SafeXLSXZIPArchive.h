#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Read-only, strict ZIP reader under the workbook reader: classic and ZIP64 single-disk archives,
// entries stored or deflated, fixed size and count limits, safe relative names only, no duplicate
// names (canonically equivalent names are the same name), exact central-directory accounting,
// local-header cross-checks, no declared size a deflated part's bytes cannot hold (deflate gives at
// most 1032 bytes per byte) and a CRC-32 check of every extracted part. Sizes and CRC come from
// the central directory, so entries with a trailing data descriptor read like any other.
//
// The central directory is validated once, on the first lookup, and the outcome (the entries,
// or the failure) is reused by every later lookup. Every failure is an XLSXReaderFailure:
// encrypted, corrupt or unsupportedFeature.
class SafeXLSXZIPArchive {
public:
    static constexpr std::int64_t maximumArchiveBytes = 1'073'741'824; // 1 GiB, inclusive
    static constexpr std::int64_t maximumEntryBytes = 268'435'456;     // 256 MiB per part, inclusive
    static constexpr std::int64_t maximumEntryCount = 100'000;         // central-directory records, inclusive

    struct Entry {
        std::string path;
        std::uint16_t flags = 0;
        std::uint16_t compression = 0;
        std::uint32_t crc = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localOffset = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Fails with unsupportedFeature when the bytes are empty or longer than maximumArchiveBytes.
    explicit SafeXLSXZIPArchive(std::string bytes);
    ~SafeXLSXZIPArchive();
    SafeXLSXZIPArchive(const SafeXLSXZIPArchive&) = delete;
    SafeXLSXZIPArchive& operator=(const SafeXLSXZIPArchive&) = delete;

    // The verified uncompressed bytes of the entry named `path`, or nothing when there is none.
    std::optional<std::string> data(std::string_view path) const;

    // The same bytes written into memory of the caller's: once the entry has passed every check
    // that comes before its bytes, room(size) is called once and must return `size` writable
    // bytes; they hold the verified entry when read() returns true. False (room never called)
    // when there is no such entry; the failures are those of data().
    bool read(std::string_view path, const std::function<char*(std::size_t size)>& room) const;

    // The same bytes handed to `consume` piece by piece as they are inflated (at most pieceBytes at
    // a time, in order), never held whole: a part costs the memory of one piece. The size and CRC
    // are checked as the pieces pass and after the last one; a failure then throws corrupt, and
    // whatever the pieces fed must be dropped. False (consume never called) when there is no such
    // entry; the other failures are those of data(). An exception of `consume` passes through.
    bool stream(std::string_view path, const std::function<void(std::string_view piece)>& consume) const;
    static constexpr std::size_t pieceBytes = std::size_t{256} << 10;

    // The declared uncompressed size of the file entry named `path`, nothing when there is none
    // (failures as data()).
    std::optional<std::size_t> entrySize(std::string_view path) const;

    // The file entries in central-directory order (directory records left out).
    std::vector<Entry> entries() const;

    // The name under which `path` is looked up: canonically equivalent paths share one.
    static std::string lookupName(std::string_view path);

    // A non-empty relative path without backslash, empty piece, "." or ".." piece; one trailing
    // "/" (a directory name) is allowed.
    static bool isSafe(std::string_view path);

private:
    struct Directory;
    const Directory& directory() const; // throws the cached failure

    std::string m_bytes;
    mutable std::once_flag m_directoryOnce;
    mutable std::unique_ptr<Directory> m_directory;
};

} // namespace LQBatchRename::Infrastructure

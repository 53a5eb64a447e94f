/*
 * Keeps grants for destination folders in memory, keyed by the lower-case text of their UUID.
 * Registering cleans the path, follows its links, reads the folder's identity, makes a bookmark
 * and files the grant under a new random id, which is what the caller gets back. Lookup and
 * removal first bring the id they are given to the stored form, and resolvedURL goes through grant
 * before asking where the bookmark points. The lock is held only around work on the map, so file
 * access runs outside it.
 */
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"

#include <cstdint>

namespace LQBatchRename::Infrastructure {

namespace {

bool isWhiteSpace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar starting at `i` (well-formed UTF-8 assumed where it matters: a malformed
// byte is taken as itself and is never white space).
std::uint32_t scalarAt(std::string_view s, std::size_t i, std::size_t& length) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3F : 0u; };
    if (b < 0x80) { length = 1; return b; }
    if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) { length = 2; return ((b & 0x1Fu) << 6) | cont(1); }
    // U+3000, for example, is stored as E3 80 80: the lead byte gives 3, shifted to 0x3000, and
    // the other two bytes add nothing.
    if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) { length = 3; return ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2); }
    if ((b & 0xF8) == 0xF0 && i + 3 < s.size()) { length = 4; return ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3); }
    // A stray continuation byte, or a lead byte whose sequence runs past the end, yields U+FFFD.
    // That is not white space, so trimming stops there.
    length = 1;
    return 0xFFFD;
}

// Trims Unicode white space and newlines from both ends, then lower-cases ASCII letters (the
// identifiers are ASCII, so no other letter could ever match).
std::string normalizedDestinationID(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isWhiteSpace(scalarAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the scalar's first byte. For "abc" followed by C2
        // A0, end is 5, start moves from 4 to 3, the scalar is U+00A0 with length 2, and end
        // becomes 3.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t length = 0;
        std::uint32_t c = scalarAt(text, start, length);
        // The scalar must finish exactly at `end`; in "a" followed by a lone 0x80, start reaches
        // 'a' but 0 + 1 is not 2, so the stray byte is kept.
        if (start + length != end || !isWhiteSpace(c)) break;
        end = start;
    }
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Stops a started scope when it leaves.
class ScopeGuard {
public:
    // Keeps its own copy of the path, so start and stop name the same item. A scope whose start
    // returned false is never stopped.
    ScopeGuard(const SecurityScopeAccessing& accessor, std::string url) : m_accessor(accessor), m_url(std::move(url)) {
        m_started = m_accessor.startAccessing(m_url);
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (m_started) m_accessor.stopAccessing(m_url);
    }

private:
    // Held by reference, so the accessor must outlive the guard; here the store's platform keeps
    // it alive.
    const SecurityScopeAccessing& m_accessor;
    std::string m_url;
    bool m_started = false;
};

} // namespace

InMemoryProcessingDestinationGrantStoreV1::InMemoryProcessingDestinationGrantStoreV1(FileAccessPlatform platform)
    : m_platform(std::move(platform)) {}

std::optional<std::string> InMemoryProcessingDestinationGrantStoreV1::registerDestination(const std::string& path) {
    std::string standardized = FileAccessPaths::standardizedPath(path);
    // Opened before the links are resolved and the identity is read, and kept until the function
    // returns on any path.
    ScopeGuard outer(*m_platform.scopeAccessor, standardized);
    std::string resolved = FileAccessPaths::resolvingSymlinksInPath(standardized);

    StableFileIdentity identity;
    try {
        identity = m_platform.identityReader->identity(resolved);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    bool isFolder = identity.kind == FileObjectKind::directory || identity.kind == FileObjectKind::package;
    // A package counts as a folder. An identity without a volume or stable evidence is turned down
    // before any bookmark is made.
    if (!isFolder || !identity.volume || !identity.hasStableResourceEvidence()) return std::nullopt;

    std::optional<GrantBookmark> bookmark;
    {
        // The resolved path may differ from the one the outer scope was opened for, so it gets a
        // scope of its own, closed as soon as the bookmark is made.
        ScopeGuard inner(*m_platform.scopeAccessor, resolved);
        bookmark = makeGrantBookmark(*m_platform.bookmarks, resolved);
    }
    if (!bookmark) return std::nullopt;

    // The id is random, so registering the same folder twice gives two ids, and removing one
    // leaves the other grant in place.
    FileAccessGrant grant(BatchRenameCore::UUID::random(), bookmark->kind, std::move(bookmark->data), std::move(identity));
    std::string destinationID = grant.id().lowercaseString();
    {
        std::scoped_lock lock(m_lock);
        m_grants.insert_or_assign(destinationID, std::move(grant));
    }
    return destinationID;
}

std::optional<FileAccessGrant> InMemoryProcessingDestinationGrantStoreV1::grant(std::string_view destinationID) const {
    std::string key = normalizedDestinationID(destinationID);
    if (key.empty()) return std::nullopt;
    std::scoped_lock lock(m_lock);
    auto it = m_grants.find(key);
    if (it == m_grants.end()) return std::nullopt;
    // The copy is made while the lock is still held, so the caller's grant stays usable after a
    // later removeGrant.
    return it->second;
}

void InMemoryProcessingDestinationGrantStoreV1::removeGrant(std::string_view destinationID) {
    // An id that matches nothing, even one that trims to empty, erases nothing and raises no
    // error.
    std::string key = normalizedDestinationID(destinationID);
    std::scoped_lock lock(m_lock);
    m_grants.erase(key);
}

std::optional<std::string> InMemoryProcessingDestinationGrantStoreV1::resolvedURL(std::string_view destinationID) const {
    std::optional<FileAccessGrant> found = grant(destinationID);
    if (!found) return std::nullopt;
    try {
        BookmarkResolution resolution =
            m_platform.bookmarks->resolveBookmarkData(found->bookmarkData(), resolutionOption(found->kind()));
        // The links are resolved again because the bookmark reports its own path; the answer then
        // has the same form as the path used at registration. A bookmark that cannot be resolved
        // gives the same empty answer as an unknown id.
        return FileAccessPaths::resolvingSymlinksInPath(resolution.url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace LQBatchRename::Infrastructure

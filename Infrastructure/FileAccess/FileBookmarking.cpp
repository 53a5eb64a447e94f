/*
 * Spells the bookmark errors and holds the rule by which a grant gets its bookmark. Both forms of
 * makeGrantBookmark ask for a security-scoped bookmark and, if that throws, for an ordinary one,
 * and they return the kind together with the data. resolutionOption turns that kind back into the
 * matching option, so a bookmark is resolved the way it was made.
 */
#include "Infrastructure/FileAccess/FileBookmarking.h"

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <utility>

namespace LQBatchRename::Infrastructure {

namespace {

using FileBookmarkingCase = FileBookmarkError::Case;

constexpr std::array kFileBookmarkingSpellings{
    BatchRenameCore::CaseSpelling{FileBookmarkingCase::pathNotValidUTF8, "pathNotValidUTF8", "path-not-valid-utf8"},
    BatchRenameCore::CaseSpelling{FileBookmarkingCase::itemUnreadable, "itemUnreadable", "item-unreadable"},
    BatchRenameCore::CaseSpelling{FileBookmarkingCase::malformedBookmark, "malformedBookmark", "malformed-bookmark"},
    BatchRenameCore::CaseSpelling{FileBookmarkingCase::itemNotFound, "itemNotFound", "item-not-found"},
};
static_assert(BatchRenameCore::isOneToOne(kFileBookmarkingSpellings));

} // namespace

const char* FileBookmarkError::what() const noexcept {
    return BatchRenameCore::caseName(kFileBookmarkingSpellings, kind).data();
}

std::string_view FileBookmarkError::code() const noexcept {
    return BatchRenameCore::caseCode(kFileBookmarkingSpellings, kind);
}

std::optional<GrantBookmark> makeGrantBookmark(const FileBookmarking& bookmarks, const std::string& path) {
    // The empty handler lets control fall through to the ordinary bookmark. Only std::exception
    // and its descendants count as a failed attempt; anything else thrown leaves the function.
    try {
        return GrantBookmark{FileAccessGrantKind::securityScopedBookmark,
                             bookmarks.bookmarkData(path, BookmarkCreationOption::securityScope)};
    } catch (const std::exception&) {
    }
    try {
        return GrantBookmark{FileAccessGrantKind::ordinaryBookmark, bookmarks.bookmarkData(path, BookmarkCreationOption::none)};
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<GrantBookmark> makeGrantBookmark(const FileBookmarking& bookmarks, const std::string& path,
                                               const std::string* canonicalPath,
                                               std::optional<StableFileIdentity>& identity,
                                               const DiscoveredEntryStatus* walked, DiscoveredVolumeCache* volumes) {
    // The order of the pairs is the rule itself: the ordinary bookmark is tried only after the
    // security-scoped one has thrown. Both attempts receive the same canonicalPath, walked entry
    // and volume cache.
    for (const auto& [kind, option] : {std::pair{FileAccessGrantKind::securityScopedBookmark, BookmarkCreationOption::securityScope},
                                       std::pair{FileAccessGrantKind::ordinaryBookmark, BookmarkCreationOption::none}}) {
        try {
            MadeBookmark made = bookmarks.bookmarkWithIdentity(path, option, canonicalPath, walked, volumes);
            // Written only once a bookmark exists, so when both attempts fail the caller's
            // identity keeps its earlier value. A maker that read no identity overwrites it with
            // an empty one.
            identity = std::move(made.identity);
            return GrantBookmark{kind, std::move(made.data)};
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// The kind has to be the one stored beside the bookmark data, since it alone decides whether
// resolution asks for the access scope.
BookmarkResolutionOption resolutionOption(FileAccessGrantKind kind) {
    return kind == FileAccessGrantKind::securityScopedBookmark ? BookmarkResolutionOption::withoutUIWithSecurityScope
                                                               : BookmarkResolutionOption::withoutUI;
}

} // namespace LQBatchRename::Infrastructure

#include "Infrastructure/FileAccess/FileBookmarking.h"

namespace LQBatchRename::Infrastructure {

const char* FileBookmarkError::what() const noexcept {
    switch (kind) {
    case Case::pathNotValidUTF8: return "pathNotValidUTF8";
    case Case::itemUnreadable: return "itemUnreadable";
    case Case::malformedBookmark: return "malformedBookmark";
    case Case::itemNotFound: return "itemNotFound";
    }
    return "itemNotFound";
}

std::string_view FileBookmarkError::code() const noexcept {
    switch (kind) {
    case Case::pathNotValidUTF8: return "path-not-valid-utf8";
    case Case::itemUnreadable: return "item-unreadable";
    case Case::malformedBookmark: return "malformed-bookmark";
    case Case::itemNotFound: return "item-not-found";
    }
    return "item-not-found";
}

std::optional<GrantBookmark> makeGrantBookmark(const FileBookmarking& bookmarks, const std::string& path) {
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

BookmarkResolutionOption resolutionOption(FileAccessGrantKind kind) {
    return kind == FileAccessGrantKind::securityScopedBookmark ? BookmarkResolutionOption::withoutUIWithSecurityScope
                                                               : BookmarkResolutionOption::withoutUI;
}

} // namespace LQBatchRename::Infrastructure

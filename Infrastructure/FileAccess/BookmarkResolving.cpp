#include "Infrastructure/FileAccess/BookmarkResolving.h"

#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

namespace LQBatchRename::Infrastructure {

LinuxBookmarkResolver::LinuxBookmarkResolver() : m_bookmarks(std::make_shared<LinuxFileBookmarks>()) {}

LinuxBookmarkResolver::LinuxBookmarkResolver(std::shared_ptr<const FileBookmarking> bookmarks)
    : m_bookmarks(std::move(bookmarks)) {}

BookmarkResolution LinuxBookmarkResolver::resolve(const FileAccessGrant& grant) const {
    return m_bookmarks->resolveBookmarkData(grant.bookmarkData(), resolutionOption(grant.kind()));
}

} // namespace LQBatchRename::Infrastructure

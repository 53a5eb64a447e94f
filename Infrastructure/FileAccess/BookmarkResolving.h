#pragma once

#include "Infrastructure/FileAccess/FileBookmarking.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileAccessGrant;

// Resolves a grant's bookmark for the access coordinator.
class BookmarkResolving {
public:
    virtual ~BookmarkResolving() = default;
    // Throws whatever the bookmark layer throws.
    virtual BookmarkResolution resolve(const FileAccessGrant& grant) const = 0;
};

// Resolves by the system's rule: with the security-scope option for a security-scoped grant,
// without it for an ordinary one; the bookmark layer's error passes through unchanged.
class LinuxBookmarkResolver final : public BookmarkResolving {
public:
    LinuxBookmarkResolver(); // over LinuxFileBookmarks
    explicit LinuxBookmarkResolver(std::shared_ptr<const FileBookmarking> bookmarks);

    BookmarkResolution resolve(const FileAccessGrant& grant) const override;

private:
    std::shared_ptr<const FileBookmarking> m_bookmarks;
};

} // namespace LQBatchRename::Infrastructure

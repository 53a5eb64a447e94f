#pragma once

#include "Infrastructure/FileAccess/FileBookmarking.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// Bookmarks on Linux: a small serialised record of the item's canonical path (its folder's real
// path plus its own name, a symbolic link in the last component kept as the link), its identity
// and its inode number.
//
// Resolving reads the identity at the recorded path. The same item there: the path, not stale,
// with the item as that reading opened it (BookmarkResolution::openedItem).
// Nothing there, or another item: the item's old folder is read once for an entry with the
// recorded inode number whose identity is the recorded one; found, that entry is the answer and
// the bookmark is stale; otherwise the bookmark no longer resolves (itemNotFound). When the path
// cannot be checked for another reason (no permission to search its folder, say) the path is
// answered as is, so that the caller's own identity check reports the real cause.
//
// Both creation options make the same record (marked with the option); on Linux every path is
// reachable without a scope, so both resolution options behave alike.
class LinuxFileBookmarks final : public FileBookmarking {
public:
    LinuxFileBookmarks(); // with the Linux identity reader
    explicit LinuxFileBookmarks(std::shared_ptr<const FileIdentityReading> identityReader);

    std::string bookmarkData(const std::string& path, BookmarkCreationOption option) const override;
    MadeBookmark bookmarkWithIdentity(const std::string& path, BookmarkCreationOption option,
                                      const std::string* canonicalPath, const DiscoveredEntryStatus* walked = nullptr,
                                      DiscoveredVolumeCache* volumes = nullptr) const override;
    BookmarkResolution resolveBookmarkData(std::string_view data, BookmarkResolutionOption option) const override;

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader;
};

} // namespace LQBatchRename::Infrastructure

/*
 * Works out where a path lies after the committed renames of one folder-rename request, and checks
 * whether a folder is present at a path. RelocationIndex keeps two maps that must change together:
 * old path to the renames recorded for it, and item ID back to its old path. Both of and record
 * end in recordCanonical, and a lookup climbs from a path towards the root until it meets a
 * recorded old path.
 */
#include "App/Operation/FolderRename/FolderRenameLivePathV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename::FolderRenameLivePathV1 {

RelocationIndex RelocationIndex::of(const FolderRenamePreparedItemStoreV1::ItemMap& items,
                                    Infrastructure::FileSystemCalling& calls) {
    RelocationIndex index;
    for (const auto& [itemID, item] : items) {
        if (item.isCommitted()) index.record(itemID, item, calls);
    }
    return index;
}

void RelocationIndex::record(const std::string& itemID, const FolderRenamePreparedItemStoreV1::Item& item,
                             Infrastructure::FileSystemCalling& calls) {
    recordCanonical(itemID, CanonicalFileURLV1::resolve(item.sourceURL, calls),
                    CanonicalFileURLV1::resolve(item.targetURL, calls));
}

void RelocationIndex::recordCanonical(const std::string& itemID, std::string oldPath, std::string newPath) {
    // Recording an item again first removes its former entry, found through the item's old path,
    // so an item never has two. A list left empty is erased as well, which keeps the
    // m_byOld.empty() shortcut of the lookup exact.
    if (const auto previous = m_oldByItem.find(itemID); previous != m_oldByItem.end()) {
        auto& entries = m_byOld[previous->second];
        std::erase_if(entries, [&](const auto& entry) { return entry.first == itemID; });
        if (entries.empty()) m_byOld.erase(previous->second);
    }
    // Copied here because the next line moves oldPath away; in the reverse order this map would
    // keep a moved-from string.
    m_oldByItem[itemID] = oldPath;
    m_byOld[std::move(oldPath)].emplace_back(itemID, std::move(newPath));
}

std::string RelocationIndex::relocatingCanonical(const std::string& canonicalPath, std::string_view excluding) const {
    if (m_byOld.empty()) return canonicalPath;
    // Strict ancestors, deepest first: "/a/b/c" asks "/a/b", then "/a".
    for (std::size_t slash = canonicalPath.rfind('/'); slash != std::string::npos && slash > 0;
         slash = canonicalPath.rfind('/', slash - 1)) {
        const auto found = m_byOld.find(canonicalPath.substr(0, slash));
        if (found == m_byOld.end()) continue;
        // With "/a" renamed to "/x", "/a/b/c" finds nothing at "/a/b", then matches "/a" and
        // becomes "/x" + "/b/c". If the excluded item holds the only entry, the climb goes on to
        // the next ancestor.
        for (const auto& [itemID, newPath] : found->second) {
            if (itemID != excluding) return newPath + canonicalPath.substr(slash);
        }
    }
    return canonicalPath;
}

std::string RelocationIndex::relocating(const std::string& path, std::string_view excluding,
                                        Infrastructure::FileSystemCalling& calls) const {
    return relocatingCanonical(CanonicalFileURLV1::resolve(path, calls), excluding);
}

std::string relocating(const std::string& url, const FolderRenamePreparedItemStoreV1::ItemMap& items,
                       std::string_view excluding, Infrastructure::FileSystemCalling& calls) {
    return RelocationIndex::of(items, calls).relocating(url, excluding, calls);
}

std::optional<std::string> directoryIfPresent(const std::string& url, Infrastructure::FileSystemCalling& calls) {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, url.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode)) return url;
    return std::nullopt;
}

std::optional<std::string> existingDirectory(const std::string& url, Infrastructure::FileSystemCalling& calls) {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, url.c_str(), &status, 0) == 0) {
        if (S_ISDIR(status.st_mode)) return url;
        return std::nullopt;
    }
    // ENOTDIR means that something above the path is not a folder, so nothing can exist there
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::system_category(), "look at folder");
}

} // namespace LQBatchRename::FolderRenameLivePathV1

#pragma once

#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
} // namespace Infrastructure

// Where the folders of one folder-rename request live now. A folder renamed earlier in the request
// moves everything below it, so a later folder's recorded path is rewritten through the renames
// of the request's committed folders: (canonical planned source -> canonical final target).
//
// The rewrite is by strict ancestry: a path equal to another folder's old path is not rewritten
// (that name may have been taken over by a folder renamed onto it), only paths below it are.
// When several old paths lie above a path, the longest wins.
namespace FolderRenameLivePathV1 {

// The committed renames of one request, indexed by old path, so one lookup costs one probe per
// ancestor of the path instead of one comparison per folder of the request.
class RelocationIndex {
public:
    RelocationIndex() = default;

    // Every committed item of `items` (in the map's order); resolves the paths through `calls`.
    static RelocationIndex of(const FolderRenamePreparedItemStoreV1::ItemMap& items, Infrastructure::FileSystemCalling& calls);

    // Records (or replaces) the rename of one committed item; resolves both paths canonically
    // through `calls`.
    void record(const std::string& itemID, const FolderRenamePreparedItemStoreV1::Item& item,
                Infrastructure::FileSystemCalling& calls);
    // The same with paths already in canonical form.
    void recordCanonical(const std::string& itemID, std::string oldPath, std::string newPath);

    // `canonicalPath` rewritten under the new path of its deepest renamed ancestor other than
    // `excluding`, or unchanged. Touches no file system.
    std::string relocatingCanonical(const std::string& canonicalPath, std::string_view excluding) const;
    // The same after canonicalising `path` (which reads the file system through `calls`).
    std::string relocating(const std::string& path, std::string_view excluding, Infrastructure::FileSystemCalling& calls) const;

    std::size_t size() const { return m_oldByItem.size(); }

private:
    // old path -> (item ID, new path), in recording order.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> m_byOld;
    std::unordered_map<std::string, std::string> m_oldByItem;
};

// `url` canonicalised, then rewritten through the committed items of `items` other than
// `excluding` (see above). Builds an index on every call: callers with many lookups keep a
// RelocationIndex instead.
std::string relocating(const std::string& url, const FolderRenamePreparedItemStoreV1::ItemMap& items,
                       std::string_view excluding, Infrastructure::FileSystemCalling& calls);

// The URL itself when a directory is at its path (following links as the file manager does), else
// nothing; a path that cannot be looked at counts as no directory.
std::optional<std::string> directoryIfPresent(const std::string& url, Infrastructure::FileSystemCalling& calls);
// The same, asked through `calls`; a path that could not be looked at (anything but "nothing
// there") is thrown as std::system_error rather than taken for a missing folder.
std::optional<std::string> existingDirectory(const std::string& url, Infrastructure::FileSystemCalling& calls);

} // namespace FolderRenameLivePathV1

} // namespace LQBatchRename

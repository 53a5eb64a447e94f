#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {
class Clock;
} // namespace LQBatchRename

namespace LQBatchRename::Infrastructure {
class FileBookmarking;
class FileSystemCalling;
class KeyValueStoring;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRename {

// What the authorization store works with: the suite (null opens the app group's through `calls`,
// one of the two is required), the bookmark facility (null: the Linux bookmarks) and the clock
// (null: the system's; the time of last use decides which records a full store drops).
struct LQBatchRenameFinderAuthorizationEnvironment {
    Infrastructure::KeyValueStoring* defaults = nullptr;
    Infrastructure::FileBookmarking* bookmarks = nullptr;
    const Clock* clock = nullptr;
    Infrastructure::FileSystemCalling* calls = nullptr;
};

// Grants the user gave for file-manager items, kept in the app group's suite under
// "finder-security-scoped-bookmarks.v1" (canonical path -> Base64 bookmark); a folder's record
// covers everything below it. At most 256 records: a save that leaves more drops the least
// recently used ones (used = saved, or answered by bookmarkData). The times of use are kept apart
// under "finder-security-scoped-bookmark-use-times.v1" (canonical path -> milliseconds since the
// epoch), so the records' own value keeps its form; a record without a time counts as the oldest.
// The records' value is a data value as the key-value store keeps bytes: the Base64 text of the
// JSON object's bytes. Nothing here throws: an unreadable suite or a failed write reads as empty
// or stores nothing.
namespace LQBatchRenameFinderAuthorizationStore {
inline constexpr std::string_view recordsKey = "finder-security-scoped-bookmarks.v1";
inline constexpr std::string_view useTimesKey = "finder-security-scoped-bookmark-use-times.v1";
inline constexpr std::size_t maximumRecords = 256;
// Paths are absolute. Returns the number of records afterwards, 0 when nothing could be stored.
long save(const std::vector<std::string>& paths, std::string_view appGroupIdentifier,
          const LQBatchRenameFinderAuthorizationEnvironment& environment);
std::vector<std::string> bookmarkData(const std::vector<std::string>& paths, std::string_view appGroupIdentifier,
                                      const LQBatchRenameFinderAuthorizationEnvironment& environment);
} // namespace LQBatchRenameFinderAuthorizationStore

namespace LQBatchRenameFinderAuthorizedSelection {
std::optional<std::vector<std::string>> importURLs(const std::vector<std::string>& originalPaths,
                                                   const std::vector<std::string>& grantedPaths);
std::vector<std::string> handoffURLs(const std::vector<std::string>& itemPaths,
                                     const std::vector<std::string>& fallbackResolvedPaths);
} // namespace LQBatchRenameFinderAuthorizedSelection

} // namespace LQBatchRename

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class Clock;
class FileBookmarking;
class KeyValueStoring;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRename {

// What the authorization store works with: the suite (null opens the app group's), the bookmark
// facility and the clock (time of last use decides which records a full store drops).
struct LQBatchRenameFinderAuthorizationEnvironment {
    Infrastructure::KeyValueStoring* defaults = nullptr;
    Infrastructure::FileBookmarking* bookmarks = nullptr;
    const Infrastructure::Clock* clock = nullptr;
};

// Grants the user gave for file-manager items, kept in the app group's suite under
// "finder-security-scoped-bookmarks.v1" (canonical path -> Base64 bookmark); a folder's record
// covers everything below it. At most 256 records.
namespace LQBatchRenameFinderAuthorizationStore {
inline constexpr std::string_view recordsKey = "finder-security-scoped-bookmarks.v1";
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

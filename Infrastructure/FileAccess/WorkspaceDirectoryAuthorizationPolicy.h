#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which folders the workspace may authorize, and the user's personal folder. Paths are compared
// by their grant keys (standardized, symbolic links resolved), case-sensitively.
namespace LQBatchRename::Infrastructure::WorkspaceDirectoryAuthorizationPolicy {

// True for the disk root "/" and the folder of all users' homes "/home".
bool isProhibitedBroadDirectory(std::string_view path);

// The current real user's home folder from the password database (never the environment),
// standardized with its symbolic links resolved; nothing when there is no entry, the entry has
// no home folder, or the home folder is a broad folder.
std::optional<std::string> currentUserPersonalDirectory();

// The personal folder that a given password-database home field yields (the rule above without
// the lookup); nothing for an absent or empty field.
std::optional<std::string> personalDirectory(const std::optional<std::string>& homeField);

// True when `path` is `directory` or lies under it.
bool contains(std::string_view path, std::string_view directory);

// True when one grant on `directory` may cover every listed path: the directory is present and
// not broad, at least two paths are given, and each is the directory or lies under it. A single
// folder never qualifies; for one folder the workspace asks for that folder itself.
bool canAuthorizePersonalDirectory(const std::optional<std::string>& directory, const std::vector<std::string>& paths);

} // namespace LQBatchRename::Infrastructure::WorkspaceDirectoryAuthorizationPolicy

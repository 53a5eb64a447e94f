#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The user's well-known folders as the desktop session names them in
// $XDG_CONFIG_HOME/user-dirs.dirs (lines such as XDG_DESKTOP_DIR="$HOME/Schreibtisch").
namespace XDGUserDirectories {

// Reads environment variables: the process's, or a test's.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The largest user-dirs.dirs read; a larger file is not a user-dirs file and is ignored.
inline constexpr std::size_t maximumFileBytes = 64 * 1024;

// The folder that `text` (the contents of a user-dirs.dirs file) gives for `key` (such as
// "XDG_DESKTOP_DIR"): the value in double quotes, "$HOME" at its start replaced by `home`,
// backslash escapes taken literally, trailing "/" dropped. Only "$HOME", "$HOME/…" and absolute
// values count; a line that is a comment, names another key or holds any other value is skipped.
// The last valid line wins. No value when no line counts or when a "$HOME" value meets an
// empty or relative `home`.
std::optional<std::string> parseDirectory(std::string_view text, std::string_view key, std::string_view home);

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in $XDG_CONFIG_HOME (~/.config
// when that is unset, empty or relative); else ~/Desktop when it is a folder; else nothing. $HOME
// must be an absolute path. The file is read through `calls`, without blocking on a FIFO and at
// most `maximumFileBytes`; a file that cannot be read counts as absent.
std::optional<std::string> desktopDirectory(const Environment& environment, FileSystemCalling& calls);
std::optional<std::string> desktopDirectory(FileSystemCalling& calls); // the process's environment
// The same over the process's environment and the Linux calls.

} // namespace XDGUserDirectories

} // namespace LQBatchRename::Infrastructure

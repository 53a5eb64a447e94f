#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

// The user's overrides of the shell's built-in configuration values, read once at start from
// $XDG_CONFIG_HOME/LQBatchRename/shell.json: one JSON object whose members are all strings
// (key -> value). Values are trimmed of white space and line breaks; an empty value, or one that
// still holds "$(", counts as absent.
//
// The file may hold the signing keys, so it is refused (read as empty) unless it is a regular file
// (a symbolic link is not followed), owned by the user running the program, readable and writable
// by nobody else (no group or other permission bits: 0600 or stricter), and at most 64 KiB. A file
// that is not a JSON object of strings is malformed and counts as empty as a whole.
class UtilityShellOverrides {
public:
    enum class Outcome {
        missing,    // no file: the built-in values hold
        loaded,     // read; values() holds its members
        refused,    // wrong type, owner, permissions or size
        unreadable, // the open, status or a read failed otherwise
        malformed,  // not a JSON object whose members are all strings
    };
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;
    static constexpr std::size_t maximumBytes = 64u * 1024u;

    UtilityShellOverrides() = default;

    // The file's place: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, followed
    // by "/LQBatchRename/shell.json"; absent when neither gives an absolute folder.
    static std::optional<std::string> defaultPath(const Environment& environment);

    // Reads the file at `path`, which must belong to `expectedOwner`.
    static UtilityShellOverrides read(const std::string& path, uid_t expectedOwner,
                                      LQBatchRename::Infrastructure::FileSystemCalling& calls);
    // Reads the file at defaultPath() of the process environment, owned by the effective user.
    static UtilityShellOverrides readDefault(LQBatchRename::Infrastructure::FileSystemCalling& calls);

    // Why a refused file was refused: its kebab-case code ("symbolic-link", "not-a-regular-file",
    // "other-owner", "open-permissions", "too-large"); empty otherwise.
    static constexpr std::string_view symbolicLink = "symbolic-link";
    static constexpr std::string_view notARegularFile = "not-a-regular-file";
    static constexpr std::string_view otherOwner = "other-owner";
    static constexpr std::string_view openPermissions = "open-permissions";
    static constexpr std::string_view tooLarge = "too-large";

    Outcome outcome() const { return m_outcome; }
    const std::string& refusal() const { return m_refusal; }
    // The file that was read (empty when there was no place for it).
    const std::string& path() const { return m_path; }
    // The value under `key`, trimmed; absent when the file had no such member or its value counts as absent.
    std::optional<std::string> value(std::string_view key) const;
    // The value under `key` as value() gives it, else `fallback`.
    std::string value(std::string_view key, std::string_view fallback) const;
    const std::map<std::string, std::string, std::less<>>& values() const { return m_values; }

private:
    Outcome m_outcome = Outcome::missing;
    std::string m_refusal;
    std::string m_path;
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace Utility

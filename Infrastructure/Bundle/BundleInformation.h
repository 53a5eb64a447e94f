#pragma once

#include "Packages/Support/JSONValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The configuration a program carries with it (its identifier, where it lies, and a table of
// per-deployment values under fixed keys): a built-in table, overridden key by key by an optional
// JSON object file the user may write ($XDG_CONFIG_HOME/LQBatchRename/bundle-info.json). The file
// is read afresh at every lookup (nothing is cached), at most `maximumOverrideBytes`; a file that
// is missing, too large or not a JSON object counts as empty, and so does one that is not the
// user's own private file (the same owner and mode checks as shell.json: readPrivateRegularFile).
class BundleInformation {
public:
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;
    static constexpr std::size_t maximumOverrideBytes = 64u * 1024u;
    // The edition's name as the user reads it (window title, sidebar, file-manager menu, the
    // workbench's default output folder label): the built-in "CFBundleDisplayName" and
    // "LQBatchRenameFinderMenuTitle" of both programs.
    static constexpr std::string_view productDisplayName = "LQBatchRename for Linux";

    BundleInformation(std::string identifier, std::string executablePath, BatchRenameCore::JSONObject builtIn,
                      std::string overrideFilePath, FileSystemCalling& calls);

    // The application's: identifier "com.qm.lqbatchrename", its own executable, the built-in table
    // of the application.
    static BundleInformation application(const Environment& environment, FileSystemCalling& calls);
    static BundleInformation application(FileSystemCalling& calls); // the process's environment
    // The file-manager helper's: identifier "com.qm.lqbatchrename.findersync", the helper's own
    // executable, the helper's built-in table (the same scheme and app group as the application).
    static BundleInformation finderExtension(const Environment& environment, FileSystemCalling& calls);
    static BundleInformation finderExtension(FileSystemCalling& calls); // the process's environment

    const std::string& identifier() const { return m_identifier; }
    // The absolute path of the program (the bundle's location).
    const std::string& executablePath() const { return m_executablePath; }
    const std::string& overrideFilePath() const { return m_overrideFilePath; }

    // What became of the override file: read, missing, or ignored and why (the same refusal codes as
    // shell.json's: "symbolic-link", "not-a-regular-file", "other-owner", "open-permissions",
    // "too-large").
    struct OverrideCheck {
        enum class Outcome { missing, loaded, refused, unreadable, malformed };
        Outcome outcome = Outcome::missing;
        std::string refusal;
    };
    OverrideCheck checkOverride() const;

    // The value under `key`: the override file's when it holds the key, else the built-in one.
    std::optional<BatchRenameCore::JSONValue> object(std::string_view key) const;
    // The value under `key` when it is a string, as stored (not trimmed).
    std::optional<std::string> string(std::string_view key) const;
    // The string under `key` trimmed of white space and line breaks at both ends; `fallback` when
    // the value is absent, not a string or empty once trimmed.
    std::string trimmedString(std::string_view key, std::string_view fallback) const;

private:
    std::string m_identifier;
    std::string m_executablePath;
    BatchRenameCore::JSONObject m_builtIn;
    std::string m_overrideFilePath;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure

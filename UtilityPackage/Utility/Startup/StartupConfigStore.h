#pragma once

#include "UtilityPackage/Utility/Startup/StartupConfig.h"
#include "UtilityPackage/Utility/Startup/StartupRuntimeMemory.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

// Why "config.json" could not be read: something other than a small regular file is in its place
// (`refused`: a FIFO, a folder, a file beyond the size limit), or the open, status or a read failed
// (`failed`, with errno in `error`).
struct StartupConfigReadError {
    enum class Case { refused, failed };
    Case kind = Case::failed;
    int error = 0;

    friend bool operator==(const StartupConfigReadError&, const StartupConfigReadError&) = default;
};

// The shell's start-up facts: "config.json" in <storage root>/<startupConfigDirectoryName>/ (mode
// 0600, folders 0700, always replaced atomically) and the current launch's facts in
// `runtimeMemory`. Nothing is cached: each operation reads the file again and each change is
// written at once, so two stores on one file see each other's writes. Used on the main executor
// only.
//
// The stored record is never lost to a passing fault: only a missing file or one that is not a
// JSON object is replaced by the default record. When the file cannot be read, loadConfig()
// answers the default record, lastReadError() says why, and nothing is written — neither the
// default nor a change made on top of it.
class StartupConfigStore {
public:
    // Writes the encoded record to the file URL; answers whether it reached the file.
    using ConfigDataWriter = std::function<bool(const std::string& bytes, const std::string& fileURL)>;

    // The marks of a file from an earlier release that also kept the launch facts in it.
    static constexpr std::array<std::string_view, 13> persistedRuntimeKeyFragments{
        "\"u_dId\"",   "\"u_lId\"",   "\"token\"",  "\"app_start_time\"",      "\"session_id\"",
        "\"m_id\"",    "\"sysInfo\"", "\"version_information\"", "\"version\"", "\"channel\"",
        "\"package_name\"", "\"doLoadInfo\"", "\"userInfo\""};

    // The largest "config.json" read; anything larger is refused unread.
    static constexpr std::size_t maximumConfigBytes = 64 * 1024;

    // Resolves the paths (throws the UtilityStorageConfigurationError unchanged), then writes the
    // default record when no file exists, rewrites a file of an earlier release with only the
    // known keys, and creates the update-cache folder (a failure there is ignored). `writer`
    // defaults to the atomic writer through `calls`.
    StartupConfigStore(const UtilityStorageConfiguration& storage, const UtilityStoragePathProvider& paths,
                       LQBatchRename::Infrastructure::FileSystemCalling& calls, ConfigDataWriter writer = {});

    StartupConfigStore(const StartupConfigStore&) = delete;
    StartupConfigStore& operator=(const StartupConfigStore&) = delete;

    // The stored record. A missing or undecodable file is replaced by the default record, which is
    // answered; an unreadable one answers the default record and is left alone. Never fails.
    StartupConfig loadConfig();
    // Writes `config`; true when it reached the file (false leaves the previous file whole).
    bool save(const StartupConfig& config);
    // Loads the record, applies `change` and saves it. False, with nothing written, when the file
    // could not be read or the write failed.
    bool updateConfig(const std::function<void(StartupConfig&)>& change);

    // A sign-in: a non-empty token replaces the remembered one; a non-empty user identifier is
    // stored under "user_id" and becomes `runtimeMemory.loginUserId`.
    void recordLogin(const std::string& token, const std::string& userId);
    // The user put off an optional update: stores `now` in whole seconds since 1970 (0 before it).
    void recordOptionalUpdateTipSuppressed(std::chrono::system_clock::time_point now);

    // Why the last read of the file failed; cleared by the next read that gets the file's bytes
    // or finds it missing.
    const std::optional<StartupConfigReadError>& lastReadError() const { return m_lastReadError; }

    bool didCreateConfigFileOnInit() const { return m_didCreateConfigFileOnInit; }
    const std::string& fileURL() const { return m_fileURL; }
    const std::string& updateCacheURL() const { return m_updateCacheURL; }

    StartupRuntimeMemory runtimeMemory;

private:
    enum class ReadOutcome { loaded, missing, invalid, unreadable };
    struct Read {
        ReadOutcome outcome;
        StartupConfig config;
        std::string bytes;
    };
    Read read();
    bool itemExists();
    void ensureFileExists();
    void scrubPersistedRuntimeDataIfNeeded();
    void ensureUpdateDirectoryExists();

    LQBatchRename::Infrastructure::FileSystemCalling& m_calls;
    ConfigDataWriter m_configDataWriter;
    std::string m_fileURL;
    std::string m_filePath;
    std::string m_updateCacheURL;
    bool m_didCreateConfigFileOnInit = false;
    std::optional<StartupConfigReadError> m_lastReadError;
};

} // namespace Utility

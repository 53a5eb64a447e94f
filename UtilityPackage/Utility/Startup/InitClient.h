#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Core/UtilityHardwareInfo.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {
class RandomNumberSource;
}
namespace LQBatchRename {
class Clock;
class MainExecutor;
}
namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
class KeyValueStoring;
}

namespace Utility {

class StartupConfigStore;
class UtilityClientService;
class UtilityRuntimeState;

// The shell's launch client. The service graph makes one and calls start() once per process: it
// stamps the launch, makes the session and machine identifiers, gathers the machine facts, works
// out the version text and the package name, asks the client service for the product launch
// information and the advertisement items, brings in the user of this machine and sends the
// system-data behaviour log. Afterwards it moves the shell between the signed-in user and the
// machine's device account (sign-in, logout).
//
// Main-executor only: every member is called there and every completion is invoked there, later
// (never inline from inside the call). Each client-service request and the gathering of the machine
// facts run on the background runner; the step after it continues on the main executor, where the
// runtime state, the store's memory and "config.json" are read and written, so nothing is locked.
// The steps of start() run strictly one after another; no two of its requests are in flight at
// once. Failures are never thrown to the caller: they are answered as false and written to the
// debug log.
//
// The launch client may be destroyed while work is in flight: what comes back afterwards is
// dropped and its completion is never called. The runtime state, the executor, the clock, the
// defaults store and the random source must outlive the launch client and every piece of work it
// handed to the background runner.
class InitClient {
public:
    // Runs a blocking piece of work off the main thread (the behaviour-log uploader's runner).
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    // Gathers the machine facts; blocking, run by the background runner.
    using SystemInfoProvider = std::function<UtilityHardwareInfo::Facts()>;
    // Makes a package name when none is stored; called on the main executor.
    using PackageNameProvider = std::function<std::string()>;
    // Reads the installed-package-name marker for a bundle identifier; called on the main executor.
    using InstalledPackageNameProvider = std::function<std::optional<std::string>(const std::string& bundleIdentifier)>;
    // Where the debug lines go: a topic and a message.
    using DebugLog = std::function<void(std::string_view topic, std::string_view message)>;
    // Whether the user consents to usage data leaving the machine (the behaviour-log uploader's).
    using SharingConsent = std::function<bool()>;

    using BoolCompletion = std::function<void(bool)>;
    using Completion = std::function<void()>;

    // `clientService` answers every request and delivers the behaviour logs. `startupConfigStore`
    // null: one is made from the configuration's storage settings and the platform's folders
    // (makeStartupConfigStore); when that fails the launch client has no store. Absent providers
    // take their defaults: the machine facts of this computer (defaultSystemInfoProvider with no
    // display), defaultPackageName and readInstalledPackageNameMarker under the machine-wide marker
    // folder. The store made and the defaults read the disk through `files`, which must outlive
    // the client. `defaults` keeps the generated machine identifier; `random` draws the identifiers.
    // Without a runner each piece of work gets a thread of its own; without a debug log the lines
    // go to UtilityDebugLogger::package. The system-data log is sent, and requests carry the machine
    // identifier and the package name, only while `sharingConsent` answers yes (none: never); without
    // it no device login is sent, and a launch with no known user goes on without one. Never fails.
    InitClient(UtilityConfiguration configuration, UtilityRuntimeState& runtimeState,
               std::shared_ptr<UtilityClientService> clientService,
               std::shared_ptr<StartupConfigStore> startupConfigStore,
               std::optional<SystemInfoProvider> systemInfoProvider,
               std::optional<PackageNameProvider> packageNameProvider,
               std::optional<InstalledPackageNameProvider> installedPackageNameProvider,
               LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock,
               LQBatchRename::Infrastructure::KeyValueStoring& defaults, BatchRenameCore::RandomNumberSource& random,
               LQBatchRename::Infrastructure::FileSystemCalling& files, BackgroundRunner backgroundRunner = {}, DebugLog debugLog = {}, SharingConsent sharingConsent = {});
    ~InitClient();

    InitClient(const InitClient&) = delete;
    InitClient& operator=(const InitClient&) = delete;

    // The launch sequence; `completion` gets true when the application may go on, false when the
    // launch failed (no store, the product launch information could not be had, the device login or
    // the user's record failed). The system-data log is sent, as the last step, only on success.
    void start(BoolCompletion completion);

    // Sends the system-data behaviour log for the machine identifier of this launch (the
    // "serial_number" machine fact); a failure is only written to the debug log. `completion`
    // runs once the log was sent, skipped or failed.
    void sendSystemDataLog(Completion completion = {});

    // A sign-in: the store keeps the token and identifier, the runtime state shows the identifier at
    // once (not the device account), then the user's record is fetched and recorded. `completion`
    // gets true when a record came back.
    void recordLoginAndRefreshUserData(std::string token, std::string userId, BoolCompletion completion);

    // The first half of a logout: forgets the signed-in user (token, login identifier, user record,
    // "user_id") and clears the runtime state's user. The device account's identifier and record
    // stay in memory.
    void clearLoginInformation();

    // The second half of a logout: logs the device account in again (falling back to the previous
    // device identifier when that fails) and fetches and records its record. `completion` gets
    // true when the record was fetched.
    void refreshDeviceUserAfterLoginInformationClear(BoolCompletion completion);

    // The store the launch client works on; null when none could be made.
    const std::shared_ptr<StartupConfigStore>& startupConfigStore() const;

    // The store as the service graph makes it: the storage settings checked for the edition, the
    // platform folders of `environment`, "config.json" prepared through `files`. Null when the
    // settings are invalid, a folder cannot be resolved or the store cannot be made.
    static std::shared_ptr<StartupConfigStore> makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                      const UtilityStoragePathProvider::Environment& environment,
                                                                      LQBatchRename::Infrastructure::FileSystemCalling& files);
    static std::shared_ptr<StartupConfigStore> makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                      LQBatchRename::Infrastructure::FileSystemCalling& files);

    // The machine facts of this computer: systemInfo over the files read through `files`, uname and
    // `display` (no display when null). The provider keeps `display` and reads it on the background
    // runner; `files` must outlive it.
    static SystemInfoProvider defaultSystemInfoProvider(const UtilityConfiguration& configuration,
                                                        std::shared_ptr<const UtilityDisplayMetricsProviding> display,
                                                        LQBatchRename::Infrastructure::FileSystemCalling& files);

    // The build name trimmed (or, when that is empty, the display name unchanged), "_", the channel,
    // "_", and the marketing version without its dots: "Demo_5_1102".
    static std::string defaultPackageName(const AppIdentity& identity);

    // gID, the marketing version without its dots and the channel, with no separators: "8811025".
    static std::string versionInfo(const AppIdentity& identity);

    // The installed package name: the file "packagename.dat" in the folder named by the bundle
    // identifier inside `markerDirectoryURL` (a folder file URL), exactly as stored, trailing line
    // break included. Absent when the file is missing, not a small regular file, unreadable, empty or
    // not UTF-8, or when the bundle identifier is not a single folder name. Opened without blocking
    // and read with a size limit.
    static std::optional<std::string> readInstalledPackageNameMarker(const std::string& bundleIdentifier,
                                                                    const std::string& markerDirectoryURL,
                                                                    LQBatchRename::Infrastructure::FileSystemCalling& files);
    // The largest marker read; a larger file is refused.
    static constexpr std::size_t maximumMarkerBytes = 4 * 1024;

    // The key prefix of the generated machine identifier in the standard user defaults.
    static constexpr std::string_view generatedMachineIdKeyPrefix = "velmora.utility.generated-machine-id.";
    // Lower-case letters and digits that drawn random parts are made of.
    static constexpr std::string_view randomAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

    // `length` characters drawn independently and uniformly from randomAlphabet; empty for 0 or less.
    static std::string randomAlphaNumeric(std::int64_t length, BatchRenameCore::RandomNumberSource& random);

    // 32 characters: the decimal timestamp, then a random part of lower-case letters and digits.
    // `randomValue`, when given, supplies the random part: only its letters and numbers, lower-cased,
    // cut to length or topped up with drawn characters.
    static std::string makeSessionId(std::int64_t timestampMilliseconds, const std::optional<std::string>& randomValue,
                                     BatchRenameCore::RandomNumberSource& random);

    // The existing identifier trimmed of white space and line breaks, or a new one when that leaves nothing.
    static std::string startupSessionId(std::string_view existingSessionId, std::int64_t timestampMilliseconds,
                                        const std::optional<std::string>& randomValue,
                                        BatchRenameCore::RandomNumberSource& random);

    // Milliseconds since 1970 by the clock: the timestamp of a session identifier made now.
    static std::int64_t timestampMilliseconds(const LQBatchRename::Clock& clock);

    // The key of the generated machine identifier: the prefix and the trimmed bundle identifier, or
    // "default" when that is blank.
    static std::string generatedMachineIdKey(std::string_view bundleIdentifier);

    // The machine identifier: the facts' "serial_number" (trimmed) when it is not blank; else the
    // generated identifier stored in `defaults` (trimmed) when it is not blank; else a new random UUID,
    // stored under the key. When the store cannot be read the new identifier serves this launch only
    // and nothing is written, so a transient failure never replaces the stored identifier. Never throws.
    static std::string machineID(const UtilityHardwareInfo::Facts& facts, std::string_view bundleIdentifier,
                                 LQBatchRename::Infrastructure::KeyValueStoring& defaults,
                                 BatchRenameCore::RandomNumberSource& random);

    // The machine facts of this launch: the gathered facts plus "environment", "bundleIdentifier" and
    // "distributionMode" from the configuration, and "host_name" copied from "machine_name" when it
    // is missing. Reads the machine: call it away from the main executor.
    static UtilityHardwareInfo::Facts systemInfo(const UtilityConfiguration& configuration,
                                                 const UtilityHardwareInfoSources& sources);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility

#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/BriscoUpdateSession.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

class BriscoUpdateAdapter;
class LocalAppcastWriting;
class RemotePackageDownloading;
class UtilityDirectUpdateEventRelay;

// How the direct edition reaches the outside; every member may be left empty.
struct UtilityDirectDistributionEnvironment {
    // The feed's publication date; null: the system clock.
    const LQBatchRename::Clock* clock = nullptr;
    // Runs the package download; empty: a detached thread per download.
    BriscoUpdateSession::BackgroundRunner backgroundRunner;
    // Empty: the update engine over libcurl (its staging folder "engine" inside the update cache)
    // installing with VersionedUpdateInstaller into defaultInstallRoot and relaunching through
    // ProcessUpdateApplicationLauncher; without an install root the engine refuses to start, so
    // every run fails with the engine's error.
    BriscoUpdaterFactory updaterFactory;
    // Asks the application to quit once the new version runs (the default engine's).
    std::function<void()> terminateApplication;
    // Passed to the installed version's launcher (the default engine's).
    std::vector<std::string> relaunchArguments;
    // The program an update's restart runs, the launcher that checks the new version's start (the
    // default engine's); absent: the installed version's launcher.
    std::optional<std::filesystem::path> restartProgram;
    // Empty: the loopback update server.
    BriscoUpdateSession::ServerFactory serverFactory;
    // Looks up XDG_DATA_HOME, XDG_CACHE_HOME and HOME for the default paths; empty: the process's
    // environment.
    UtilityStoragePathProvider::Environment environmentLookup;
    // The update service's own environment (its background runner, transport, debug log).
    UtilityUpdateService::Environment serviceEnvironment;
};

// Builds the shell's update service for the application's edition and, for the direct edition,
// the two hooks through which the service installs an update (the direct run of a
// BriscoUpdateSession) and cancels an installation.
struct UtilityDirectDistribution {
    using Environment = UtilityDirectDistributionEnvironment;

    // The direct edition with direct settings: the storage configuration (its error thrown), the
    // given paths or the system's defaults, the update cache folder (its error thrown), one relay
    // and one session; a service whose hand-off is the session's direct run into that folder with
    // `remotePackageDownloader` (null: RemotePackageDownloader over libcurl) and whose cancel hook
    // is the session's. The two fetch hooks are passed on unchanged (empty: the service's defaults).
    // Any other configuration: a service without hooks; nothing else is used and nothing thrown.
    // `appcastWriter` is required for the direct edition (null: std::invalid_argument).
    static std::unique_ptr<UtilityUpdateService> makeUpdateService(
        const UtilityConfiguration& configuration, LQBatchRename::MainExecutor& mainExecutor,
        const std::optional<UtilityStoragePathProvider>& storagePaths,
        UtilityUpdateService::ClientUpdateSetFetch fetchClientUpdateSet,
        UtilityUpdateService::ContentLengthFetch contentLengthFetcher, std::shared_ptr<LocalAppcastWriting> appcastWriter,
        std::shared_ptr<RemotePackageDownloading> remotePackageDownloader, Environment environment = {});

    // An adapter made from the configuration's public key; throws the key errors.
    static std::unique_ptr<BriscoUpdateAdapter> makeBriscoUpdateAdapter(
        const BriscoDirectConfiguration& configuration, std::shared_ptr<LocalAppcastWriting> appcastWriter,
        std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay, LQBatchRename::MainExecutor& mainExecutor,
        BriscoUpdaterFactory updaterFactory);

    // The adapter's public-key check, result and errors unchanged.
    static std::string validateBriscoPublicEDKey(const std::optional<std::string>& key);

    // The update engine of the application: libcurl downloads, staging in `stagingDirectory`, the
    // installer over `installRoot` (none: no installer, so the engine refuses to start), which asks
    // the unpacked program its version and restarts through `restartProgram`; only versions newer
    // than `runningVersion` are installed.
    static BriscoUpdaterFactory defaultUpdaterFactory(LQBatchRename::MainExecutor& mainExecutor,
                                                      const std::filesystem::path& stagingDirectory,
                                                      const std::optional<std::filesystem::path>& installRoot,
                                                      std::vector<std::string> relaunchArguments,
                                                      std::function<void()> terminateApplication,
                                                      std::string runningVersion,
                                                      std::optional<std::filesystem::path> restartProgram = std::nullopt);
};

} // namespace Utility

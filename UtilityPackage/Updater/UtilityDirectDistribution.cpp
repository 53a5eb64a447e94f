/*
 * Assembles the update service for the edition that updates itself directly, and the parts that
 * service works with. A configuration without direct distribution, or without a valid public key,
 * gets a service with empty hooks. Otherwise an updater factory, a downloader and an event relay
 * go into one session, and the service reaches that session through its hooks for starting and
 * cancelling an update. The default factory builds an engine that downloads into a staging folder
 * and, where an install root is known, has an installer for versioned folders.
 */
#include "UtilityPackage/Updater/UtilityDirectDistribution.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "UtilityPackage/Updater/LocalAppcastWriting.h"
#include "UtilityPackage/Updater/ProcessProgramVersionProbe.h"
#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"

#include <cstdlib>
#include <stdexcept>

namespace Utility {
namespace {

namespace fs = std::filesystem;

// How long the unpacked program may take to say its version (it loads its libraries and prints).
constexpr std::chrono::seconds kProgramVersionBound{30};

} // namespace

// The members of environment are moved out piece by piece, and each return path moves
// serviceEnvironment just once, as its last step. The main executor is passed on by reference and
// pointer, so it must outlive the service and the session.
std::unique_ptr<UtilityUpdateService> UtilityDirectDistribution::makeUpdateService(
    const UtilityConfiguration& configuration, LQBatchRename::MainExecutor& mainExecutor,
    const std::optional<UtilityStoragePathProvider>& storagePaths,
    UtilityUpdateService::ClientUpdateSetFetch fetchClientUpdateSet,
    UtilityUpdateService::ContentLengthFetch contentLengthFetcher, std::shared_ptr<LocalAppcastWriting> appcastWriter,
    std::shared_ptr<RemotePackageDownloading> remotePackageDownloader, Environment environment) {
    const DistributionConfiguration& distribution = configuration.distribution;
    // Both conditions count: the direct mode without its settings also gets the plain service.
    // Past this point distribution.direct holds a value, which the key check and the session rely
    // on.
    if (distribution.mode != DistributionMode::directDistribution || !distribution.direct) {
        return std::make_unique<UtilityUpdateService>(configuration, mainExecutor, UtilityUpdateService::Hooks{},
                                                      std::move(environment.serviceEnvironment));
    }
    // Checked before the key, so a missing writer throws even when the key is invalid too. In the
    // other modes a null writer is accepted.
    if (!appcastWriter) throw std::invalid_argument("the direct edition needs an appcast writer");
    try {
        (void)BriscoUpdateAdapter::validatedPublicEDKey(distribution.direct->publicEDKey);
    } catch (const std::exception& error) {
        // Nothing downloaded could be verified: no direct update is offered at all.
        UtilityConfiguration withoutDirectUpdates = configuration;
        // The settings are removed from a copy, because the caller's configuration is const. The
        // service built from the copy therefore sees no direct settings at all.
        withoutDirectUpdates.distribution.direct.reset();
        const std::string reason = std::string("direct updates off, no valid update key: ") + error.what();
        if (environment.serviceEnvironment.debugLog) environment.serviceEnvironment.debugLog("UtilityUpdate", reason);
        else UtilityDebugLogger::package("UtilityUpdate", reason);
        // A build made without a key: said once at notice level, not as a failure at every start.
        UtilityUpdateLog::notice("UtilityDirectDistribution", reason);
        return std::make_unique<UtilityUpdateService>(withoutDirectUpdates, mainExecutor, UtilityUpdateService::Hooks{},
                                                      std::move(environment.serviceEnvironment));
    }

    const UtilityStorageConfiguration storage(configuration.storage, DistributionMode::directDistribution);
    // The same lookup finds the storage paths and, further down, both uses of the install root, so
    // a replaced environment redirects all of them together.
    const UtilityStoragePathProvider::Environment lookup =
        environment.environmentLookup ? environment.environmentLookup : UtilityStoragePathProvider::Environment(LQBatchRename::Infrastructure::processEnvironment);
    const UtilityStoragePathProvider paths =
        storagePaths ? *storagePaths : UtilityStoragePathProvider::systemDefault(configuration.storage, lookup);
    const std::string cacheDirectoryURL = storage.updateCacheDirectoryURL(paths);

    BriscoUpdaterFactory updaterFactory = std::move(environment.updaterFactory);
    // With a factory supplied by the caller, the relaunch arguments, the terminate callback, the
    // restart program and the running version are not used here; they matter to the default
    // factory alone.
    if (!updaterFactory) {
        const std::optional<std::string> cachePath = StorageFileURL::path(cacheDirectoryURL);
        updaterFactory = defaultUpdaterFactory(mainExecutor, fs::path(cachePath.value_or("")) / "engine",
                                               VersionedUpdateInstaller::defaultInstallRoot(lookup),
                                               std::move(environment.relaunchArguments),
                                               std::move(environment.terminateApplication),
                                               configuration.appIdentity.marketingVersion,
                                               std::move(environment.restartProgram));
    }
    if (!remotePackageDownloader)
        remotePackageDownloader = std::make_shared<RemotePackageDownloader>(std::make_shared<CurlBriscoUpdateDownloader>());

    // One relay is shared by the session and the service's hooks; two separate relays would leave
    // them unconnected.
    auto relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    BriscoUpdateSession::Environment sessionEnvironment;
    sessionEnvironment.mainExecutor = &mainExecutor;
    sessionEnvironment.clock = environment.clock;
    sessionEnvironment.backgroundRunner = std::move(environment.backgroundRunner);
    sessionEnvironment.updaterFactory = std::move(updaterFactory);
    sessionEnvironment.serverFactory = std::move(environment.serverFactory);
    auto session = std::make_shared<BriscoUpdateSession>(*distribution.direct, std::move(appcastWriter), relay,
                                                         std::move(sessionEnvironment));

    UtilityUpdateService::Hooks hooks;
    hooks.fetchClientUpdateSet = std::move(fetchClientUpdateSet);
    hooks.contentLengthFetcher = std::move(contentLengthFetcher);
    // The lambda holds the session by shared pointer, which keeps it alive as long as the hook
    // exists. The downloader is copied into each run, so the hook can be called again.
    hooks.appcastHandoff = [session, cacheDirectoryURL, downloader = std::move(remotePackageDownloader)](
                               const UtilityDirectUpdateState& state, std::function<void(std::exception_ptr)> completion) {
        session->runDirectUpdate(state, cacheDirectoryURL, downloader, std::move(completion));
    };
    hooks.directUpdateEventRelay = relay;
    hooks.cancelDirectUpdate = [session] { return session->cancelDirectUpdate(); };
    // Without an install root this hook stays unset, just as the default factory then sets no
    // installer.
    if (const std::optional<fs::path> installRoot = VersionedUpdateInstaller::defaultInstallRoot(lookup)) {
        // The root is captured by value because the optional ends with this block. A new installer
        // is built for each question, so the answer does not come from an object kept since
        // startup.
        hooks.versionFailedBefore = [root = *installRoot](const std::string& version) {
            static ProcessUpdateApplicationLauncher unused;
            return VersionedUpdateInstaller({.installRoot = root, .limits = {}}, unused).hasFailedToStart(version);
        };
    }
    return std::make_unique<UtilityUpdateService>(configuration, mainExecutor, std::move(hooks),
                                                  std::move(environment.serviceEnvironment));
}

std::unique_ptr<BriscoUpdateAdapter> UtilityDirectDistribution::makeBriscoUpdateAdapter(
    const BriscoDirectConfiguration& configuration, std::shared_ptr<LocalAppcastWriting> appcastWriter,
    std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay, LQBatchRename::MainExecutor& mainExecutor,
    BriscoUpdaterFactory updaterFactory) {
    return std::make_unique<BriscoUpdateAdapter>(configuration, std::move(appcastWriter), std::move(eventRelay),
                                                 mainExecutor, std::move(updaterFactory));
}

// This is the same check makeUpdateService applies, so a key refused here also turns direct
// updates off there.
std::string UtilityDirectDistribution::validateBriscoPublicEDKey(const std::optional<std::string>& key) {
    return BriscoUpdateAdapter::validatedPublicEDKey(key);
}

// Fills an engine environment and hands it to the engine's factory. An empty installRoot leaves
// the installer null, while the downloader and the staging folder are set in either case.
BriscoUpdaterFactory UtilityDirectDistribution::defaultUpdaterFactory(
    LQBatchRename::MainExecutor& mainExecutor, const fs::path& stagingDirectory,
    const std::optional<fs::path>& installRoot, std::vector<std::string> relaunchArguments,
    std::function<void()> terminateApplication, std::string runningVersion,
    std::optional<fs::path> restartProgram) {
    // Stateless, so one serves every installer of the process.
    static ProcessUpdateApplicationLauncher launcher;
    BriscoUpdateEngine::Environment engine;
    engine.mainExecutor = &mainExecutor;
    engine.downloader = std::make_shared<CurlBriscoUpdateDownloader>();
    if (installRoot) {
        VersionedUpdateInstaller::Options options;
        options.installRoot = *installRoot;
        // The installer gets the version check as a callback, so it needs to know neither the
        // argument nor the time bound of 30 seconds.
        options.programVersion = [](const fs::path& program) {
            return probeProgramVersion(program, std::string(programVersionArgument), kProgramVersionBound);
        };
        options.restartProgram = std::move(restartProgram);
        // The options are moved from here, so they must be complete before this line. The launcher
        // is static and therefore still exists after this function has returned its factory.
        engine.installer = std::make_shared<VersionedUpdateInstaller>(std::move(options), launcher);
    }
    engine.stagingDirectory = stagingDirectory;
    engine.relaunchArguments = std::move(relaunchArguments);
    engine.terminateApplication = std::move(terminateApplication);
    engine.runningVersion = std::move(runningVersion);
    return BriscoUpdateEngine::factory(std::move(engine));
}

} // namespace Utility

/*
 * Builds the update service, then the shell coordinator over the lent desktop services, and passes
 * the coordinator on to the composition and the delegate through the host's functions. Each stage
 * takes what the one before it made, so the order in the constructor is fixed. A failure in the
 * update service or the coordinator goes through one local handler, which calls the host's stop
 * and then throws. The last step queues the removal of superseded version folders on the services'
 * background runner. shutdown() later ends that runner before the composition and the coordinator
 * are released.
 */
#include "App/Composition/Program/LQBatchRenameDMGApp.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "App/Composition/Program/InstalledVersionStart.h"
#include "App/Composition/Program/LQBatchRenameDesktopServices.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "UtilityPackage/Updater/UtilityDirectDistribution.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/UtilityViews/QtSupport/JoinedBackgroundRunner.h"
#include "UtilityPackage/UtilityViews/Windows/QtApplicationActivation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

// The logger is made on first use. C++ makes that initialization thread-safe, which matters
// because the clean-up job logs from a background thread.
const BatchRenameCore::Logger& entryLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem), "entry");
    return logger;
}

// std::exit does not unwind the stack, so the destructors of main()'s local objects do not run on
// this path.
void stopWithMessage(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// Rethrows the error to recover its type. The pointer must not be null; both callers pass
// std::current_exception() from inside a catch block. The configuration error is tried first, so
// that its recovery sentence is not lost to the general handler.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Utility::UtilityConfigurationValidationError& e) {
        // The description and the sentence that says what to provide instead.
        return e.errorDescription() + " " + e.recoverySuggestion;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// m_host is declared before m_configuration, so makeConfiguration can be called from the member
// here. It runs before the stop handler exists: what it throws reaches the caller unchanged.
LQBatchRenameDMGApp::LQBatchRenameDMGApp(LQBatchRenameDMGAppHost host, LQBatchRenameDesktopServices& services)
    : m_host(std::move(host)), m_services(services), m_configuration(m_host.makeConfiguration()) {
    if (!m_host.stop) m_host.stop = stopWithMessage;
    const auto stop = [this](std::exception_ptr error) {
        const std::string message = std::string(coordinatorFailurePrefix) + describe(error);
        m_host.stop(message);
        // A stop that returns must not let the start go on with half of it made.
        throw std::runtime_error(message);
    };
    MainExecutor& mainExecutor = *m_services.mainExecutor;

    // The update service; once the new version runs, the application quits through its usual end.
    std::shared_ptr<Utility::UtilityUpdateService> updateService;
    try {
        // The clock and the main executor are lent without ownership, so the services must outlive
        // the update service. The application is held weakly: a terminate request that comes after
        // it is gone does nothing.
        Utility::UtilityDirectDistribution::Environment distribution;
        distribution.clock = m_services.clock.get();
        distribution.backgroundRunner = m_services.backgroundRunner->runner();
        distribution.terminateApplication = [application = std::weak_ptr(m_services.application)] {
            if (const auto alive = application.lock()) alive->terminate();
        };
        distribution.relaunchArguments = m_host.relaunchArguments;
        // The restart after an update goes through the launcher that checks the new version's start.
        distribution.restartProgram = updateRestartProgram();
        distribution.serviceEnvironment.backgroundRunner = m_services.backgroundRunner->runner();
        updateService = Utility::UtilityDirectDistribution::makeUpdateService(
            m_configuration, mainExecutor, std::nullopt, {}, {},
            std::make_shared<Utility::LocalAppcastWriter>(std::string(appcastFileName), std::string(appcastChannelTitle),
                                                          Infrastructure::LinuxFileSystemCalls::shared()),
            std::make_shared<Utility::RemotePackageDownloader>(std::make_shared<Utility::CurlBriscoUpdateDownloader>()),
            std::move(distribution));
    } catch (...) {
        // stop ends by throwing, so the code below runs only when makeUpdateService has returned.
        stop(std::current_exception());
    }

    // The coordinator, with a copy of the configuration and the host's status-bar entries.
    try {
        // The update service is moved in, so from here on it is reached through the coordinator.
        // What trayMenuItems or coordinatorEnvironment throws is caught here too and reported as a
        // coordinator failure.
        m_coordinator = std::make_shared<Utility::UtilityAppCoordinator>(
            m_configuration, std::move(updateService),
            m_host.trayMenuItems ? m_host.trayMenuItems(m_configuration) : std::vector<Utility::UtilityTrayMenuItem>{},
            m_services.coordinatorEnvironment(m_configuration));
    } catch (...) {
        stop(std::current_exception());
    }

    // From here on errors go straight to the caller without stop. Without makeComposition the
    // delegate is given a null composition.
    if (m_host.makeComposition) m_composition = m_host.makeComposition(m_coordinator);
    // Switches isUsageDataSharingAllowed() from the stored consent to the centre's own answer. The
    // services hold the centre weakly, so this does not extend its life.
    if (m_composition) m_services.diagnostics = m_composition->diagnostics();
    if (m_host.configureDelegate) m_host.configureDelegate(m_configuration, m_coordinator, m_composition);

    // This version runs: the versions an update replaced can go.
    if (const auto installRoot = Utility::VersionedUpdateInstaller::defaultInstallRoot(Infrastructure::processEnvironment)) {
        // The job takes a copy of the root and nothing of this object.
        m_services.backgroundRunner->run([root = *installRoot] {
            std::error_code error;
            // The kernel's link names the running program's file whatever argv[0] or the working
            // directory is.
            const fs::path executable = fs::read_symlink("/proc/self/exe", error);
            if (error) return;
            for (const std::string& removed : removeSupersededVersionsIfCurrent(root, executable)) {
                entryLog().logWith(BatchRenameCore::LogLevel::notice,
                                   [&] { return "superseded version removed version=" + removed; });
            }
        });
    }
}

// If the constructor throws, this destructor does not run, but the members still go in reverse
// order of declaration: composition first, then coordinator.
LQBatchRenameDMGApp::~LQBatchRenameDMGApp() {
    shutdown();
    // The composition reaches the coordinator.
    m_composition.reset();
    m_coordinator.reset();
}

void LQBatchRenameDMGApp::shutdown() {
    if (m_isShutDown) return;
    // Set before the work, so a call made during the shutdown returns at once, as does the
    // destructor's call after an explicit one.
    m_isShutDown = true;
    if (m_coordinator) (void)m_coordinator->cancelActiveDirectUpdate();
    // Comes after the cancel, so that the wait need not last as long as a running download. The
    // runner is the services' own: this ends it for everyone it was lent to.
    m_services.backgroundRunner->shutdown();
}

std::vector<std::string> removeSupersededVersionsIfCurrent(const fs::path& installRoot, const fs::path& executable) {
    std::error_code error;
    // canonical needs an existing target, so an installation root without a "current" link ends
    // here with nothing removed.
    const fs::path current = fs::canonical(installRoot / "current", error);
    if (error) return {};
    const fs::path running = fs::weakly_canonical(executable, error);
    if (error) return {};
    // The running program must lie inside the version folder "current" names.
    const auto [end, rest] = std::mismatch(current.begin(), current.end(), running.begin(), running.end());
    // Whole path components are compared, not characters: with "current" at /r/2.0, /r/2.0/bin/app
    // matches, while /r/2.0.1/bin/app differs at its third component. The second test refuses a
    // path that is the folder itself.
    if (end != current.end() || rest == running.end()) return {};
    static Utility::ProcessUpdateApplicationLauncher launcher;
    Utility::VersionedUpdateInstaller::Options options;
    options.installRoot = installRoot;
    Utility::VersionedUpdateInstaller installer(std::move(options), launcher);
    try {
        // An exception is logged and answered with an empty list, so it does not leave the
        // background job; the caller cannot tell it from having nothing to remove.
        return installer.removeSupersededVersions();
    } catch (const std::exception& e) {
        entryLog().logWith(BatchRenameCore::LogLevel::error,
                           [&] { return std::string("superseded versions not removed error=") + e.what(); });
        return {};
    }
}

} // namespace LQBatchRename

#pragma once

#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {
class UtilityAppCoordinator;
}

namespace LQBatchRename {

class AppRuntimeCompositionV1;
class LQBatchRenameDesktopServices;

// What the entry hands its objects to: the host's own pieces, as functions, so that the entry's
// order can be followed apart from them.
struct LQBatchRenameDMGAppHost {
    // The shell configuration of the direct edition.
    std::function<Utility::UtilityConfiguration()> makeConfiguration;
    // The host's status-bar menu entries for the configuration.
    std::function<std::vector<Utility::UtilityTrayMenuItem>(const Utility::UtilityConfiguration& configuration)> trayMenuItems;
    // The composition root of the direct edition over the coordinator.
    std::function<std::shared_ptr<AppRuntimeCompositionV1>(std::shared_ptr<Utility::UtilityAppCoordinator> coordinator)>
        makeComposition;
    // The application delegate's configure(configuration, coordinator, composition).
    std::function<void(Utility::UtilityConfiguration configuration, std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                       std::shared_ptr<AppRuntimeCompositionV1> composition)>
        configureDelegate;
    // Ends the process when the update service or the coordinator cannot be made: by default the
    // message on standard error and exit status 1. If it returns, the constructor throws
    // std::runtime_error with the message, so nothing half made goes on.
    std::function<void(const std::string& message)> stop;
    // The arguments the installed version is started with after an update.
    std::vector<std::string> relaunchArguments;
};

// The application's start, made once by main() after the application object, the instance channel,
// the desktop services and the delegate, before the event loop. In order it builds the shell
// configuration, the direct edition's update service (the local feed "appcast.xml" of the channel
// "Utility Updates", packages downloaded over libcurl on the background threads), the shell
// coordinator over the desktop services with the host's status-bar entries, the composition root,
// and hands configuration, coordinator and composition to the application delegate. Nothing starts
// here: the delegate starts the shell once launching is done, the composition starts from the main
// content. When the update service or the coordinator cannot be made, `stop` runs with
// coordinatorFailurePrefix followed by the error's description, before any window exists.
//
// There is no global menu bar on this desktop: the shell's application menu becomes shortcuts of
// the home window (QtApplicationMenuPresenter), so nothing of a standard menu has to be taken away.
//
// Once made it removes, on a background thread, the versions an update replaced (when this program
// is the installed current version). Main thread only. shutdown() (and the destructor) cancels a
// running update download and waits for the background work; the destructor lets the composition
// go before the coordinator.
class LQBatchRenameDMGApp {
public:
    static constexpr std::string_view coordinatorFailurePrefix = "LQBatchRename could not create DMG UtilityAppCoordinator: ";
    static constexpr std::string_view appcastFileName = "appcast.xml";
    static constexpr std::string_view appcastChannelTitle = "Utility Updates";

    // `services` outlives the application object.
    LQBatchRenameDMGApp(LQBatchRenameDMGAppHost host, LQBatchRenameDesktopServices& services);
    ~LQBatchRenameDMGApp();
    LQBatchRenameDMGApp(const LQBatchRenameDMGApp&) = delete;
    LQBatchRenameDMGApp& operator=(const LQBatchRenameDMGApp&) = delete;

    const Utility::UtilityConfiguration& configuration() const { return m_configuration; }
    const std::shared_ptr<Utility::UtilityAppCoordinator>& coordinator() const { return m_coordinator; }
    const std::shared_ptr<AppRuntimeCompositionV1>& composition() const { return m_composition; }

    void shutdown();

private:
    LQBatchRenameDMGAppHost m_host;
    LQBatchRenameDesktopServices& m_services;
    Utility::UtilityConfiguration m_configuration;
    std::shared_ptr<Utility::UtilityAppCoordinator> m_coordinator;
    std::shared_ptr<AppRuntimeCompositionV1> m_composition;
    bool m_isShutDown = false;
};

// Once the version that the update installer's "current" link names has started, the versions it
// replaced are removed. Runs only when `executable` (the running program) lies in the folder that
// "current" names under `installRoot`; answers the removed version folders.
std::vector<std::string> removeSupersededVersionsIfCurrent(const std::filesystem::path& installRoot,
                                                           const std::filesystem::path& executable);

} // namespace LQBatchRename

#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

// What a menu item does. The controller's own actions run the stored action table; the window
// actions go to the window that has the focus (the views handle them).
enum class ApplicationMenuAction {
    openAbout,
    checkForUpdates,
    openFeedback,
    openHelpCenter,
    openContact,
    exitApplication,
    performMiniaturize,
    performZoom,
    arrangeInFront,
};

// A key equivalent: the key with the Command modifier (the platform's primary shortcut modifier).
struct ApplicationMenuKeyEquivalent {
    std::string key;

    friend bool operator==(const ApplicationMenuKeyEquivalent&, const ApplicationMenuKeyEquivalent&) = default;
};

struct ApplicationMenuItem {
    std::string title;                                       // empty for a separator
    std::optional<ApplicationMenuAction> action;             // absent for a separator
    std::optional<ApplicationMenuKeyEquivalent> keyEquivalent;
    bool targetsController = false; // false: the item goes to the focused window
    bool isEnabled = true;

    bool isSeparator() const { return !action; }
    static ApplicationMenuItem separator() { return {}; }

    friend bool operator==(const ApplicationMenuItem&, const ApplicationMenuItem&) = default;
};

// A top-level item and its submenu of the same title.
struct ApplicationMenu {
    std::string title;
    bool autoenablesItems = false;
    std::vector<ApplicationMenuItem> items;

    friend bool operator==(const ApplicationMenu&, const ApplicationMenu&) = default;
};

// The application's main menu: the application, window and help menus, in that order; the help
// menu is also the application's help menu.
struct ApplicationMainMenu {
    std::vector<ApplicationMenu> menus;
    std::size_t helpMenuIndex = 0;

    friend bool operator==(const ApplicationMainMenu&, const ApplicationMainMenu&) = default;
};

// Port: the toolkit's application chrome. The views fill it; used on the main thread.
class ApplicationMenuPresenting {
public:
    virtual ~ApplicationMenuPresenting() = default;
    // Drops the application's services provider and services menu.
    virtual void clearServicesMenu() = 0;
    // Makes `menu` the application's main menu, its help menu the help menu; choosing an item
    // that targets the controller calls ApplicationMenuController::perform with its action.
    virtual void setMainMenu(const ApplicationMainMenu& menu) = 0;
};

// Builds the main menu and routes its items to the shell's action table. Main thread only.
class ApplicationMenuController {
public:
    // The delays of the installations scheduleInstallation repeats after the first.
    static constexpr std::chrono::milliseconds repeatedInstallationDelays[] = {
        std::chrono::milliseconds(100), std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // The executor must outlive the controller's scheduled installations.
    ApplicationMenuController(LQBatchRename::MainExecutor& mainExecutor,
                              std::shared_ptr<ApplicationMenuPresenting> presenter, std::shared_ptr<UtilityBrowser> browser);

    // The configuration and actions of the last installation; absent until the first.
    const std::optional<UtilityConfiguration>& configuration() const { return m_configuration; }
    const std::optional<UtilityShellActions>& actions() const { return m_actions; }

    // Stores both, clears the services menu and installs a newly built main menu.
    void install(const UtilityConfiguration& configuration, const UtilityShellActions& actions);
    // Installs now and again 0.1 s, 0.5 s and 1.0 s from now with the same values; a controller
    // that is gone by then installs nothing more.
    void scheduleInstallation(const UtilityConfiguration& configuration, const UtilityShellActions& actions);

    // The main menu for `configuration`: "最大化" only when the main window may be maximised.
    static ApplicationMainMenu makeMainMenu(const UtilityConfiguration& configuration);

    // The item actions. Each does nothing before the first installation; "检查更新" opens the
    // update prompt (it starts no check by itself); the help centre opens the support address.
    void perform(ApplicationMenuAction action);
    void openAbout() { perform(ApplicationMenuAction::openAbout); }
    void checkForUpdates() { perform(ApplicationMenuAction::checkForUpdates); }
    void openFeedback() { perform(ApplicationMenuAction::openFeedback); }
    void openHelpCenter() { perform(ApplicationMenuAction::openHelpCenter); }
    void openContact() { perform(ApplicationMenuAction::openContact); }
    void exitApplication() { perform(ApplicationMenuAction::exitApplication); }

private:
    LQBatchRename::MainExecutor* m_mainExecutor;
    std::shared_ptr<ApplicationMenuPresenting> m_presenter;
    std::shared_ptr<UtilityBrowser> m_browser;
    std::optional<UtilityConfiguration> m_configuration;
    std::optional<UtilityShellActions> m_actions;
    // Scheduled installations hold it weakly: once the controller is gone they do nothing.
    std::shared_ptr<ApplicationMenuController*> m_lifetime;
};

} // namespace Utility

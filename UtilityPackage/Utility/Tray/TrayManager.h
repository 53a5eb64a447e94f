#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityApplicationActivating.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityTrayManaging.h"
#include "UtilityPackage/Utility/Tray/TrayMenu.h"
#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <memory>
#include <optional>
#include <string_view>

namespace Utility {

class UtilityBrowser;

// The status icon and what a click on it does. With the system menu the icon's menu holds
// "打开主窗口", the host's entries and "帮助中心" and "退出", and a primary click opens the home
// window; with a custom panel every click opens or closes the host's panel. The icon follows the
// configured branding (the tray icon, else the logo, else the symbol "app") and is drawn again
// when the status area turns light or dark. It can be shown, hidden and switched between the two
// presentations at run time.
//
// Main executor only. Held in a shared_ptr (make()): the functions it hands to the status item,
// the menu and the panel hold it weakly and do nothing once it is gone.
class TrayManager final : public UtilityTrayManaging, public std::enable_shared_from_this<TrayManager> {
public:
    static constexpr std::string_view statusItemIdentifier = "utility.tray.statusItem";
    static constexpr std::string_view openMainWindowTitle = "打开主窗口";
    static constexpr std::string_view helpCenterTitle = "帮助中心";
    static constexpr std::string_view quitTitle = "退出";
    static constexpr std::string_view quitKeyEquivalent = "q";
    // The browser's source tag of the help centre.
    static constexpr std::string_view helpCenterSource = "tray.helpCenter";
    // The icon's side in points and the symbol drawn when the branding gives no usable image.
    static constexpr double iconPointSize = 18;
    static constexpr std::string_view fallbackSymbolName = "app";

    // What the manager draws and acts through; every member is required.
    struct Services {
        std::shared_ptr<UtilityStatusBar> statusBar;
        std::shared_ptr<UtilityApplicationActivating> application;
        std::shared_ptr<UtilityBrowser> browser;
        LQBatchRename::MainExecutor* mainExecutor = nullptr;
    };

    // Hidden, nothing installed, no shell context. `hooks` are the service graph's: the context of
    // a host entry, opening the home window, starting the exit flow.
    static std::shared_ptr<TrayManager> make(UtilityConfiguration configuration, UtilityTrayPresentation presentation,
                                             UtilityTrayHooks hooks, Services services);
    // The graph's tray maker over `services`; `made`, when given, receives each manager it makes
    // (the coordinator keeps it for run-time changes).
    static UtilityTrayManagerFactory factory(Services services,
                                             std::function<void(const std::shared_ptr<TrayManager>&)> made = {});

    ~TrayManager() override;
    TrayManager(const TrayManager&) = delete;
    TrayManager& operator=(const TrayManager&) = delete;

    // Shows the icon, draws it, follows the status area's appearance and installs the current
    // presentation; nothing when it is shown.
    void setup() override;
    // true: setup(); false: stops following the appearance, tears the presentation down and
    // removes the icon.
    void setVisible(bool visible);
    // Keeps `presentation`; while the icon is shown, installs it at once in place of the old one.
    void updatePresentation(UtilityTrayPresentation presentation);
    // The context a custom panel's content is made with.
    void updateShellContext(const UtilityShellContext& context);

    // The icon is in the status area (setup() ran and setVisible(false) did not follow).
    bool isIconShown() const;
    // The icon is shown and a status-area host shows it. Only then may anything rely on the tray.
    bool isIconVisible() const override;
    // The presentation installed now; absent while nothing is installed.
    std::optional<UtilityTrayPresentationMode> activeMode() const;
    const UtilityTrayPresentation& presentation() const;

    // Public for make_shared only; use make().
    struct Token {
        explicit Token() = default;
    };
    TrayManager(Token, UtilityConfiguration configuration, UtilityTrayPresentation presentation, UtilityTrayHooks hooks,
                Services services);

private:
    void configureStatusButton();
    void installCurrentPresentation();
    void teardownActivePresentation();
    TrayMenu buildContextMenu(const std::vector<UtilityTrayMenuItem>& additionalItems);
    void toggleCustomPanel();
    void openMainWindow();
    void openSupportCenter();
    void quitApp();

    UtilityConfiguration m_configuration;
    UtilityTrayPresentation m_presentation;
    UtilityTrayHooks m_hooks;
    Services m_services;
    std::unique_ptr<UtilityStatusItem> m_statusItem;
    std::unique_ptr<UtilityStatusPanel> m_customPanel;
    std::optional<UtilityShellContext> m_shellContext;
    // The panel's content was made for the installed presentation; it is made once per installation.
    bool m_customPanelHasContent = false;
    std::optional<UtilityTrayPresentationMode> m_activeMode;
    UtilityObservationToken m_appearanceObservation;
};

} // namespace Utility

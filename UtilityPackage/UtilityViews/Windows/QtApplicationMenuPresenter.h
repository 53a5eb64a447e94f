#pragma once

#include "UtilityPackage/Utility/App/ApplicationMenuController.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace Utility {

// The application menu on a desktop without a global menu bar: no menu bar is shown; each item of
// the menu becomes a window-level QAction of the home window (objectName "utility.menu.<action>",
// the item's title as its text) carrying the item's shortcut, the Command key becoming Ctrl. A
// shortcut that something else in the window or the whole application already holds (Ctrl+Q belongs
// to the quit sources) is left off the item, so one key never means two things. Items that target
// the controller call ApplicationMenuController::perform; the window items minimise, maximise or
// restore the window and raise the application's windows. The same actions make up the window's
// context menu (objectName "utility.menu.context"): a right click that nothing inside the window
// claims opens it, the menus' items in order with a separator between the menus.
//
// Each installation replaces the previous one. Without a home window the menu is kept and put on
// the window by the next installation that finds one (the controller installs again when the home
// window opens). There is no services menu to clear. Main thread only.
class QtApplicationMenuPresenter final : public ApplicationMenuPresenting {
public:
    static constexpr const char* objectNamePrefix = "utility.menu.";
    static constexpr const char* contextMenuObjectName = "utility.menu.context";

    // `homeWindow` answers the window to put the items on, or null while there is none.
    explicit QtApplicationMenuPresenter(std::function<QWidget*()> homeWindow);
    ~QtApplicationMenuPresenter() override;

    // Made after the presenter (the controller takes it in its constructor); held weakly.
    void setController(std::weak_ptr<ApplicationMenuController> controller);

    void clearServicesMenu() override;
    void setMainMenu(const ApplicationMainMenu& menu) override;

    // The actions of the last installation on a window.
    QList<QAction*> installedActions() const;

private:
    void install(QWidget* window, const ApplicationMainMenu& menu);
    void installContextMenu(QWidget* window, const ApplicationMainMenu& menu);
    void removeInstalled();
    void trigger(QWidget* window, ApplicationMenuAction action);

    std::function<QWidget*()> m_homeWindow;
    std::weak_ptr<ApplicationMenuController> m_controller;
    std::optional<ApplicationMainMenu> m_menu;
    QList<QPointer<QAction>> m_installed;
    QPointer<QMenu> m_contextMenu;
};

// "utility.menu." followed by the action's name, e.g. "utility.menu.openAbout".
const char* applicationMenuActionName(ApplicationMenuAction action);

} // namespace Utility

#pragma once

#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace LQBatchRename::Views {

// A status icon: a QSystemTrayIcon (a StatusNotifierItem where the desktop has a host for them),
// its context menu built from the menu model, and its clicks: a left click (Trigger) is the
// primary click, a right click that opens no menu (Context) the secondary one. The icon's object
// name is the identifier; it appears once it has an image. The appearance is the panel's scheme
// when one is given (its changes are reported); otherwise the application palette's: dark when the
// window colour is dark, a palette or theme change reported.
class QtStatusItem final : public Utility::UtilityStatusItem {
public:
    static constexpr const char* menuObjectName = "utility.tray.menu";

    // The icon becomes a child of `parent`, where tests and tools find it.
    explicit QtStatusItem(QObject* parent, QtPanelScheme* panelScheme = nullptr);
    ~QtStatusItem() override;

    bool hasButton() const override;
    void setIdentifier(const std::string& identifier) override;
    Utility::UtilityStatusBarAppearance appearance() const override;
    bool setImage(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                  double pointSize) override;
    Utility::UtilityObservationToken observeAppearance(std::function<void()> onChange) override;
    void setMenu(std::optional<Utility::TrayMenu> menu) override;
    void setClickHandler(std::function<void(Utility::UtilityStatusItemClick)> handler) override;
    std::unique_ptr<Utility::UtilityStatusPanel> makePanel(Utility::UtilitySize contentSize) override;

    QSystemTrayIcon* trayIcon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }

private:
    class AppearanceWatch;

    void click(Utility::UtilityStatusItemClick which);

    QPointer<QSystemTrayIcon> m_icon;
    QPointer<QtPanelScheme> m_panelScheme;
    QPointer<QMenu> m_menu;
    std::function<void(Utility::UtilityStatusItemClick)> m_clickHandler;
    Utility::UtilityObserverList<int> m_appearanceObservers;
    std::unique_ptr<AppearanceWatch> m_appearanceWatch;
};

} // namespace LQBatchRename::Views

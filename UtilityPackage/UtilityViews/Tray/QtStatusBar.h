#pragma once

#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"

#include <QObject>
#include <QPointer>

namespace LQBatchRename::Views {

// The desktop's status area through QSystemTrayIcon. It is available only while
// QSystemTrayIcon::isSystemTrayAvailable() holds (a StatusNotifierItem host on the session bus, or
// an XEmbed tray); without one the icons are made but nobody sees them, and the tray manager
// reports them as not visible. The icons are children of root(), found by their object name.
// Given the panel's scheme, the icons made afterwards draw for it; without one, for the
// application's palette.
class QtStatusBar final : public Utility::UtilityStatusBar {
public:
    QtStatusBar();

    void setPanelScheme(QtPanelScheme* scheme) { m_panelScheme = scheme; }

    std::unique_ptr<Utility::UtilityStatusItem> makeStatusItem() override;
    bool isAvailable() const override;

    QObject* root() { return &m_root; }

private:
    QObject m_root;
    QPointer<QtPanelScheme> m_panelScheme;
};

} // namespace LQBatchRename::Views

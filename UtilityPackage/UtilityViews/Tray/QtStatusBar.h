#pragma once

#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <QObject>

namespace LQBatchRename::Views {

// The desktop's status area through QSystemTrayIcon. It is available only while
// QSystemTrayIcon::isSystemTrayAvailable() holds (a StatusNotifierItem host on the session bus, or
// an XEmbed tray); without one the icons are made but nobody sees them, and the tray manager
// reports them as not visible. The icons are children of root(), found by their object name.
class QtStatusBar final : public Utility::UtilityStatusBar {
public:
    QtStatusBar();

    std::unique_ptr<Utility::UtilityStatusItem> makeStatusItem() override;
    bool isAvailable() const override;

    QObject* root() { return &m_root; }

private:
    QObject m_root;
};

} // namespace LQBatchRename::Views

/*
 * Makes status icons under one root object, handing each the panel scheme set at that moment; a
 * scheme set later does not reach icons already made.
 */
#include "UtilityPackage/UtilityViews/Tray/QtStatusBar.h"

#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusItem.h"

#include <QSystemTrayIcon>

namespace LQBatchRename::Views {

QtStatusBar::QtStatusBar() { m_root.setObjectName(QStringLiteral("utility.tray.statusBar")); }

std::unique_ptr<Utility::UtilityStatusItem> QtStatusBar::makeStatusItem() {
    return std::make_unique<QtStatusItem>(&m_root, m_panelScheme);
}

bool QtStatusBar::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

} // namespace LQBatchRename::Views

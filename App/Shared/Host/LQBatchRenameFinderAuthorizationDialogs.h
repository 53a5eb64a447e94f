#pragma once

#include "App/Shared/Host/LQBatchRenameFinderIntake.h"

#include <QPointer>

#include <functional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace LQBatchRename {

// The file-manager intake's authorization panel: a non-native QFileDialog, window-modal on the main
// window and opened with open(). The non-native dialog is the one in which files and folders can
// be selected together: its confirm button accepts the selected folders as they are instead of
// opening them (a double click still opens a folder).
class QtFinderAuthorizationPanel final : public FinderAuthorizationPanelPresenting {
public:
    // `mainWindow` answers the window to open the panel on (null: there is none yet).
    explicit QtFinderAuthorizationPanel(std::function<QWidget*()> mainWindow) : m_mainWindow(std::move(mainWindow)) {}
    bool present(const FinderAuthorizationPanelRequest& request, Completion completion) override;
    // The panel on screen, if any.
    QFileDialog* openPanel() const;

private:
    std::function<QWidget*()> m_mainWindow;
    QPointer<QFileDialog> m_panel;
};

// The permission alert: a warning QMessageBox, window-modal on the main window (application-modal
// without one), opened with open(); its one button closes it.
class QtFinderPermissionAlert final : public FinderPermissionAlertPresenting {
public:
    explicit QtFinderPermissionAlert(std::function<QWidget*()> mainWindow) : m_mainWindow(std::move(mainWindow)) {}
    void present(const FinderPermissionAlert& alert) override;
    // The alert on screen, if any.
    QMessageBox* openAlert() const;

private:
    std::function<QWidget*()> m_mainWindow;
    QPointer<QMessageBox> m_alert;
};

} // namespace LQBatchRename

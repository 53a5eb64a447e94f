/*
 * Runs the file and folder choosers on one shared QFileDialog setup. Both entry points build the
 * dialog through makePanel, connect its finished signal to the caller's callbacks and then open it
 * without blocking. m_panel holds the current dialog and turns away further requests until that
 * dialog is deleted or closePanel clears it.
 */
#include "App/Views/Workspace/WorkspaceItemPanels.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace LQBatchRename {

QFileDialog* QtWorkspaceItemChooser::makePanel(QWidget* window, const WorkspaceItemChoice& choice) {
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("workspace-item-panel"));
    // Closing deletes the dialog later through the event loop; m_panel, a QPointer, then becomes
    // null by itself and the next request can open.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    // The view lookup below and the grid layout used in chooseFolderToGrant need the dialog's own
    // widgets, which a native dialog doesn't offer.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // ReadOnly turns off renaming and deleting in the dialog as well as creating folders.
    panel->setOption(QFileDialog::ReadOnly, !choice.canCreateDirectories);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
    panel->setWindowTitle(choice.directories && !choice.files ? QStringLiteral("选择文件夹")
                              : choice.directories            ? QStringLiteral("选择文件或文件夹")
                                                              : QStringLiteral("选择文件"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    if (choice.directories && !choice.files) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
    } else {
        panel->setFileMode(choice.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // This has to follow setFileMode, which sets the views' selection mode itself and would undo
    // the change.
    if (choice.multipleSelection) {
        // The non-native dialog chooses several folders only through its views' extended selection.
        for (auto* view : panel->findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    m_panel = panel;
    return panel;
}

// A request made while a panel is still held is dropped and its completion never runs.
void QtWorkspaceItemChooser::choose(QWidget* window, const WorkspaceItemChoice& choice, Completion completion) {
    if (m_panel) return; // one panel at a time
    auto* panel = makePanel(window, choice);
    // With the panel as context, the connection and the captured callback live no longer than the
    // dialog, so the raw pointer stays valid inside the lambda.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion = std::move(completion)](int result) {
        if (result != QDialog::Accepted) return;
        std::vector<std::string> paths;
        for (const QString& file : panel->selectedFiles()) {
            if (!file.isEmpty()) paths.push_back(file.toStdString());
        }
        if (!paths.empty() && completion) completion(std::move(paths));
    });
    panel->open();
}

void QtWorkspaceItemChooser::chooseFolderToGrant(QWidget* window, const WorkspaceFolderGrantChoice& choice,
                                                 std::function<void(std::string)> chosen,
                                                 std::function<void()> cancelled) {
    if (m_panel) return; // one panel at a time
    auto* panel = makePanel(window, WorkspaceItemChoice{false, true, false, false, choice.prompt});
    if (!choice.directoryPath.empty()) panel->setDirectory(QString::fromStdString(choice.directoryPath));
    if (!choice.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(choice.message), panel);
        message->setObjectName(QStringLiteral("workspace-item-panel-message"));
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
            // rowCount() is the first row past the existing ones: with rows 0 to 3 the message
            // goes into row 4, across every column.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    QObject::connect(panel, &QFileDialog::finished, panel,
                     [panel, chosen = std::move(chosen), cancelled = std::move(cancelled)](int result) {
        // A rejected dialog yields an empty list, so cancelling and accepting without a usable
        // path both end in cancelled. At most one of the two callbacks runs.
        const QStringList files = result == QDialog::Accepted ? panel->selectedFiles() : QStringList();
        if (!files.isEmpty() && !files.front().isEmpty()) {
            if (chosen) chosen(files.front().toStdString());
        } else if (cancelled) {
            cancelled();
        }
    });
    panel->open();
}

void QtWorkspaceItemChooser::closePanel() {
    auto* panel = openPanel();
    m_panel = nullptr; // a new panel may open at once; this one is deleted on the next turn
    if (!panel) return;
    // Closing a visible dialog rejects it and emits finished. Cutting the connections first keeps
    // completion, chosen and cancelled from running.
    QObject::disconnect(panel, &QFileDialog::finished, nullptr, nullptr);
    panel->close();
}

// Null when no panel is held, since qobject_cast passes a null pointer through.
QFileDialog* QtWorkspaceItemChooser::openPanel() const { return qobject_cast<QFileDialog*>(m_panel.data()); }

} // namespace LQBatchRename

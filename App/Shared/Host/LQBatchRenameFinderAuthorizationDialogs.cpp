/*
 * Shows the two dialogs the file-manager intake puts before the user: a panel for choosing files
 * or folders, and a warning with one button. Both are started with open(), so present() returns
 * while the dialog is still up; the panel's answer comes later through the completion, the alert
 * reports nothing back. The dialogs delete themselves on close and are remembered in QPointers, so
 * openPanel() and openAlert() turn null by themselves. The main window is asked for anew at each
 * present(): the panel refuses without one, the alert opens regardless.
 */
#include "App/Shared/Host/LQBatchRenameFinderAuthorizationDialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace LQBatchRename {

namespace {

// Accepts the selected items, folders included, when every one exists (and is a folder where
// only folders may be chosen); keeps them for the completion.
class FinderAuthorizationFileDialog final : public QFileDialog {
public:
    FinderAuthorizationFileDialog(QWidget* parent, bool canChooseFiles)
        : QFileDialog(parent), m_canChooseFiles(canChooseFiles) {}

    const QStringList& acceptedFiles() const { return m_acceptedFiles; }

    // Ends in QDialog::accept() rather than QFileDialog's version, so a selected folder is taken
    // as the answer instead of being entered. A failed check returns without closing, which leaves
    // the panel open for another choice.
    void accept() override {
        QStringList files;
        for (const QString& file : selectedFiles()) {
            if (!file.isEmpty()) files.append(file);
        }
        if (files.isEmpty()) return;
        // One bad entry holds back the whole selection: two existing files and one mistyped name
        // accept nothing.
        for (const QString& file : files) {
            const QFileInfo info(file);
            if (!info.exists() || (!m_canChooseFiles && !info.isDir())) return;
        }
        // Must be stored before QDialog::accept(), which emits finished(); the handler connected
        // in present() reads the list at that moment.
        m_acceptedFiles = files;
        QDialog::accept();
    }

private:
    bool m_canChooseFiles;
    QStringList m_acceptedFiles;
};

} // namespace

bool QtFinderAuthorizationPanel::present(const FinderAuthorizationPanelRequest& request, Completion completion) {
    QWidget* window = m_mainWindow ? m_mainWindow() : nullptr;
    // False tells the intake that no panel opened and that the completion will not be called.
    if (window == nullptr) return false;

    auto* panel = new FinderAuthorizationFileDialog(window, request.canChooseFiles);
    panel->setObjectName(QStringLiteral("lqbatchrename-finder-authorization-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    // The item views and the grid layout used further down exist only in Qt's own dialog, so this
    // option has to come before them.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    panel->setWindowTitle(QStringLiteral("授权访问"));
    if (!request.canChooseFiles) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
    } else {
        panel->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // Directory mode lets only one folder be selected, so the views are switched to extended
    // selection by hand.
    if (request.allowsMultipleSelection) {
        for (auto* view : panel->findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    if (request.startingFolder) panel->setDirectory(QString::fromStdString(*request.startingFolder));
    if (!request.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(request.message), panel);
        message->setObjectName(QStringLiteral("lqbatchrename-finder-authorization-message"));
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // finished() comes for both outcomes: a cancelled panel answers nullopt, an accepted one the
    // list of paths.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion = std::move(completion)](int result) {
        std::optional<std::vector<std::string>> selection;
        if (result == QDialog::Accepted) {
            selection.emplace();
            for (const QString& file : panel->acceptedFiles()) selection->push_back(file.toStdString());
        }
        if (completion) completion(std::move(selection));
    });
    m_panel = panel;
    panel->open();
    return true;
}

QFileDialog* QtFinderAuthorizationPanel::openPanel() const { return m_panel.data(); }

void QtFinderPermissionAlert::present(const FinderPermissionAlert& alert) {
    QWidget* window = m_mainWindow ? m_mainWindow() : nullptr;
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("lqbatchrename-finder-permission-alert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // Its own title: the window says what happened, never only the program's name.
    box->setWindowTitle(QString::fromStdString(alert.message));
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    QPushButton* button = box->addButton(QString::fromStdString(alert.button), QMessageBox::AcceptRole);
    button->setObjectName(QStringLiteral("lqbatchrename-finder-permission-alert-ok"));
    box->setDefaultButton(button);
    box->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    m_alert = box;
    box->open();
}

QMessageBox* QtFinderPermissionAlert::openAlert() const { return m_alert.data(); }

} // namespace LQBatchRename

#include "App/Views/Workspace/WorkspaceItemPanels.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include <sys/stat.h>

namespace LQBatchRename {

void QtWorkspaceItemChooser::choose(QWidget* window, const WorkspaceItemChoice& choice, Completion completion) {
    if (m_panel) return; // one panel at a time
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("workspace-item-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ReadOnly, !choice.canCreateDirectories);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    if (choice.directories && !choice.files) {
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly);
    } else {
        panel->setFileMode(choice.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (choice.multipleSelection) {
        // The non-native dialog chooses several folders only through its views' extended selection.
        for (auto* view : panel->findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion = std::move(completion)](int result) {
        if (result != QDialog::Accepted) return;
        std::vector<std::string> paths;
        for (const QString& file : panel->selectedFiles()) {
            if (!file.isEmpty()) paths.push_back(file.toStdString());
        }
        if (!paths.empty() && completion) completion(std::move(paths));
    });
    m_panel = panel;
    panel->open();
}

QFileDialog* QtWorkspaceItemChooser::openPanel() const { return qobject_cast<QFileDialog*>(m_panel.data()); }

bool DesktopWorkspaceFolderOpener::isDirectory(const std::string& path) const {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

void DesktopWorkspaceFolderOpener::openFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool openWorkspaceFolderIfPresent(WorkspaceFolderOpening& opener, const std::string& path) {
    if (path.empty() || !opener.isDirectory(path)) return false;
    opener.openFolder(path);
    return true;
}

} // namespace LQBatchRename

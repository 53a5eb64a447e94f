#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

namespace LQBatchRename {

void QtRuleEditorFolderChooser::chooseFolder(QWidget* window, const std::string& prompt,
                                             std::function<void(std::optional<std::string>)> answer) {
    if (m_panel) {
        answer(std::nullopt);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_panel = panel;
    // finished() follows every way the panel ends (accept, cancel, closing its window): the answer
    // runs exactly once.
    auto shared = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, shared](int result) {
        if (!*shared) return;
        auto reply = std::move(*shared);
        *shared = nullptr;
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            reply(QDir::cleanPath(QFileInfo(chosen.front()).absoluteFilePath()).toStdString());
        } else {
            reply(std::nullopt);
        }
    });
    panel->open();
}

void QtRuleEditorFolderChooser::closePanel() {
    if (auto* panel = openPanel()) panel->reject();
}

QFileDialog* QtRuleEditorFolderChooser::openPanel() const { return qobject_cast<QFileDialog*>(m_panel.data()); }

} // namespace LQBatchRename

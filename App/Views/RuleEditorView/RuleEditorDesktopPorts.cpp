/*
 * Asks for an output folder in a dialog that does not block the caller, and applies the answer
 * when it arrives. chooseRuleEditorOutputFolder remembers the selected feature and checks it again
 * in the callback; QtRuleEditorFolderChooser sets up the dialog; RuleEditorChooserPanel tracks it
 * and turns its end into a single answer.
 */
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace LQBatchRename {

void chooseRuleEditorOutputFolder(RuleEditorFolderChoosing& chooser, QWidget* window,
                                  WorkspaceRuleEditing& viewModel,
                                  std::function<void(WorkspaceRuleEditing&, const std::string&)> apply) {
    const WorkspaceFeature feature = viewModel.selectedFeature();
    // The callback keeps this bare pointer until the panel ends, so the view model must live at
    // least that long.
    WorkspaceRuleEditing* model = &viewModel;
    chooser.chooseFolder(window, "选择", [model, feature, apply = std::move(apply)](std::optional<std::string> folder) {
        if (!folder || folder->empty() || !apply) return;
        if (model->selectedFeature() != feature || model->isBusy()) return;
        apply(*model, *folder);
    });
}

// Null in three cases: nothing was opened yet, the finished handler cleared the pointer, or Qt
// deleted the dialog.
QFileDialog* RuleEditorChooserPanel::panel() const { return qobject_cast<QFileDialog*>(m_panel->data()); }

void RuleEditorChooserPanel::open(QFileDialog* panel,
                                  std::function<std::optional<std::string>(QFileDialog&)> readAccepted,
                                  std::function<void(std::optional<std::string>)> answer) {
    *m_panel = panel;
    // finished() follows every way the panel ends (accept, cancel, closing its window) and again on
    // every later done() of a panel not yet deleted: only the first one counts.
    auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
    // The panel is also the connection's context, so the handler goes when the panel does. It
    // holds the chooser's pointer weakly: once the chooser is gone the lock fails, and the answer
    // still runs.
    QObject::connect(panel, &QFileDialog::finished, panel,
                     [slot = std::weak_ptr<QPointer<QObject>>(m_panel), panel, read = std::move(readAccepted),
                      pending](int result) {
                         // Cleared before the reply runs, so the reply may itself open another
                         // panel. The comparison leaves a newer panel tracked when an older one
                         // finishes again.
                         if (const auto current = slot.lock(); current && current->data() == panel) *current = nullptr;
                         if (!*pending) return;
                         // Emptied before the call, so a finish triggered from inside the reply
                         // returns at the check above.
                         const auto reply = std::exchange(*pending, nullptr);
                         reply(result == QDialog::Accepted && read ? read(*panel) : std::nullopt);
                     });
    panel->open();
}

void RuleEditorChooserPanel::close() {
    // reject() emits finished, and the handler connected in open() does the clearing and
    // answering.
    if (auto* shown = panel()) shown->reject();
}

void QtRuleEditorFolderChooser::chooseFolder(QWidget* window, const std::string& prompt,
                                             std::function<void(std::optional<std::string>)> answer) {
    if (m_panel.panel()) {
        if (answer) answer(std::nullopt);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    panel->setWindowTitle(QStringLiteral("选择文件夹"));
    // Without a window there is nothing for the panel to be modal to, so it blocks the whole
    // application instead.
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_panel.open(
        panel,
        [](QFileDialog& accepted) -> std::optional<std::string> {
            const QStringList chosen = accepted.selectedFiles();
            if (chosen.isEmpty()) return std::nullopt;
            // Makes the path absolute and removes redundant parts: "/a/b/../c/" becomes "/a/c".
            return QDir::cleanPath(QFileInfo(chosen.front()).absoluteFilePath()).toStdString();
        },
        std::move(answer));
}

void QtRuleEditorFolderChooser::closePanel() { m_panel.close(); }

QFileDialog* QtRuleEditorFolderChooser::openPanel() const { return m_panel.panel(); }

} // namespace LQBatchRename

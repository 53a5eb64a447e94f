/*
 * Asks for one folder in a window-modal dialog and hands the result to a callback, at most one
 * visible dialog at a time. chooseExtractionOutputDirectory sits on top: it notes the selected
 * feature before asking and applies the folder if that feature is still selected and the model is
 * not busy.
 */
#include "App/Views/RuleEditorView/RuleEditorDirectoryChooser.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include <QFileDialog>

#include <memory>
#include <utility>

namespace LQBatchRename {

void QtRuleEditorDirectoryChooser::chooseDirectory(QWidget* window,
                                                   std::function<void(std::optional<std::string>)> answer) {
    // openPanel() counts a visible panel alone, so one that is closed but not yet deleted does not
    // turn a new request away.
    if (openPanel()) {
        if (answer) answer(std::nullopt);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setObjectName(QStringLiteral("rule-editor-directory-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::Directory);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    m_panel = panel;
    // A closed panel lingers until its deferred deletion and may be finished again (a reject after
    // the accept): only its first ending answers.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, answered, answer = std::move(answer)](int result) {
        // The flag is set before the answer runs, so an answer that ends the panel again cannot
        // cause a second one.
        if (*answered) return;
        *answered = true;
        // Any ending but acceptance gives an empty list, which leads to the nullopt answer below.
        const QStringList folders = result == QDialog::Accepted ? panel->selectedFiles() : QStringList();
        if (!answer) return;
        if (!folders.isEmpty() && !folders.front().isEmpty()) {
            answer(folders.front().toStdString());
        } else {
            answer(std::nullopt);
        }
    });
    panel->open();
}

void QtRuleEditorDirectoryChooser::closePanel() {
    auto* panel = openPanel();
    // Cleared after openPanel() has read it but before reject(), because the answer runs inside
    // that call and may open a new panel, whose pointer a later clearing would lose.
    m_panel = nullptr;
    if (!panel) return;
    // Closing answers nothing through the panel's own finished signal.
    panel->reject();
}

QFileDialog* QtRuleEditorDirectoryChooser::openPanel() const {
    auto* panel = qobject_cast<QFileDialog*>(m_panel.data());
    // m_panel stays set after the dialog closes, until Qt deletes it, so visibility decides
    // whether it counts as open.
    return panel && panel->isVisible() ? panel : nullptr;
}

void chooseExtractionOutputDirectory(RuleEditorDirectoryChoosing& chooser, QWidget* window,
                                     MainWorkspaceViewModel& viewModel,
                                     std::function<void(MainWorkspaceViewModel&, const std::string&)> apply) {
    const WorkspaceFeature feature = viewModel.selectedFeature();
    // Captured as a bare pointer, so the view model has to outlive the open panel.
    MainWorkspaceViewModel* model = &viewModel;
    chooser.chooseDirectory(window, [model, feature, apply = std::move(apply)](std::optional<std::string> folder) {
        // An empty `apply` is caught here, after the user has chosen, and the folder is then
        // dropped.
        if (!folder || folder->empty() || !apply) return;
        if (model->selectedFeature() != feature || model->isBusy()) return;
        apply(*model, *folder);
    });
}

} // namespace LQBatchRename

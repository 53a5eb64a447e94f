#pragma once

// Choosing an output folder: the port the editors ask, its non-native Qt panel, and the step that
// hands a chosen folder to the view model. Main thread only.

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QObject;
class QWidget;

namespace LQBatchRename {

class MainWorkspaceViewModel;

// Port: asks the user for one folder (folders only, one of them, new folders may be made, accept
// caption "选择"). `answer` runs later on the main thread, once: with the folder's absolute path, or
// with nothing when the panel is cancelled, closed or chooses nothing.
class RuleEditorDirectoryChoosing {
public:
    virtual ~RuleEditorDirectoryChoosing() = default;
    virtual void chooseDirectory(QWidget* window, std::function<void(std::optional<std::string>)> answer) = 0;
    // Closes the panel on screen, if any, without an answer.
    virtual void closePanel() {}
};

// The chooser on a non-native QFileDialog (the accept caption shows exactly as given), window-modal
// and shown with open(). While a panel shows, another request is answered with nothing at once.
class QtRuleEditorDirectoryChooser final : public RuleEditorDirectoryChoosing {
public:
    void chooseDirectory(QWidget* window, std::function<void(std::optional<std::string>)> answer) override;
    void closePanel() override;
    // The panel on screen, if any.
    QFileDialog* openPanel() const;

private:
    QPointer<QObject> m_panel;
};

// Asks `chooser` for a folder and passes it to `apply` (the extraction editor passes
// applyAuthorizedOutputDirectory, the creation editor applyCreationOutputDirectory). Nothing is
// applied when the panel answers nothing, or when by then the workbench shows another feature or
// is busy: the folder was chosen for a state that is gone.
void chooseExtractionOutputDirectory(RuleEditorDirectoryChoosing& chooser, QWidget* window,
                                     MainWorkspaceViewModel& viewModel,
                                     std::function<void(MainWorkspaceViewModel&, const std::string&)> apply);

} // namespace LQBatchRename

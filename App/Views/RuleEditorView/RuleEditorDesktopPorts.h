#pragma once

// The editor's port for choosing one folder (file choosing has its own, RuleEditorFileChoosing).

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QObject;
class QWidget;

namespace LQBatchRename {

class WorkspaceRuleEditing;
class RuleEditorFolderChoosing;

// Asks `chooser` for a folder (accept caption "选择") for the state the workbench is in now and
// passes the chosen folder to `apply`. Nothing is applied when the panel answers nothing or an
// empty path, or when by then the workbench shows another feature or is busy: the folder was
// chosen for a state that is gone.
void chooseRuleEditorOutputFolder(RuleEditorFolderChoosing& chooser, QWidget* window,
                                  WorkspaceRuleEditing& viewModel,
                                  std::function<void(WorkspaceRuleEditing&, const std::string&)> apply);

// The one panel a chooser shows at a time, shown with open() and answered exactly once. From the
// moment the panel finishes it no longer counts as showing, even while it lingers until Qt deletes
// it: closing then answers nothing a second time, and a new request opens a new panel.
class RuleEditorChooserPanel {
public:
    // The panel on screen, if any.
    QFileDialog* panel() const;
    // Shows `panel` (which deletes itself once closed) with open(). However it ends, `answer` runs
    // once: with `readAccepted(panel)` when accepted, with nothing otherwise.
    void open(QFileDialog* panel, std::function<std::optional<std::string>(QFileDialog&)> readAccepted,
              std::function<void(std::optional<std::string>)> answer);
    // Rejects the panel on screen, if any: its answer runs with nothing.
    void close();

private:
    // Shared with the panel's finished handler, which may outlive this chooser.
    std::shared_ptr<QPointer<QObject>> m_panel = std::make_shared<QPointer<QObject>>();
};

// Port: asks the user for one folder (new folders may be made in the panel). `answer` runs later on
// the main thread, once: with the folder's absolute path, or with nothing when the panel ends
// without one.
class RuleEditorFolderChoosing {
public:
    virtual ~RuleEditorFolderChoosing() = default;
    virtual void chooseFolder(QWidget* window, const std::string& prompt,
                              std::function<void(std::optional<std::string>)> answer) = 0;
    // Closes the panel on screen, if any, without an answer.
    virtual void closePanel() {}
};

// The folder panel on a non-native QFileDialog (its accept button shows the prompt exactly),
// window-modal and shown with open(). While a panel shows, another request is answered with
// nothing at once.
class QtRuleEditorFolderChooser final : public RuleEditorFolderChoosing {
public:
    void chooseFolder(QWidget* window, const std::string& prompt,
                      std::function<void(std::optional<std::string>)> answer) override;
    void closePanel() override;
    QFileDialog* openPanel() const;

private:
    RuleEditorChooserPanel m_panel;
};

} // namespace LQBatchRename

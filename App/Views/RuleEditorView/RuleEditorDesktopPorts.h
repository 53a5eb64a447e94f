#pragma once

// The editor's port for choosing one folder (file choosing has its own, RuleEditorFileChoosing).

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QObject;
class QWidget;

namespace LQBatchRename {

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
    QPointer<QObject> m_panel;
};

} // namespace LQBatchRename

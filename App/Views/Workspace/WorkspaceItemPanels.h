#pragma once

#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QWidget;
class QFileDialog;

namespace LQBatchRename {

// The panel that asks for one folder: its confirm button's caption, a message shown above its
// lists, and the folder it opens at.
struct WorkspaceFolderGrantChoice {
    std::string prompt;
    std::string message;
    std::string directoryPath;

    friend bool operator==(const WorkspaceFolderGrantChoice&, const WorkspaceFolderGrantChoice&) = default;
};

// Opens a panel to choose items. `completion` runs later on the main thread with the chosen
// absolute local paths, and not at all when the panel is cancelled or chooses nothing.
class WorkspaceItemChooser {
public:
    using Completion = std::function<void(std::vector<std::string>)>;
    virtual ~WorkspaceItemChooser() = default;
    virtual void choose(QWidget* window, const WorkspaceItemChoice& choice, Completion completion) = 0;
    // Opens a panel that chooses exactly one existing folder to grant access to. `chosen` runs with
    // its absolute path, or `cancelled` when the panel ends without one. The default, for choosers
    // without a message or starting folder, cannot tell a cancel and never runs `cancelled`.
    virtual void chooseFolderToGrant(QWidget* window, const WorkspaceFolderGrantChoice& choice,
                                     std::function<void(std::string)> chosen, std::function<void()> cancelled) {
        (void)cancelled;
        choose(window, WorkspaceItemChoice{false, true, false, false, choice.prompt},
               [chosen = std::move(chosen)](std::vector<std::string> paths) {
                   if (!paths.empty() && chosen) chosen(paths.front());
               });
    }
    // Closes the panel on screen, if any, without an answer.
    virtual void closePanel() {}
};

// The chooser on a non-native QFileDialog shown window-modal with open(): it selects several folders
// at once and shows the prompt on its accept button.
class QtWorkspaceItemChooser final : public WorkspaceItemChooser {
public:
    void choose(QWidget* window, const WorkspaceItemChoice& choice, Completion completion) override;
    void chooseFolderToGrant(QWidget* window, const WorkspaceFolderGrantChoice& choice,
                             std::function<void(std::string)> chosen, std::function<void()> cancelled) override;
    void closePanel() override;
    // The panel on screen, if any (for tests and for closing it with its window).
    QFileDialog* openPanel() const;

private:
    QFileDialog* makePanel(QWidget* window, const WorkspaceItemChoice& choice);

    QPointer<QObject> m_panel;
};

} // namespace LQBatchRename

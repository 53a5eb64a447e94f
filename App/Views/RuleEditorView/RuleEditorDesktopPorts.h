#pragma once

// The editor's ports to the desktop besides file choosing: one folder to choose, and an item to
// show in the file manager.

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

// Port: shows an item in the file manager, never opening the item itself. An item that no longer
// exists shows nothing.
class RuleEditorItemRevealing {
public:
    virtual ~RuleEditorItemRevealing() = default;
    virtual void reveal(const std::string& path, bool isDirectory) = 0;
};

// Asks the desktop's file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to select the
// item; without one, opens the folder (a file's parent folder) with the desktop's URL handler.
class DesktopRuleEditorItemRevealer final : public RuleEditorItemRevealing {
public:
    void reveal(const std::string& path, bool isDirectory) override;
};

} // namespace LQBatchRename

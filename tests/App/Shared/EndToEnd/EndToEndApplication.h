#pragma once

// The application as the end-to-end roads drive it, built as the program builds it: the
// composition root (its folders and defaults the standard ones, in the temporary home) and the
// main window's content over it, the main executor on the Qt event loop. The panels are the
// desktop's own (Qt file dialogs); the file manager records what it was asked to show instead of
// reaching the desktop, and the shell's context is a plain one (no service, no network).

#include <QPointer>
#include <QWidget>

#include <memory>

namespace LQBatchRename {
class MainWorkspaceView;
class MainWorkspaceViewModel;
} // namespace LQBatchRename

namespace LQBatchRename::Testing {

class EndToEndApplication {
public:
    EndToEndApplication();
    ~EndToEndApplication();
    EndToEndApplication(const EndToEndApplication&) = delete;
    EndToEndApplication& operator=(const EndToEndApplication&) = delete;

    // The main window's content, shown as a window.
    QWidget& window() const;
    MainWorkspaceView& workbench() const;
    MainWorkspaceViewModel& workspace() const;

private:
    struct Members;
    std::unique_ptr<Members> m;
};

} // namespace LQBatchRename::Testing

#pragma once

// The application as the end-to-end roads drive it: the workbench's view models over the real
// operation runtime (journals in the temporary home's data folder), the main executor on the Qt
// event loop, the real workbench root with its task-list area and rule editor, in a window. The
// panels are the desktop's own (Qt file dialogs); the file manager records what it was asked to
// show instead of reaching the desktop.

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

    // The main window, shown.
    QWidget& window() const;
    MainWorkspaceView& workbench() const;
    MainWorkspaceViewModel& workspace() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

} // namespace LQBatchRename::Testing

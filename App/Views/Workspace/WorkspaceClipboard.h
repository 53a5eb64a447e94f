#pragma once

#include <QString>

namespace LQBatchRename {

// Where the task list puts copied text. The application writes to the system clipboard; tests
// hand in their own and read what was copied.
class WorkspaceClipboard {
public:
    virtual ~WorkspaceClipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// The system clipboard of the running application (QGuiApplication::clipboard()).
WorkspaceClipboard& systemWorkspaceClipboard();

} // namespace LQBatchRename

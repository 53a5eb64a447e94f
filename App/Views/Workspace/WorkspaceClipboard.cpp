/*
 * Puts Qt's application clipboard behind the WorkspaceClipboard interface, with one shared
 * instance made on first use; a QGuiApplication must exist before text is read or written.
 */
#include "App/Views/Workspace/WorkspaceClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace LQBatchRename {

namespace {

class SystemClipboard final : public WorkspaceClipboard {
public:
    void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
    QString text() const override { return QGuiApplication::clipboard()->text(); }
};

} // namespace

WorkspaceClipboard& systemWorkspaceClipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace LQBatchRename

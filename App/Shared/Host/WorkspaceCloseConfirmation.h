#pragma once

#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"

#include <functional>

namespace LQBatchRename {

// "关闭客户端" with the busy wording while files are being processed, and the dialog's
// identifiers ("close-client-confirmation", "close-client-cancel", "close-client-confirm").
WorkspaceConfirmationTexts workspaceCloseConfirmationTexts(bool isBusy);

// The question asked before the client closes: the workspace's two-button confirmation with the
// close texts. Show it with present() (window-modal, never exec()); either answer closes it and
// then runs its action once. setBusy() switches the message while it is shown.
class WorkspaceCloseConfirmation final : public WorkspaceConfirmationDialog {
    Q_OBJECT
public:
    WorkspaceCloseConfirmation(bool isBusy, std::function<void()> onCancel, std::function<void()> onConfirm,
                               QWidget* parent = nullptr);

    bool isBusy() const { return m_isBusy; }
    void setBusy(bool isBusy);

private:
    bool m_isBusy;
};

} // namespace LQBatchRename

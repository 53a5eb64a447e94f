/*
 * Builds the texts of the close question and the dialog that shows them; one function supplies the
 * wording for both the constructor and a later busy change, so the two cannot drift apart.
 */
#include "App/Shared/Host/WorkspaceCloseConfirmation.h"

#include <QLabel>

#include <utility>

namespace LQBatchRename {

WorkspaceConfirmationTexts workspaceCloseConfirmationTexts(bool isBusy) {
    return {"关闭客户端", isBusy ? "正在处理文件，是否关闭客户端？" : "是否关闭客户端？", "close-client-confirmation",
            "close-client-cancel", "close-client-confirm"};
}

WorkspaceCloseConfirmation::WorkspaceCloseConfirmation(bool isBusy, std::function<void()> onCancel,
                                                       std::function<void()> onConfirm, QWidget* parent)
    : WorkspaceConfirmationDialog(workspaceCloseConfirmationTexts(isBusy), std::move(onCancel), std::move(onConfirm),
                                  parent),
      m_isBusy(isBusy) {}

void WorkspaceCloseConfirmation::setBusy(bool isBusy) {
    if (isBusy == m_isBusy) return;
    m_isBusy = isBusy;
    // Only the message depends on the busy flag, so the title and the identifiers need no update.
    messageLabel()->setText(QString::fromStdString(workspaceCloseConfirmationTexts(isBusy).message));
}

} // namespace LQBatchRename

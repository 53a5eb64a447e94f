/*
 * Works out which progress overlay to show and runs two timed presentations, the success toast and
 * the filename notice. The overlay is computed on each call from import, extraction and operation
 * state and stores nothing. Each timed presentation has its own task handle: a new report cancels
 * the pending hide, shows its content and posts a new hide. The two therefore never end each
 * other.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceText.h"

#include <chrono>

namespace LQBatchRename {

namespace {

// How long the timed presentations stay up after their last report.
constexpr std::chrono::milliseconds kSuccessToastDuration{2200};
constexpr std::chrono::milliseconds kFilenameNoticeDuration{2400};

constexpr std::string_view kPreviewingDetail = "正在生成预览，请稍等";
constexpr std::string_view kLargePreviewDetail = "文件数量过多，请稍等一会";

} // namespace

// MARK: - Progress overlay

std::optional<WorkspaceProgressPresentation> MainWorkspaceViewModel::progressPresentation() const {
    // The order sets the precedence: import progress hides extraction progress, and either hides
    // the state of the running operation.
    if (m_importProgress) return m_importProgress;
    if (m_extraction->extractionProgress()) return m_extraction->extractionProgress();
    const auto& status = m_operationStatus;
    switch (status.phase.kind) {
    case WorkspaceOperationPhase::Case::previewing:
        // The true argument marks a bar without a position, so the fraction of 0 is only a filler.
        // The longer-wait text needs a total above the threshold; a total equal to it still gets
        // the ordinary text.
        return WorkspaceProgressPresentation(
            WorkspaceProgressStage::processing, 0, true,
            std::string(status.total > WorkspaceProgressPresentation::largeBatchItemThreshold ? kLargePreviewDetail
                                                                                               : kPreviewingDetail));
    case WorkspaceOperationPhase::Case::running:
    case WorkspaceOperationPhase::Case::cancelling: {
        // Until the first item has finished the bar has no position and the status line is shown.
        const bool started = status.completed >= 1;
        // With completed 3 and total 10 the detail reads "已处理 3/10". With completed 0, or a total
        // below 1, the status message stands in, so a count such as 3/0 can't appear.
        const std::string detail = !started || status.total < 1 ? status.message
                                                                : "已处理 " + std::to_string(status.completed) + "/" +
                                                                      std::to_string(status.total);
        return WorkspaceProgressPresentation(WorkspaceProgressStage::processing, status.fractionCompleted(), !started,
                                             detail);
    }
    default: return std::nullopt;
    }
}

// MARK: - Toasts and notices

void MainWorkspaceViewModel::showSuccessToast(WorkspaceSuccessToast toast) {
    // Without this cancel, a toast shown 2000 ms after an earlier one would be hidden by the old
    // task after only 200 ms.
    m_successToastTask.cancel();
    setSuccessToast(std::move(toast));
    // Runs only while this view model lives and only when no later toast or hide cancelled it.
    m_successToastTask = postToMainAfter(kSuccessToastDuration, [this] { setSuccessToast(std::nullopt); });
}

void MainWorkspaceViewModel::hideSuccessToast() {
    m_successToastTask.cancel();
    setSuccessToast(std::nullopt);
}

void MainWorkspaceViewModel::reportOperationNotice(const std::string& message) {
    const auto trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(message);
    // A blank message returns before the toast is touched, so one already on screen keeps its text
    // and its remaining time.
    if (trimmed.empty()) return;
    showSuccessToast(WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol), std::string(trimmed)));
}

void MainWorkspaceViewModel::reportFilenameValidationNotice() {
    reportFilenameValidationNotice(currentFilenameValidationMessage());
}

void MainWorkspaceViewModel::reportFilenameValidationNotice(const std::string& message) {
    m_filenameValidationNoticeTask.cancel();
    setFilenameValidationNoticeMessage(message);
    setFilenameValidationNoticeVisible(true);
    // Hides the notice only; its text stays readable.
    m_filenameValidationNoticeTask =
        postToMainAfter(kFilenameNoticeDuration, [this] { setFilenameValidationNoticeVisible(false); });
}

std::string MainWorkspaceViewModel::currentFilenameValidationMessage() const {
    // The first row in list order whose preview name yields a message decides the text; later rows
    // aren't examined. The general notice covers a list with no such row, an empty one included.
    for (const auto& row : m_rows) {
        if (auto message = WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) return *message;
    }
    return std::string(WorkspaceRuleDraft::illegalFilenameCharactersNotice);
}

void MainWorkspaceViewModel::replaceStatusMessage(std::string message) {
    // Editing a copy keeps the phase and the counts, and the setter sees the whole status as one
    // change.
    auto status = m_operationStatus;
    status.message = std::move(message);
    setOperationStatus(std::move(status));
}

} // namespace LQBatchRename

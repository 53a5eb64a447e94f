/*
 * Keeps what the workbench shows over its list: a progress overlay worked out on demand, a toast
 * and a file-name notice that take themselves down. The overlay is not stored; it is derived at
 * each call from the host's progress values and operation status. The toast and the notice are
 * fields written through publish(), which tells this part's observers and then the host's before
 * and after the change. Each has its own delayed task from the host, so showing or hiding one
 * leaves the other's timing alone.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"

#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceText.h"

namespace LQBatchRename {

namespace {

using Property = WorkspacePublishedProperty;

// How long the timed presentations stay up after their last report.
constexpr std::chrono::milliseconds kSuccessToastDuration{2200};
constexpr std::chrono::milliseconds kFilenameNoticeDuration{2400};

constexpr std::string_view kPreviewingDetail = "正在生成预览，请稍等";
constexpr std::string_view kLargePreviewDetail = "文件数量过多，请稍等一会";

} // namespace

// The notice's text until a report shows another: the characters a file name cannot hold.
WorkspaceNoticesPart::WorkspaceNoticesPart(WorkspaceNoticesHost& host)
    : m_host(host), m_filenameValidationNoticeMessage(WorkspaceRuleDraft::illegalFilenameCharactersNotice) {}

// Both delayed tasks capture `this`, so they are cancelled before the members they would write go
// away.
WorkspaceNoticesPart::~WorkspaceNoticesPart() {
    m_successToastTask.cancel();
    m_filenameValidationNoticeTask.cancel();
}

template <class T>
void WorkspaceNoticesPart::publish(WorkspacePublishedProperty property, T& field, T value) {
    // There is no comparison with the old value: storing an equal value is announced like any
    // other change.
    publishThroughHost(m_changes, m_host, property, field, std::move(value));
}

void WorkspaceNoticesPart::setSuccessToast(std::optional<WorkspaceSuccessToast> value) {
    publish(Property::successToast, m_successToast, std::move(value));
}
void WorkspaceNoticesPart::setFilenameValidationNoticeVisible(bool value) {
    publish(Property::filenameValidationNoticeVisible, m_filenameValidationNoticeVisible, value);
}
void WorkspaceNoticesPart::setFilenameValidationNoticeMessage(std::string value) {
    publish(Property::filenameValidationNoticeMessage, m_filenameValidationNoticeMessage, std::move(value));
}

// MARK: - Progress overlay

std::optional<WorkspaceProgressPresentation> WorkspaceNoticesPart::progressPresentation() const {
    // An import's progress comes first, then an extraction's; the operation status counts only
    // when neither is present.
    if (m_host.importProgress()) return m_host.importProgress();
    if (m_host.extractionProgress()) return m_host.extractionProgress();
    const auto& status = m_host.operationStatus();
    switch (status.phase.kind) {
    case WorkspaceOperationPhase::Case::previewing:
        // The preview overlay has no position, just a text. The text for long lists starts above
        // the threshold; a total equal to it still gets the short one.
        return WorkspaceProgressPresentation(
            WorkspaceProgressStage::processing, 0, true,
            std::string(status.total > WorkspaceProgressPresentation::largeBatchItemThreshold ? kLargePreviewDetail
                                                                                               : kPreviewingDetail));
    case WorkspaceOperationPhase::Case::running:
    case WorkspaceOperationPhase::Case::cancelling: {
        // Until the first item has finished the bar has no position and the status line is shown.
        const bool started = status.completed >= 1;
        // With 3 of 10 done the text reads "已处理 3/10"; with 0 done, or a total below 1, the status
        // message stands in, so no count over zero appears.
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

void WorkspaceNoticesPart::showSuccessToast(WorkspaceSuccessToast toast) {
    // Without this cancel the earlier toast's hide would cut the new one short: with toasts at 0
    // and 1500 ms, the first hide would fall at 2200 ms, leaving the second 700 ms instead of
    // 2200.
    m_successToastTask.cancel();
    setSuccessToast(std::move(toast));
    // Runs only while the workbench lives and only when no later toast or hide cancelled it.
    m_successToastTask = m_host.postToMainAfter(kSuccessToastDuration, [this] { setSuccessToast(std::nullopt); });
}

void WorkspaceNoticesPart::hideSuccessToast() {
    m_successToastTask.cancel();
    setSuccessToast(std::nullopt);
}

void WorkspaceNoticesPart::reportOperationNotice(const std::string& message) {
    const auto trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(message);
    if (trimmed.empty()) return;
    showSuccessToast(WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol), std::string(trimmed)));
}

void WorkspaceNoticesPart::reportFilenameValidationNotice() {
    reportFilenameValidationNotice(currentFilenameValidationMessage());
}

void WorkspaceNoticesPart::reportFilenameValidationNotice(const std::string& message) {
    m_filenameValidationNoticeTask.cancel();
    // The text is set before the notice is made visible, so observers told of the visibility
    // already read the new message.
    setFilenameValidationNoticeMessage(message);
    setFilenameValidationNoticeVisible(true);
    // Hides the notice only; its text stays readable.
    m_filenameValidationNoticeTask =
        m_host.postToMainAfter(kFilenameNoticeDuration, [this] { setFilenameValidationNoticeVisible(false); });
}

void WorkspaceNoticesPart::hideFilenameValidationNotice() {
    // A notice already hidden is not announced as hidden again.
    if (!m_filenameValidationNoticeVisible) return;
    m_filenameValidationNoticeTask.cancel();
    setFilenameValidationNoticeVisible(false);
}

std::string WorkspaceNoticesPart::currentFilenameValidationMessage() const {
    // Rows are checked in list order up to the first message; an empty list, or one whose names
    // all pass, falls through to the general text.
    for (const auto& row : m_host.rows()) {
        if (auto message = WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) return *message;
    }
    return std::string(WorkspaceRuleDraft::illegalFilenameCharactersNotice);
}

} // namespace LQBatchRename

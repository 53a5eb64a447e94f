/*
 * Turns a row's status and the kind of its list into the texts and the icon of the status column.
 * presentation() builds the whole result and takes its long text from detail(), so a tooltip asked
 * for alone reads the same as one from the full result. Both work from their arguments and keep no
 * state.
 */
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"

#include "App/Workspace/WorkspaceText.h"
#include "DesignSystem/Core/DesignStateCatalog.h"

namespace LQBatchRename {

namespace WorkspaceRowStatusLabel {

namespace {

using Case = WorkspaceRowStatus::Case;

// Failures of every list, and skips and notes of time-attribute lists, name their code: the label
// shows the user text and the tooltip keeps the code for a report.
bool carriesCode(Case kind, WorkspaceListKind list) {
    // There is no default label, so a compiler can warn when a list kind is added and not handled
    // here; the return after the switch serves values outside the enumerators.
    switch (list) {
    case WorkspaceListKind::attributes:
        return kind == Case::failed || kind == Case::skipped || kind == Case::warning || kind == Case::succeeded;
    case WorkspaceListKind::extract:
    case WorkspaceListKind::rename:
    case WorkspaceListKind::create: return kind == Case::failed;
    }
    return false;
}

} // namespace

std::string detail(const WorkspaceRowStatus& status, WorkspaceListKind kind) {
    std::string text = status.taskListLabel(kind);
    if (carriesCode(status.kind, kind) && status.code) {
        const std::string_view code = WorkspaceText::trimmingWhitespaceAndNewlines(*status.code);
        // Tested after trimming, so a code of " 12 " adds "，错误码：12" while one of blanks adds
        // nothing.
        if (!code.empty()) {
            text.append(codeSuffixPrefix);
            text.append(code);
        }
    }
    return text;
}

WorkspaceRowStatusPresentation presentation(const WorkspaceRowStatus& status, WorkspaceListKind kind) {
    WorkspaceRowStatusPresentation result;
    result.text = status.statusColumnLabel(kind);
    result.detail = detail(status, kind);
    // Each case sets iconAsset or systemSymbol but not both; the last group sets neither, and the
    // row shows text alone.
    switch (status.kind) {
    case Case::failed:
    case Case::blocked: result.iconAsset = std::string(noticeAsset); break;
    case Case::warning: result.iconAsset = std::string(warningAsset); break;
    case Case::cancelled: result.iconAsset = std::string(cancelAsset); break;
    case Case::previewReady:
    case Case::executing:
        result.systemSymbol = DesignStateCatalog::presentation(status.designState()).systemSymbol;
        break;
    case Case::skipped:
    case Case::awaitingPreview:
    case Case::succeeded:
    case Case::notStarted: break;
    }
    return result;
}

} // namespace WorkspaceRowStatusLabel

} // namespace LQBatchRename

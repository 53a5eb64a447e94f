/*
 * Runs one inline name edit as state changes on a few strings, answering each step with the text
 * the editor should show, and lays out the editor's parts in pixels. The constructor seeds the
 * base-name texts from one start value; keystroke() moves the draft, cancel() takes it back to the
 * origin, and commit() settles it through the host's callbacks. Because commit() reads the draft
 * and takes no text, typed text counts only after keystroke() has accepted it.
 */
#include "App/Views/Workspace/WorkspaceNameEditSession.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceText.h"

#include <algorithm>
#include <utility>

namespace LQBatchRename {

WorkspaceNameEditSession::Start WorkspaceNameEditSession::startFor(const WorkspaceFileRow& row) {
    auto parts = WorkspacePreviewPart::manualPreviewNameComponents(row.previewName, row.isDirectory());
    return {std::move(parts.base), std::move(parts.extensionSuffix), row.originalName, row.isDirectory()};
}

bool WorkspaceNameEditSession::mayBegin(WorkspaceListKind kind, bool isBusy, const WorkspaceRowStatus& status) {
    return kind == WorkspaceListKind::rename && !isBusy && status.kind != WorkspaceRowStatus::Case::executing;
}

// The start's base name is moved into m_committed and the other texts copy from there, so
// m_committed must stay declared before them.
WorkspaceNameEditSession::WorkspaceNameEditSession(Start start)
    : m_committed(std::move(start.baseName)), m_origin(m_committed), m_draft(m_committed),
      m_lastAccepted(m_committed), m_extension(start.isDirectory ? std::string() : std::move(start.extension)),
      m_originalName(std::move(start.originalName)), m_isDirectory(start.isDirectory) {}

WorkspaceNameEditSession::Keystroke WorkspaceNameEditSession::keystroke(std::string_view text) {
    auto accepted =
        WorkspaceRuleDraft::acceptedFilenameField(text, m_lastAccepted, WorkspaceRuleDraft::FilenameFieldKind::fullName);
    if (accepted.showNotice) return {false, m_lastAccepted};
    m_lastAccepted = accepted.value;
    // The value is moved only here, after the line above has copied it.
    m_draft = std::move(accepted.value);
    return {true, m_draft};
}

const std::string& WorkspaceNameEditSession::cancel() {
    m_draft = m_origin;
    m_lastAccepted = m_origin;
    return m_origin;
}

WorkspaceNameEditSession::Commit WorkspaceNameEditSession::commit(const Answers& answers) {
    const std::string trimmed(WorkspaceText::trimmingWhitespaceAndNewlines(m_draft));
    // Checked before the host is asked: with origin "photo", a draft of "photo " ends as unchanged
    // without a callback, and the draft loses its space.
    if (!trimmed.empty() && trimmed == m_origin) {
        m_draft = m_committed;
        m_lastAccepted = m_committed;
        return {Outcome::unchanged, m_committed};
    }
    if (!trimmed.empty()) {
        if (answers.commitBaseName && answers.commitBaseName(trimmed)) {
            m_committed = trimmed;
            m_draft = trimmed;
            m_origin = trimmed;
            m_lastAccepted = trimmed;
            return {Outcome::committed, trimmed};
        }
        // Refused (too long, say): what was typed stays in the field to be corrected.
        return {Outcome::refused, m_draft};
    }
    if (answers.restoreOriginalName && answers.restoreOriginalName()) {
        // Splits the original name, not the preview name, so the extension beside the editor can
        // change along with the base name.
        auto parts = WorkspacePreviewPart::manualPreviewNameComponents(m_originalName, m_isDirectory);
        m_committed = parts.base;
        m_origin = parts.base;
        m_draft = parts.base;
        m_lastAccepted = parts.base;
        m_extension = std::move(parts.extensionSuffix);
        return {Outcome::restored, m_committed};
    }
    return {Outcome::restoreDeclined, m_draft};
}

// A column of 200, a row of 40, extension text of 30 and a field of 20 give an extension width of
// 34, a box at x 4, y 3 and 154 wide, a field at x 8, y 7 and 138 wide, and an extension at x 162.
// The lower bounds keep the box and field at least 1 wide in a very narrow column.
WorkspaceInlineNameEditorFrames WorkspaceInlineNameEditorFrames::make(int columnWidth, int rowHeight,
                                                                      int extensionTextWidth, int fieldHeight) {
    const int unit = std::max(columnWidth, 1);
    const int extensionWidth = std::min(unit * 2 / 5, std::max(extensionTextWidth + 4, 0));
    const int top = std::max((rowHeight - boxHeight) / 2, 2);
    WorkspaceInlineNameEditorFrames frames;
    frames.box = {4, top, std::max(unit - extensionWidth - 12, 1), boxHeight};
    const int field = std::clamp(fieldHeight, 1, boxHeight);
    frames.field = {8, (boxHeight - field) / 2, std::max(frames.box.width - 16, 1), field};
    frames.extension = {unit - extensionWidth - 4, top, extensionWidth, boxHeight};
    return frames;
}

} // namespace LQBatchRename

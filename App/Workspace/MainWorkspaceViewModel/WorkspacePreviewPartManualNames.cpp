/*
 * Keeps the names a user types for single rows apart from the names shown in the rows. Drafts wait
 * in one map by item ID; flushing sends each through the base-name update, which puts the
 * extension back, and then through the full-name update, which validates and commits. A commit, a
 * restore and a bulk clear all follow one order: change the maps, log with the current source
 * revision, raise the revision, clear the active plan binding, edit the rows, then set the status
 * line. Names are stored by ID, so they can outlast the listing of their rows.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Workspace/WorkspaceText.h"
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"

#include <algorithm>

// The manual new names of rows: typed, committed, refused, restored.

namespace LQBatchRename {

namespace {

constexpr std::string_view kOriginalNameRestored = "新文件名为空，已恢复原文件名";
constexpr std::string_view kEmptyName = "文件名不能为空";
// The text states the limit as a number, so it must change together with maximumFileNameBytes,
// which decides when it is shown.
constexpr std::string_view kNameTooLong = "文件名过长：最多 255 个字节（一个汉字占 3 个字节），请缩短后再确认";

std::string trimmed(std::string_view text) { return std::string(WorkspaceText::trimmingWhitespaceAndNewlines(text)); }

} // namespace

std::optional<std::string> WorkspacePreviewPart::manualPreviewName(const std::string& itemID) const {
    const auto found = m_manualPreviewNames.find(itemID);
    if (found == m_manualPreviewNames.end()) return std::nullopt;
    return found->second;
}

// Walks the rows rather than the map, so the IDs come out in list order and names kept for rows
// not listed are left out.
std::vector<std::string> WorkspacePreviewPart::manualPreviewOverrideItemIDs() const {
    std::vector<std::string> ids;
    if (m_manualPreviewNames.empty()) return ids;
    for (const auto& row : rows()) {
        if (m_manualPreviewNames.contains(row.id())) ids.push_back(row.id());
    }
    return ids;
}

std::int64_t WorkspacePreviewPart::manualPreviewOverrideCount() const {
    if (m_manualPreviewNames.empty()) return 0;
    return std::count_if(rows().begin(), rows().end(),
                         [&](const WorkspaceFileRow& row) { return m_manualPreviewNames.contains(row.id()); });
}

// Drops each committed name whose ID the predicate returns true for. Pending drafts and the names
// shown in the rows are not touched.
void WorkspacePreviewPart::forgetManualPreviewNames(const std::function<bool(const std::string& itemID)>& forgets) {
    std::erase_if(m_manualPreviewNames, [&](const auto& entry) { return forgets(entry.first); });
}

// Splits a name so that base plus suffix gives it back unchanged, the dot going with the suffix:
// "a.tar.gz" gives "a.tar" and ".gz". ".profile" and "notes." stay whole, as does a folder named
// "v1.2".
WorkspacePreviewPart::ManualPreviewNameComponents WorkspacePreviewPart::manualPreviewNameComponents(
    const std::string& name, bool isDirectory) {
    if (isDirectory) return {name, {}};
    // The extension as the rows see it: after the last dot, not a leading dot, not empty.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// Takes the extension from the shown name, not the original one: "report" typed on a row showing
// "old.pdf" commits "report.pdf", and "a.b" commits "a.b.pdf".
bool WorkspacePreviewPart::updateManualPreviewBaseName(const std::string& itemID, const std::string& baseName) {
    const auto row = std::find_if(rows().begin(), rows().end(),
                                  [&](const WorkspaceFileRow& candidate) { return candidate.id() == itemID; });
    if (row == rows().end()) return false;
    const std::string base = trimmed(baseName);
    // Stops a blank base here, since adding the suffix would turn it into a name such as ".pdf";
    // the empty name passed on is refused with its own message.
    if (base.empty()) return updateManualPreviewName(itemID, {});
    // The row keeps the extension it shows now.
    return updateManualPreviewName(itemID,
                                   base + manualPreviewNameComponents(row->previewName, row->isDirectory()).extensionSuffix);
}

// Returns true when the name is committed or already in effect, and false when the host is busy,
// the row is not listed or the name is refused. A refusal leaves the earlier manual name, the
// draft and the row as they were.
bool WorkspacePreviewPart::updateManualPreviewName(const std::string& itemID, const std::string& name) {
    if (m_host.isBusy()) return false;
    const auto row = std::find_if(rows().begin(), rows().end(),
                                  [&](const WorkspaceFileRow& candidate) { return candidate.id() == itemID; });
    if (row == rows().end()) return false;
    const std::size_t index = static_cast<std::size_t>(row - rows().begin());

    const std::string value = trimmed(name);
    const auto validation = WorkspaceRuleDraft::filenameValidationMessage(value);
    std::optional<std::string_view> refusal;
    if (value.empty()) {
        refusal = "empty";
    } else if (validation) {
        refusal = "invalid-name";
    }
    if (refusal) {
        RenameRuleOperationLog::manualOverrideRejected(itemID, value, *refusal, m_host.sourceRevision());
        // The notice and the line give this name's own reason, not that of some listed row.
        std::string message = validation.value_or(std::string(kEmptyName));
        // Length is counted in bytes, so 86 Chinese characters of 3 bytes each make 258 and get
        // this message instead of the validator's.
        if (value.size() > BatchRenameCore::maximumFileNameBytes) message = std::string(kNameTooLong);
        m_host.reportFilenameValidationNotice(message);
        // Only the message is replaced; the phase stays, because a refused name changed no row.
        auto status = m_host.operationStatus();
        status.message = std::move(message);
        m_host.setOperationStatus(std::move(status));
        return false;
    }

    m_pendingManualPreviewBaseNames.erase(itemID);
    const auto manual = m_manualPreviewNames.find(itemID);
    const bool hasManual = manual != m_manualPreviewNames.end();
    // Typing the name the rules already show stores nothing, so the row does not become a manual
    // override. Neither case raises the revision or clears the plan binding.
    if ((!hasManual && value == rows()[index].previewName) || (hasManual && manual->second == value)) return true;

    m_manualPreviewNames[itemID] = value;
    m_host.hideFilenameValidationNotice();
    // Logged after the name is stored, so the count includes it, and before the revision is
    // raised.
    RenameRuleOperationLog::manualOverrideCommitted(itemID, value, manualPreviewOverrideCount(), m_host.sourceRevision());
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    m_host.editRows({WorkspaceRowsChange::Kind::updated, index, 1}, [&](std::vector<WorkspaceFileRow>& rows) {
        rows[index].previewName = value;
        rows[index].status = WorkspaceRowStatus::awaitingPreview();
    });
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.message = "已更新「" + rows()[index].originalName + "」的新文件名，请重新预览";
    m_host.setOperationStatus(std::move(status));
    return true;
}

void WorkspacePreviewPart::applyWorkbenchRulesToAllRows() {
    if (m_host.isBusy()) {
        m_host.replaceStatusMessage("当前正在处理，无法应用工作台规则");
        return;
    }
    // Counted before the erasing below, because the log needs the number of names removed. Names
    // held only for unlisted rows give 0 and end here.
    const std::int64_t count = manualPreviewOverrideCount();
    if (count == 0) {
        m_host.replaceStatusMessage("当前没有列表单项修改");
        return;
    }
    // Only the listed rows lose theirs: names of rows another feature lists stay.
    for (const auto& row : rows()) {
        m_manualPreviewNames.erase(row.id());
        m_pendingManualPreviewBaseNames.erase(row.id());
    }
    RenameRuleOperationLog::manualOverridesCleared(count, "apply-workbench-rules", m_host.sourceRevision());
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    // Runs after the manual names are gone, so they cannot take part in the refreshed preview.
    refreshLocalPreview();
    if (!rows().empty()) {
        m_host.editRows({WorkspaceRowsChange::Kind::updated, 0, rows().size()}, [](std::vector<WorkspaceFileRow>& rows) {
            for (auto& row : rows) row.status = WorkspaceRowStatus::awaitingPreview();
        });
    }
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(rows().empty() ? WorkspaceOperationPhase::Case::empty
                                                              : WorkspaceOperationPhase::Case::editing);
    status.message = "已应用工作台规则到全部项目，请重新预览";
    m_host.setOperationStatus(std::move(status));
}

void WorkspacePreviewPart::notePendingManualPreviewBaseName(const std::string& itemID, const std::string& baseName) {
    m_pendingManualPreviewBaseNames[itemID] = baseName;
}

void WorkspacePreviewPart::discardPendingManualPreviewBaseName(const std::string& itemID) {
    m_pendingManualPreviewBaseNames.erase(itemID);
}

void WorkspacePreviewPart::flushPendingManualPreviewEdits() {
    // The drafts are moved out first because each successful update erases its own entry from the
    // member map, which would break a loop over that map. A draft whose update returns false is
    // not put back.
    auto pending = std::move(m_pendingManualPreviewBaseNames);
    m_pendingManualPreviewBaseNames.clear();
    for (const auto& [itemID, baseName] : pending) updateManualPreviewBaseName(itemID, baseName);
}

// Puts the original name back without storing it as a manual name, unlike typing that same name. A
// draft is discarded even when the row already shows its original name and nothing else changes.
bool WorkspacePreviewPart::restoreOriginalPreviewName(const std::string& itemID) {
    if (m_host.isBusy()) return false;
    const auto row = std::find_if(rows().begin(), rows().end(),
                                  [&](const WorkspaceFileRow& candidate) { return candidate.id() == itemID; });
    if (row == rows().end()) return false;
    const std::size_t index = static_cast<std::size_t>(row - rows().begin());
    const bool hadManual = m_manualPreviewNames.contains(itemID);
    const bool showsOriginal = row->previewName == row->originalName;
    m_pendingManualPreviewBaseNames.erase(itemID);
    m_manualPreviewNames.erase(itemID);
    if (!hadManual && showsOriginal) return true;

    // The count is 0 when the row had no manual name and only a differing shown name is being
    // replaced.
    RenameRuleOperationLog::manualOverridesCleared(hadManual ? 1 : 0, "empty-name-restored-original", m_host.sourceRevision());
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    m_host.editRows({WorkspaceRowsChange::Kind::updated, index, 1}, [&](std::vector<WorkspaceFileRow>& rows) {
        rows[index].previewName = rows[index].originalName;
        rows[index].status = WorkspaceRowStatus::awaitingPreview();
    });
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.message = std::string(kOriginalNameRestored);
    m_host.setOperationStatus(std::move(status));
    return true;
}

} // namespace LQBatchRename

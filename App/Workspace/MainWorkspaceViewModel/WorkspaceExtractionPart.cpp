/*
 * Turns the progress and outcome of an export into what the workbench shows: a progress bar, a
 * status line, row marks, and a result dialog or notice. Progress reports count only while an
 * extraction feature is selected. A result ends the bar and settles rows and status whichever
 * feature is selected, then decides between dialog and notice. Rows, draft and status belong to
 * the host; status and draft are copied, changed and handed back whole. The stored result
 * presentation also decides which folder can be opened afterwards.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"

#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

// Both shown to the user and compared with incoming messages, so a change of wording also changes
// which failures count as disk full.
constexpr std::string_view kDiskFullText = "磁盘空间不足";
constexpr std::string_view kDefaultRowFailureCode = "extract-failed";

using Property = WorkspacePublishedProperty;

// NaN compares false with both bounds, so a clamp alone would not turn it into a usable fraction.
double limitedFraction(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

} // namespace

// The type is deduced from both field and value, so a setter must pass exactly the field's type.
template <class T>
void WorkspaceExtractionPart::publish(WorkspacePublishedProperty property, T& field, T value) {
    publishThroughHost(m_changes, m_host, property, field, std::move(value));
}

void WorkspaceExtractionPart::setExtractionProgress(std::optional<WorkspaceProgressPresentation> value) {
    publish(Property::extractionProgress, m_extractionProgress, std::move(value));
}
void WorkspaceExtractionPart::setExtractionResultPresentation(std::optional<WorkspaceExtractionResultPresentation> value) {
    publish(Property::extractionResultPresentation, m_extractionResultPresentation, std::move(value));
}
void WorkspaceExtractionPart::setExtractionOutputPathAttentionID(std::int64_t value) {
    publish(Property::extractionOutputPathAttentionID, m_extractionOutputPathAttentionID, value);
}

// A report that arrives after the user has switched to another kind of feature is dropped, leaving
// that feature's status alone.
void WorkspaceExtractionPart::applyExtractionProgress(double fractionCompleted, const std::string& detail,
                                                     bool isIndeterminate) {
    if (!isExtractionFeature(m_host.selectedFeature())) return;
    // With the bar at 0.6, a report of 0.4 or NaN keeps 0.6, and 1.7 gives 1. The incoming value
    // is limited before the maximum is taken: a NaN would otherwise win it and then become 0. With
    // no progress stored, the start is 0.
    const double shown = m_extractionProgress ? m_extractionProgress->fractionCompleted() : 0.0;
    // The bar never moves backwards while one export runs.
    const double fraction = limitedFraction(std::max(limitedFraction(fractionCompleted), shown));
    setExtractionProgress(
        WorkspaceProgressPresentation(WorkspaceProgressStage::processing, fraction, isIndeterminate, detail));
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    status.message = detail;
    m_host.setOperationStatus(std::move(status));
}

// Missing optionals fall back to `succeeded`, `message`, the row count or the draft's folder, so a
// caller may give only the first two facts.
void WorkspaceExtractionPart::applyExtractionResult(bool succeeded, const std::string& message,
                                                   const std::optional<std::string>& failureCode,
                                                   const std::optional<std::string>& failureReason,
                                                   std::optional<bool> isCompleteSuccess,
                                                   std::optional<std::int64_t> successCount,
                                                   std::optional<std::int64_t> failureCount,
                                                   const std::optional<std::string>& outputDirectoryPath) {
    const auto rowCount = static_cast<std::int64_t>(m_host.rows().size());
    // Clearing the progress also lets the next export start from 0 rather than from this one's
    // last fraction.
    setExtractionProgress(std::nullopt);
    setExtractionResultPresentation(std::nullopt);

    const bool extraction = isExtractionFeature(m_host.selectedFeature());
    const std::string folder = outputDirectoryPath.value_or(m_host.extractionDraft().targetDirectoryPath);
    const bool complete = isCompleteSuccess.value_or(succeeded);
    const std::string reason = failureReason.value_or(message);
    // Disk full is recognised by code or by either of two texts. The namespace qualifier is needed
    // because the parameter `message` hides the function of that name.
    const bool diskFull = !succeeded && (failureCode == WorkspaceExtractionOutputSafety::diskSpaceFailureCode ||
                                         message == kDiskFullText ||
                                         message == LQBatchRename::message(WorkspaceDestinationIssue::insufficientSpace));
    const std::string statusText = diskFull && extraction ? std::string(kDiskFullText) : message;
    const std::string rowCode = diskFull ? std::string(WorkspaceExtractionOutputSafety::diskSpaceFailureCode)
                                         : failureCode.value_or(std::string(kDefaultRowFailureCode));

    // Without counts, a run over 5 rows gives 5 and 0 when it succeeded, 0 and 5 when it failed.
    const std::int64_t successes = std::max<std::int64_t>(successCount.value_or(succeeded ? rowCount : 0), 0);
    const std::int64_t failures = failureCount.value_or(succeeded ? 0 : rowCount);
    auto status = m_host.operationStatus();
    // A run that succeeded but was not complete still ends in the failed phase.
    status.phase = complete && succeeded ? WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::succeeded)
                                         : WorkspaceOperationPhase::failed(statusText);
    status.completed = rowCount;
    status.total = rowCount;
    status.succeeded = successes;
    status.failed = std::max<std::int64_t>(failures, 0);
    status.message = statusText;

    if (rowCount > 0) {
        // The result carries counts, not row identities, so marks go by position: 3 successes in 5
        // rows mark the first three succeeded and the last two failed. The minimum covers a count
        // larger than the list.
        const auto succeededRows = static_cast<std::size_t>(std::min(rowCount, successes));
        m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_host.rows().size()},
                 [&](std::vector<WorkspaceFileRow>& rows) {
                     for (std::size_t index = 0; index < rows.size(); ++index) {
                         rows[index].status = index < succeededRows ? WorkspaceRowStatus::succeeded()
                                                                    : WorkspaceRowStatus::failed(rowCode);
                     }
                 });
    }
    m_host.setOperationStatus(std::move(status));

    const std::string trimmedFolder(WorkspaceText::trimmingWhitespaceAndNewlines(folder));
    const bool folderExists = !trimmedFolder.empty() && namesExistingDirectory(trimmedFolder);
    const bool countsGiven = successCount.has_value() && failureCount.has_value();
    // Both counts must be given: 3 and 2 make a partial result, while defaults taken from the row
    // count never do.
    const bool partial = !complete && countsGiven && successes >= 1 && failures >= 1;
    // The folder is passed only if it exists now, so the dialog never carries a dead path.
    auto showPartial = [&] {
        setExtractionResultPresentation(WorkspaceExtractionResultPresentation(
            WorkspaceExtractionResultKind::partial, folderExists ? std::optional(trimmedFolder) : std::nullopt, successes,
            std::max<std::int64_t>(failures, 0), 0, reason));
    };
    // Offers no folder, and shows at least one failure even when the count is missing or zero.
    auto showFailure = [&] {
        setExtractionResultPresentation(WorkspaceExtractionResultPresentation(
            WorkspaceExtractionResultKind::failure, std::nullopt, successes, failures >= 1 ? failures : 1, 0, reason));
    };

    if (succeeded) {
        m_host.hideSuccessToast();
        if (!extraction) return;
        if (complete) {
            // A folder that is gone, or is not a folder, gives no dialog.
            if (folderExists) {
                setExtractionResultPresentation(WorkspaceExtractionResultPresentation(
                    WorkspaceExtractionResultKind::success, trimmedFolder, successes,
                    std::max<std::int64_t>(failures, 0), 0, std::nullopt));
            }
            return;
        }
        // Succeeded but incomplete: the dialog alone tells the user, without a notice.
        if (partial) {
            showPartial();
        } else {
            showFailure();
        }
        return;
    }

    // A full disk gets only the notice, no dialog, and is settled before the message is matched
    // against destination issues.
    if (diskFull && extraction) {
        m_host.reportOperationNotice(std::string(kDiskFullText));
        return;
    }
    if (const auto issue = workspaceDestinationIssue(message)) {
        m_host.reportDestinationIssue(*issue);
        return;
    }
    // Other extraction failures get a dialog as well as the notice below; for other features the
    // notice is all.
    if (extraction) {
        if (partial) {
            showPartial();
        } else {
            showFailure();
        }
    }
    m_host.reportOperationNotice(statusText);
}

// Derived on each call from the stored result; a partial result gives nothing here even when it
// has a folder.
std::optional<WorkspaceExtractionSuccessPresentation> WorkspaceExtractionPart::extractionSuccessPresentation() const {
    if (!m_extractionResultPresentation ||
        m_extractionResultPresentation->kind() != WorkspaceExtractionResultKind::success ||
        !m_extractionResultPresentation->outputDirectoryPath()) {
        return std::nullopt;
    }
    return WorkspaceExtractionSuccessPresentation::make(*m_extractionResultPresentation->outputDirectoryPath());
}

// The folder is checked again because it may have gone since the result was shown. The dialog is
// dismissed whether or not anything opened, and only after the path in its presentation has been
// used.
bool WorkspaceExtractionPart::openExtractionExportFolder() {
    bool shown = false;
    if (m_extractionResultPresentation) {
        const auto& folder = m_extractionResultPresentation->outputDirectoryPath();
        // Only a folder is handed over: a path that now names a file is never opened.
        if (folder && m_host.environment().fileManager && namesExistingDirectory(*folder)) {
            shown = m_host.environment().fileManager->openFolder(*folder);
        }
    }
    dismissExtractionResult();
    return shown;
}

// Flag 0 follows symbolic links, so a link to a folder counts as one. Any failure of the call,
// such as a missing path, gives false.
bool WorkspaceExtractionPart::namesExistingDirectory(const std::string& path) const {
    struct stat facts {};
    return m_host.environment().fileSystem->statAt(AT_FDCWD, path.c_str(), &facts, 0) == 0 && S_ISDIR(facts.st_mode);
}

// MARK: - Output folder

void WorkspaceExtractionPart::applyAuthorizedOutputDirectory(const std::string& url) {
    setExtractionResultPresentation(std::nullopt);
    m_host.dismissCreationResult();
    m_host.importedAccess().retain({url});
    const auto folder = Infrastructure::ProcessingPaths::standardized(url);
    const auto grantID = m_host.authorizeDirectory(folder);
    // A refused grant leaves the draft's folder and grant as they were, though earlier result
    // dialogs are already dismissed.
    if (!grantID || grantID->empty()) {
        m_host.replaceStatusMessage("无法授权输出目录");
        return;
    }
    // Two writes, each with the draft's own reaction when it changes the draft.
    auto draft = m_host.extractionDraft();
    draft.targetDirectoryPath = folder;
    m_host.setExtractionDraft(draft);
    // Read again because the reaction to the first write may have altered the draft; the old copy
    // would undo that. Writing the grant last makes it stand whatever that reaction did.
    draft = m_host.extractionDraft();
    draft.targetGrantID = *grantID;
    m_host.setExtractionDraft(std::move(draft));
    m_host.replaceStatusMessage("已选择输出目录");
}

// Settings are loaded on each call, so a change applies at once; unreadable settings count as
// false.
bool WorkspaceExtractionPart::extractionCreatesOutputFolder() const {
    const auto settings = UserDefaultsAppSettingsStore(m_host.environment().userDefaults).loadIfReadable();
    return settings && settings->extractionCreatesOutputFolder();
}

} // namespace LQBatchRename

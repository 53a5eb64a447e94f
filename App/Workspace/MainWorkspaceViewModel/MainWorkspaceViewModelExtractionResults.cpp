/*
 * Turns an export's progress reports and its final outcome into what the workbench shows: the
 * progress bar, the operation status, a status per row, and a result dialog or notice. Progress
 * reports raise the bar until the result clears it, settles the rows and status, and then picks
 * one way to tell the user. The result presentation set there is what the dismiss and open-folder
 * methods later read and drop. Folders are checked on disk both when the result arrives and again
 * when one is opened.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

// Serves both ways: a failure message equal to this text is recognised as a full disk, and an
// extraction's full disk is reported with it.
constexpr std::string_view kDiskFullText = "磁盘空间不足";
constexpr std::string_view kDefaultRowFailureCode = "extract-failed";

double limitedFraction(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

} // namespace

void MainWorkspaceViewModel::applyExtractionProgress(double fractionCompleted, const std::string& detail,
                                                     bool isIndeterminate) {
    if (!isExtractionFeature(m_selectedFeature)) return;
    // The fraction already shown is the floor: with 0.4 on the bar, a report of 0.25 or NaN keeps
    // 0.4. With no bar yet the floor is 0.
    const double shown = m_extractionProgress ? m_extractionProgress->fractionCompleted() : 0.0;
    // The bar never moves backwards while one export runs.
    const double fraction = limitedFraction(std::max(limitedFraction(fractionCompleted), shown));
    setExtractionProgress(
        WorkspaceProgressPresentation(WorkspaceProgressStage::processing, fraction, isIndeterminate, detail));
    // Starts from a copy of the current status, so the counts in it survive a progress report.
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    status.message = detail;
    setOperationStatus(std::move(status));
}

// Settles status and rows first, for whichever feature is selected, then decides between dialog
// and notice. Absent optionals are filled in from `succeeded`, the row count and the draft's
// target folder.
void MainWorkspaceViewModel::applyExtractionResult(bool succeeded, const std::string& message,
                                                   const std::optional<std::string>& failureCode,
                                                   const std::optional<std::string>& failureReason,
                                                   std::optional<bool> isCompleteSuccess,
                                                   std::optional<std::int64_t> successCount,
                                                   std::optional<std::int64_t> failureCount,
                                                   const std::optional<std::string>& outputDirectoryPath) {
    const auto rowCount = static_cast<std::int64_t>(m_rows.size());
    // Dropping the progress also resets the floor applyExtractionProgress reads, so the next
    // export's bar starts from 0.
    setExtractionProgress(std::nullopt);
    setExtractionResultPresentation(std::nullopt);

    const bool extraction = isExtractionFeature(m_selectedFeature);
    const std::string folder = outputDirectoryPath.value_or(m_extractionDraft.targetDirectoryPath);
    const bool complete = isCompleteSuccess.value_or(succeeded);
    const std::string reason = failureReason.value_or(message);
    // A full disk is known by its code or by either of two message texts; an absent code matches
    // none of them.
    const bool diskFull = !succeeded && (failureCode == WorkspaceExtractionOutputSafety::diskSpaceFailureCode ||
                                         message == kDiskFullText ||
                                         message == LQBatchRename::message(WorkspaceDestinationIssue::insufficientSpace));
    const std::string statusText = diskFull && extraction ? std::string(kDiskFullText) : message;
    const std::string rowCode = diskFull ? std::string(WorkspaceExtractionOutputSafety::diskSpaceFailureCode)
                                         : failureCode.value_or(std::string(kDefaultRowFailureCode));

    // Without counts the outcome covers all rows: 10 rows and a success give 10 and 0, a failure 0
    // and 10.
    const std::int64_t successes = std::max<std::int64_t>(successCount.value_or(succeeded ? rowCount : 0), 0);
    const std::int64_t failures = failureCount.value_or(succeeded ? 0 : rowCount);
    auto status = m_operationStatus;
    // A success reported as incomplete still ends in the failed phase.
    status.phase = complete && succeeded ? WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::succeeded)
                                         : WorkspaceOperationPhase::failed(statusText);
    status.completed = rowCount;
    status.total = rowCount;
    status.succeeded = successes;
    status.failed = std::max<std::int64_t>(failures, 0);
    status.message = statusText;

    if (rowCount > 0) {
        // The counts don't say which rows failed, so rows are marked by position: 3 successes in 5
        // rows mark indexes 0 to 2 succeeded and 3 and 4 failed. The minimum keeps a count above
        // the row count in range.
        const auto succeededRows = static_cast<std::size_t>(std::min(rowCount, successes));
        editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_rows.size()},
                 [&](std::vector<WorkspaceFileRow>& rows) {
                     for (std::size_t index = 0; index < rows.size(); ++index) {
                         rows[index].status = index < succeededRows ? WorkspaceRowStatus::succeeded()
                                                                    : WorkspaceRowStatus::failed(rowCode);
                     }
                 });
    }
    setOperationStatus(std::move(status));

    const std::string trimmedFolder(WorkspaceText::trimmingWhitespaceAndNewlines(folder));
    const bool folderExists = !trimmedFolder.empty() && namesExistingDirectory(trimmedFolder);
    const bool countsGiven = successCount.has_value() && failureCount.has_value();
    // Partial needs both counts from the caller; the ones filled in above don't qualify.
    const bool partial = !complete && countsGiven && successes >= 1 && failures >= 1;
    auto showPartial = [&] {
        setExtractionResultPresentation(WorkspaceExtractionResultPresentation(
            WorkspaceExtractionResultKind::partial, folderExists ? std::optional(trimmedFolder) : std::nullopt, successes,
            std::max<std::int64_t>(failures, 0), 0, reason));
    };
    // A failure dialog reports at least one failure, even when the count given is 0 or negative.
    auto showFailure = [&] {
        setExtractionResultPresentation(WorkspaceExtractionResultPresentation(
            WorkspaceExtractionResultKind::failure, std::nullopt, successes, failures >= 1 ? failures : 1, 0, reason));
    };

    if (succeeded) {
        hideSuccessToast();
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
        if (partial) {
            showPartial();
        } else {
            showFailure();
        }
        return;
    }

    // Comes before the destination check, so an extraction's full disk ends in this one notice,
    // with no dialog.
    if (diskFull && extraction) {
        reportOperationNotice(std::string(kDiskFullText));
        return;
    }
    if (const auto issue = workspaceDestinationIssue(message)) {
        reportDestinationIssue(*issue);
        return;
    }
    // A failed extraction gets a dialog and the notice below; other features get the notice alone.
    if (extraction) {
        if (partial) {
            showPartial();
        } else {
            showFailure();
        }
    }
    reportOperationNotice(statusText);
}

// Derived on each call from the result presentation, so it disappears when that is dismissed or
// replaced by another kind.
std::optional<WorkspaceExtractionSuccessPresentation> MainWorkspaceViewModel::extractionSuccessPresentation() const {
    if (!m_extractionResultPresentation ||
        m_extractionResultPresentation->kind() != WorkspaceExtractionResultKind::success ||
        !m_extractionResultPresentation->outputDirectoryPath()) {
        return std::nullopt;
    }
    return WorkspaceExtractionSuccessPresentation::make(*m_extractionResultPresentation->outputDirectoryPath());
}

void MainWorkspaceViewModel::dismissExtractionResult() {
    dismissResultPresentation(&MainWorkspaceViewModel::setExtractionResultPresentation);
}

void MainWorkspaceViewModel::dismissCreationResult() {
    dismissResultPresentation(&MainWorkspaceViewModel::setCreationResultPresentation);
}

// Drops the result presentation of whatever kind, as success has no state of its own.
void MainWorkspaceViewModel::dismissExtractionSuccess() { dismissExtractionResult(); }

bool MainWorkspaceViewModel::openExtractionExportFolder() {
    bool shown = false;
    if (m_extractionResultPresentation) {
        const auto& folder = m_extractionResultPresentation->outputDirectoryPath();
        // Only a folder is handed over: a path that now names a file is never opened.
        if (folder && m_environment.fileManager && namesExistingDirectory(*folder)) {
            shown = m_environment.fileManager->openFolder(*folder);
        }
    }
    // Dismissed after the folder has been used, and also when nothing could be opened.
    dismissExtractionResult();
    return shown;
}

bool MainWorkspaceViewModel::namesExistingDirectory(const std::string& path) const {
    struct stat facts {};
    // A failed call counts as no folder, and a relative path is resolved against the working
    // directory.
    return m_environment.fileSystem->statAt(AT_FDCWD, path.c_str(), &facts, 0) == 0 && S_ISDIR(facts.st_mode);
}

} // namespace LQBatchRename

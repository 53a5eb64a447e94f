#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceResultPresentations.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class WorkspaceSecurityScopeStore;
} // namespace Infrastructure

// What the extraction part needs of the workbench it sits in: publication to the workbench's
// observers, the open feature, the rows and status line, the extraction draft, the notices, grants
// and the ports.
class WorkspaceExtractionHost {
public:
    virtual ~WorkspaceExtractionHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual void replaceStatusMessage(std::string message) = 0;
    virtual const WorkspaceExtractionDraft& extractionDraft() const = 0;
    virtual void setExtractionDraft(WorkspaceExtractionDraft draft) = 0;
    virtual void hideSuccessToast() = 0;
    virtual void reportOperationNotice(const std::string& message) = 0;
    virtual void reportDestinationIssue(WorkspaceDestinationIssue issue) = 0;
    // Closes the creation result dialog.
    virtual void dismissCreationResult() = 0;
    virtual Infrastructure::WorkspaceSecurityScopeStore& importedAccess() = 0;
    // A grant for `folder` from the action table; nothing when it cannot be granted.
    virtual std::optional<std::string> authorizeDirectory(const std::string& folder) = 0;
    // Stores the extraction module's output-folder choice in the application settings.
    virtual void saveExtractionOutputFolderSetting(bool value) = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;
};

// The extraction features' part of the workbench: an export's progress and outcome, the result
// dialog, the output folder and the attention the output-path field asks for. Its state is
// published through the host, so the workbench's observers hear of it. Used on the main executor
// only.
class WorkspaceExtractionPart {
public:
    explicit WorkspaceExtractionPart(WorkspaceExtractionHost& host) : m_host(host) {}
    WorkspaceExtractionPart(const WorkspaceExtractionPart&) = delete;
    WorkspaceExtractionPart& operator=(const WorkspaceExtractionPart&) = delete;

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    const std::optional<WorkspaceProgressPresentation>& extractionProgress() const { return m_extractionProgress; }
    void setExtractionProgress(std::optional<WorkspaceProgressPresentation> value);
    const std::optional<WorkspaceExtractionResultPresentation>& extractionResultPresentation() const {
        return m_extractionResultPresentation;
    }
    void setExtractionResultPresentation(std::optional<WorkspaceExtractionResultPresentation> value);
    std::int64_t extractionOutputPathAttentionID() const { return m_extractionOutputPathAttentionID; }
    void setExtractionOutputPathAttentionID(std::int64_t value);

    // MARK: - Progress and results

    // An export's progress: the overlay (stage processing, the fraction limited to 0...1 and never
    // below the one shown) and the status line (running, the detail). Dropped while no extraction
    // feature is open.
    void applyExtractionProgress(double fractionCompleted, const std::string& detail, bool isIndeterminate);
    // An export's outcome: ends the overlay, sets the status line and the rows (the first
    // `successCount` succeeded, the others failed with the failure code), then shows the result
    // dialog, the destination report or the notice the outcome calls for. Absent arguments take
    // their defaults: the draft's folder, completeness = `succeeded`, reason = `message`, counts
    // from `succeeded` and the number of rows.
    void applyExtractionResult(bool succeeded, const std::string& message,
                               const std::optional<std::string>& failureCode = std::nullopt,
                               const std::optional<std::string>& failureReason = std::nullopt,
                               std::optional<bool> isCompleteSuccess = std::nullopt,
                               std::optional<std::int64_t> successCount = std::nullopt,
                               std::optional<std::int64_t> failureCount = std::nullopt,
                               const std::optional<std::string>& outputDirectoryPath = std::nullopt);
    // The success dialog's model: the folder of a success result, when it has one.
    std::optional<WorkspaceExtractionSuccessPresentation> extractionSuccessPresentation() const;
    void dismissExtractionResult() { setExtractionResultPresentation(std::nullopt); }
    // The success dialog's close: the same as dismissExtractionResult().
    void dismissExtractionSuccess() { dismissExtractionResult(); }
    // The result dialog's "open folder": shows the dialog's folder in the file manager when it is a
    // folder now, then closes the dialog. False when nothing was shown.
    bool openExtractionExportFolder();

    // MARK: - Output folder

    // A folder chosen for the extraction document: granted by the document output store and kept
    // in the extraction draft, else "无法授权输出目录" and the draft keeps its folder.
    void applyAuthorizedOutputDirectory(const std::string& url);
    // Whether extraction writes into a new subfolder: the module's own choice in the application
    // settings when it has one, else the common switch; false when the settings cannot be read.
    // Read afresh on every call; writing stores the module's own choice.
    bool extractionCreatesOutputFolder() const;
    void setExtractionCreatesOutputFolder(bool value) { m_host.saveExtractionOutputFolderSetting(value); }

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    template <class T>
    void publish(WorkspacePublishedProperty property, T& field, T value);
    // Whether `path` names a folder now (symbolic links followed).
    bool namesExistingDirectory(const std::string& path) const;

    WorkspaceExtractionHost& m_host;
    std::optional<WorkspaceProgressPresentation> m_extractionProgress{};
    std::optional<WorkspaceExtractionResultPresentation> m_extractionResultPresentation{};
    std::int64_t m_extractionOutputPathAttentionID = 0;
};

} // namespace LQBatchRename

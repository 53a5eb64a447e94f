#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceSuccessToast.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What the notices part needs of the workbench it sits in: publication to the workbench's
// observers, the rows and status line, the progress an import and an extraction report, and timed
// tasks that do nothing once the workbench is gone.
class WorkspaceNoticesHost {
public:
    virtual ~WorkspaceNoticesHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual const std::optional<WorkspaceProgressPresentation>& importProgress() const = 0;
    virtual const std::optional<WorkspaceProgressPresentation>& extractionProgress() const = 0;
    virtual MainTaskHandle postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The workbench's notices part: the progress overlay over the list, the timed toast and the
// file-name notice. Its state is published through the host, so the workbench's observers hear of
// it. Used on the main executor only.
class WorkspaceNoticesPart {
public:
    explicit WorkspaceNoticesPart(WorkspaceNoticesHost& host);
    WorkspaceNoticesPart(const WorkspaceNoticesPart&) = delete;
    WorkspaceNoticesPart& operator=(const WorkspaceNoticesPart&) = delete;
    // Drops the timed hides that have not run.
    ~WorkspaceNoticesPart();

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    const std::optional<WorkspaceSuccessToast>& successToast() const { return m_successToast; }
    void setSuccessToast(std::optional<WorkspaceSuccessToast> value);
    bool filenameValidationNoticeVisible() const { return m_filenameValidationNoticeVisible; }
    void setFilenameValidationNoticeVisible(bool value);
    const std::string& filenameValidationNoticeMessage() const { return m_filenameValidationNoticeMessage; }
    void setFilenameValidationNoticeMessage(std::string value);

    // MARK: - Progress overlay

    // The overlay over the list: an import's or an extraction's progress, else the preview or
    // batch that runs; nothing otherwise.
    std::optional<WorkspaceProgressPresentation> progressPresentation() const;

    // MARK: - Toasts and notices

    // Shows a toast for 2.2 s; a new toast replaces the one showing and gets the full time.
    void showSuccessToast(WorkspaceSuccessToast toast);
    void hideSuccessToast();
    // Repeats a message as a one-line "🚫" toast; a blank message shows nothing.
    void reportOperationNotice(const std::string& message);
    // Shows the file-name notice for 2.4 s with currentFilenameValidationMessage(), or with the
    // reason given.
    void reportFilenameValidationNotice();
    void reportFilenameValidationNotice(const std::string& message);
    // Hides the file-name notice at once when it shows; its text stays readable.
    void hideFilenameValidationNotice();
    // The first validation message among the rows' preview names, else the characters a file
    // name cannot hold.
    std::string currentFilenameValidationMessage() const;

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    template <class T>
    void publish(WorkspacePublishedProperty property, T& field, T value);

    WorkspaceNoticesHost& m_host;
    std::optional<WorkspaceSuccessToast> m_successToast{};
    bool m_filenameValidationNoticeVisible = false;
    std::string m_filenameValidationNoticeMessage;
    MainTaskHandle m_successToastTask;
    MainTaskHandle m_filenameValidationNoticeTask;
};

} // namespace LQBatchRename

#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "App/Workspace/WorkspaceOperationStatus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

class WorkspaceCreationPart;
class WorkspacePreviewPart;

// What the list part needs of the workbench it sits in: publication to the workbench's
// observers, the open feature, the rows (owned by the workbench) with their revision, the status
// line, the busy state and the hold a batch keeps, the bound plan, the rows' preview names and
// the creation features' imported names, the stored sessions' scroll offsets, and what clearing
// the list gives up outside it.
class WorkspaceListHost {
public:
    virtual ~WorkspaceListHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;

    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    virtual std::int64_t sourceRevision() const = 0;
    virtual void raiseSourceRevision() = 0;

    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual void replaceStatusMessage(std::string message) = 0;

    virtual bool isBusy() const = 0;
    // True, with the refusal shown, when an edit of the rows must wait for what runs.
    virtual bool refuseEditWhileOperationRuns() = 0;
    // A batch holds the workbench until its answer.
    virtual bool holdsWorkbenchForBatch() const = 0;
    // Drops the bound plan and the undo rows recorded only for it.
    virtual void clearActivePlanBinding() = 0;
    // The rows' preview names and manual names.
    virtual WorkspacePreviewPart& preview() = 0;
    // The creation features' settings and imported names.
    virtual WorkspaceCreationPart& creation() = 0;

    // Keeps `offset` in the stored session of `feature`, when there is one.
    virtual void storeSessionListDocumentOffset(WorkspaceFeature feature, double offset) = 0;
    // The open list is about to be emptied: the source-folder prompt, the handed-over request, the
    // result dialogs and the toast go, and the grants that only the open list used are given up.
    virtual void releaseWhatOnlyTheListHeld() = 0;
    // Drops the manual names of rows that no other feature's stored session lists.
    virtual void dropManualPreviewNamesExceptOtherFeatures() = 0;
};

// The workbench's list part: the name sort and its direction, moving rows by hand, removing and
// selecting rows, emptying the list, and the list's scroll offsets by feature. The rows are the
// workbench's; every edit reaches them through the host, and an edit that changes the listed
// sources raises their revision and drops the bound plan. Used on the main executor only.
class WorkspaceListPart {
public:
    explicit WorkspaceListPart(WorkspaceListHost& host);
    WorkspaceListPart(const WorkspaceListPart&) = delete;
    WorkspaceListPart& operator=(const WorkspaceListPart&) = delete;

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    const std::optional<WorkspaceListColumn>& listSortColumn() const { return m_listSortColumn; }
    void setListSortColumn(std::optional<WorkspaceListColumn> value);
    WorkspaceListSortDirection listSortDirection() const { return m_listSortDirection; }
    void setListSortDirection(WorkspaceListSortDirection value);

    // MARK: - Sorting

    // Sorts the list by a name column (originalName, newName, fileName, filePath): another column
    // starts ascending, the same one flips its direction. Other columns and the creation features
    // change nothing; while busy only the refusal is shown.
    void toggleListSort(WorkspaceListColumn column);
    // Re-applies the current name sort; true when the order of the rows changed (the rows are then
    // published once as a whole, otherwise not at all).
    bool applyListNameSortIfNeeded();

    // MARK: - Reordering

    // Drops the row `itemID` in front of the row `before` (at the end when absent or not listed);
    // the list is then in manual order. False while busy and for an unknown row.
    bool moveRow(const std::string& itemID, const std::optional<std::string>& before);
    // The reorder hint in the status line while a row is dragged; nothing while busy.
    void beginReorder(const std::string& itemID, const std::string& itemName);
    void beginReorder(const std::string& itemName);
    void cancelReorder();

    // MARK: - Removing, selecting and clearing

    // Removes one row (nothing while busy or for an unknown row).
    void remove(const std::string& itemID);
    // Removes every selected row; does not look at the busy state.
    void removeSelected();
    void toggleSelection(const std::string& itemID);
    std::int64_t selectedCount() const;
    // Empties the open feature's list and gives up the grants only it used; nothing while busy.
    void clear();

    // MARK: - Scroll offsets

    // The open feature's offset (points from the top).
    double listDocumentOffsetFromTop() const { return m_listDocumentOffsetFromTop; }
    void setListDocumentOffsetFromTop(double value) { m_listDocumentOffsetFromTop = value; }
    // List scroll offsets (points from the top) by feature.
    double listDocumentOffset(WorkspaceFeature feature) const;
    // The offset last remembered for `feature`; nothing when none was.
    std::optional<double> rememberedListDocumentOffset(WorkspaceFeature feature) const;
    void rememberListDocumentOffset(double offset, std::optional<WorkspaceFeature> feature = std::nullopt);
    // Remembers the offset and keeps it in the feature's stored session too.
    void persistListDocumentOffset(double offset, WorkspaceFeature feature);

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    WorkspaceListHost& m_host;
    std::optional<WorkspaceListColumn> m_listSortColumn{};
    WorkspaceListSortDirection m_listSortDirection = WorkspaceListSortDirection::ascending;
    double m_listDocumentOffsetFromTop = 0;
    std::map<WorkspaceFeature, double> m_listOffsetsByFeature{};
};

} // namespace LQBatchRename

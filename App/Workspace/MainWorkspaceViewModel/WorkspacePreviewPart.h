#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

class WorkspaceFolderNames;
class WorkspaceLocalPreviewComputation;
class WorkspacePreviewWorkerPool;

// What the preview part needs of the workbench it sits in: publication to the workbench's
// observers, the open feature and its settings, the rows (owned by the workbench) and their edit
// count and revision, the status line and notices, the creation rows, the list's name sort, the
// preview request of a start press, and tasks on the main executor that do nothing once the
// workbench is gone.
class WorkspacePreviewHost {
public:
    virtual ~WorkspacePreviewHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const WorkspaceRuleDraft& ruleDraft() const = 0;
    virtual void setRuleDraft(WorkspaceRuleDraft draft) = 0;
    virtual const WorkspaceAttributeDraft& attributeDraft() const = 0;
    virtual const BatchRenameCore::RulePipelineProcessor& processor() const = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;

    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // editRows for an edit of the rows' preview names and statuses only: workers reading the
    // rows' sources go on.
    virtual void editRowPreviewNames(const WorkspaceRowsChange& change,
                                     const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // Raised by one on every setRows and editRows.
    virtual std::uint64_t rowsEditCount() const = 0;
    virtual std::int64_t sourceRevision() const = 0;
    virtual void raiseSourceRevision() = 0;

    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual void replaceStatusMessage(std::string message) = 0;
    virtual bool isBusy() const = 0;
    virtual void reportFilenameValidationNotice() = 0;
    virtual void reportFilenameValidationNotice(const std::string& message) = 0;
    virtual void hideFilenameValidationNotice() = 0;
    virtual std::string currentFilenameValidationMessage() const = 0;

    // Drops the bound plan and the undo rows recorded only for it.
    virtual void clearActivePlanBinding() = 0;
    // Where a start puts the renamed items: in place, or into the destination folder (none when
    // no destination is chosen).
    virtual Infrastructure::FileProcessingModeV1 processingMode() const = 0;
    virtual std::optional<std::string> moveDestinationFolder() const = 0;
    virtual void rebuildCreationPreviewRows() = 0;
    // True when the rows moved.
    virtual bool applyListNameSortIfNeeded() = 0;
    // The press that waits for a preview: shown as requested, sent, or given up.
    virtual void showPreviewRequested() = 0;
    virtual void sendPreviewRequest() = 0;
    virtual void dropExecuteAfterPreview() = 0;

    virtual void postToMain(std::function<void()> task) = 0;
    virtual MainTaskHandle postCancellableToMain(std::function<void()> task) = 0;
};

// The workbench's preview part: the names the rules and the user give the listed rows before any
// plan exists (computed on worker threads for a long list, and shown in slices), the manual names,
// and the plan bound to the rows with its invalidation. The rows belong to the workbench; the
// part reads and edits them through the host. Used on the main executor only; the workers read
// only copies of the rows' rule inputs, or the rows themselves while the main thread waits.
class WorkspacePreviewPart {
public:
    explicit WorkspacePreviewPart(WorkspacePreviewHost& host);
    WorkspacePreviewPart(const WorkspacePreviewPart&) = delete;
    WorkspacePreviewPart& operator=(const WorkspacePreviewPart&) = delete;
    // Drops the timed refresh and stops the workers.
    ~WorkspacePreviewPart();

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    const std::optional<WorkspacePlanBinding>& activePlan() const { return m_activePlan; }
    void setActivePlan(std::optional<WorkspacePlanBinding> value);

    // MARK: - Plan invalidation

    // Drops the bound plan; when there was one, the rows wait for a preview again and the status
    // line says `reason`.
    void invalidateAuthoritativePlan(const std::string& reason);
    // The outcomes of earlier work on the rows (failed, skipped, succeeded, cancelled), by row.
    std::map<std::string, WorkspaceRowStatus> preservedTerminalListStatuses() const;

    // MARK: - Local preview

    // From this many rows on, a rule edit computes the rename preview on worker threads and applies
    // it a little later, in slices; a shorter list is brought up to date before the edit returns.
    // refreshLocalPreview() always finishes before it returns (with the workers' help when long).
    static constexpr std::size_t backgroundLocalPreviewRowThreshold = 2048;
    void refreshLocalPreview();
    // refreshLocalPreview(), with every row keeping the outcome it shows whatever name it is given.
    void refreshLocalPreviewKeepingOutcomes();
    // The refresh after an edit: in the background for a long rename list, else refreshLocalPreview().
    void refreshLocalPreviewAfterEdit();
    // refreshLocalPreviewAfterEdit() of a rename or creation list, every row keeping the outcome it
    // shows: what decides the names of a start changed, not the rules.
    void nameRowsAgainKeepingOutcomes();
    // The refresh after rows were removed: only the names that depend on a row's place are
    // computed again (off the main thread for a long list); the other rows keep theirs.
    void refreshLocalPreviewAfterRemoval();
    // A refresh a few turns later, unless the rows moved on from `revision` meanwhile.
    void scheduleLocalPreviewRefresh(std::int64_t revision);
    // A rule edit's names are still being computed or applied.
    bool isLocalPreviewUnderWay() const { return m_localPreviewRun != nullptr; }
    // Stops a background refresh that is still under way.
    void supersedeLocalPreviewRun();
    // The rows are about to change: workers still copying rows' rule inputs stop (this waits for a
    // chunk being copied), and a refresh they were copying for starts again on the next turn.
    void stopReadingRows();
    // On leaving a feature: stops a background refresh that is still under way, and names the rows
    // of the feature it was for again when that feature opens (resumeLocalPreview).
    void putOffLocalPreview();
    void resumeLocalPreview(WorkspaceFeature opened);
    // The rows `feature` keeps while it is closed moved on disk (an undo of another page put them
    // back): they are named again when it opens.
    void nameAgainWhenOpened(WorkspaceFeature feature) { m_featuresAwaitingPreview.insert(feature); }
    // How the listed rows are named again once they moved on disk.
    enum class MovedRowsNaming {
        // After an undo: every row takes the name the rules or the user give it now and keeps the
        // outcome it shows; the status line says the preview is up to date.
        keepingOutcomes,
        // After a batch: a row that failed, was skipped, cancelled or not started keeps the name it
        // was meant to get; the others take the name the rules or the user give them now (where the
        // rules give none, the name they show); no row's status and no status line changes.
        keepingStatuses,
    };
    // Names the listed rows again after they moved, one turn's share per call of the step it
    // answers (call it once per turn until it answers true). A long rename list is named on the
    // workers, which copy the rows' rule inputs themselves, and its names are shown a slice per
    // call; any other list is named in the first call. Between the calls, nothing but the steps may
    // change the rows (the workbench's sliced work keeps every other edit back until it is done).
    std::function<bool()> nameMovedRowsInSteps(MovedRowsNaming naming);
    // A long rename list is named on the workers and its preview asked for once the names are
    // applied; false (nothing started) for any other list.
    bool nameLongListThenSendPreviewRequest();
    // The rows the list shows on screen, [first, first + count): a rule edit's names for a long list
    // are shown for these rows first, the others after them.
    void setVisibleRowRange(std::size_t first, std::size_t count);
    // A preview name the file system would refuse is among the rows, and not as the item's own,
    // untouched name.
    bool hasRestrictedGeneratedNames() const;
    // Tells of names among `rows` the file system would refuse that the rules or the user made
    // anew (against `previousPreviews`, by row), and empties the insert and replace texts.
    void reportGeneratedFilenameRestrictions(const std::vector<WorkspaceFileRow>& rows,
                                             const std::unordered_map<std::string, std::string>& previousPreviews);
    // Rows whose names the rules just gave (every row) are marked where a start could not give
    // them that name: a name the file system refuses, or one that listed rows take from one
    // another, where the rows show what a start does with it (WorkspacePreviewPartNameProblems.cpp).
    // `keepOutcomes`: a row given another name keeps the outcome it shows.
    // `recheck`: nothing changed the rows since the last check, which is made again from the names
    // the rules gave (what the target folders hold, or the settings, changed).
    void markNameProblems(bool keepOutcomes = false, bool recheck = false);
    // markNameProblems() a part per call, for a long list: the check of rows whose names were just
    // given, the rows taken `budget` (about a slice's worth) at a time; true once done and the marks
    // shown. An edit of the rows between two calls begins the check again.
    struct NameProblemsCheck;
    std::shared_ptr<NameProblemsCheck> makeNameProblemsCheck(bool keepOutcomes);
    bool stepNameProblems(NameProblemsCheck& check, std::size_t budget);
    // What is wrong with the refused new names, and of which rows; none when no name is refused.
    std::optional<std::string> refusedNamesMessage() const;

    // MARK: - Workers and the rule inputs they keep

    // Destroys `object` on a preview worker (here without one): freeing a long list takes longer
    // than a frame. Views hand their own per-row containers here too.
    void releaseOffMainThread(std::shared_ptr<const void> object);
    // The pool that computes long previews; nothing when no thread could be started.
    WorkspacePreviewWorkerPool* previewWorkerPool();
    // Rows [first, first + count) left the list: the rule inputs kept for the next refresh of a
    // long list drop theirs, so that the rows left need not be copied again.
    void forgetRuleInputsOfRemovedRows(std::size_t first, std::size_t count);
    // Keeps rule inputs made on the workers from the rows as they are now (one per row, in row
    // order) for the next refresh.
    void adoptLongListRuleInputs(std::shared_ptr<std::vector<BatchRenameCore::RuleInput>> inputs);
    // Whether rule inputs are kept for the next refresh of a long list and fit the rows as they are
    // now (checked against them): the refresh then names from them, and nothing need make them again.
    bool keepsCurrentRuleInputs();
    // The rule inputs kept for the next refresh of a long list, if any.
    std::shared_ptr<const std::vector<BatchRenameCore::RuleInput>> keptRuleInputs() const;
    // The rows at `indices` moved in the one edit after `editCountBefore`: kept rule inputs that
    // were current before it have those rows' inputs made again, and are current again.
    void refreshKeptRuleInputsOfRows(const std::vector<std::size_t>& indices, std::uint64_t editCountBefore);

    // MARK: - Manual names (WorkspacePreviewPartManualNames.cpp)

    // Manual names by row, of listed rows and of rows other features list.
    const std::unordered_map<std::string, std::string>& manualPreviewNames() const { return m_manualPreviewNames; }
    std::optional<std::string> manualPreviewName(const std::string& itemID) const;
    // Rows that have a manual name (manual names of rows that are gone do not count).
    std::vector<std::string> manualPreviewOverrideItemIDs() const;
    bool hasManualPreviewOverrides() const { return manualPreviewOverrideCount() > 0; }
    std::int64_t manualPreviewOverrideCount() const;
    struct ManualPreviewNameComponents {
        std::string base;
        std::string extensionSuffix;
        friend bool operator==(const ManualPreviewNameComponents&, const ManualPreviewNameComponents&) = default;
    };
    static ManualPreviewNameComponents manualPreviewNameComponents(const std::string& name, bool isDirectory);
    bool updateManualPreviewBaseName(const std::string& itemID, const std::string& baseName);
    // Accepts a manual new name for a row (trimmed), or refuses it with the reason in the status
    // line; true when accepted or already in place.
    bool updateManualPreviewName(const std::string& itemID, const std::string& name);
    bool restoreOriginalPreviewName(const std::string& itemID);
    // Drops the manual names of every listed row, so that the rules name them all again.
    void applyWorkbenchRulesToAllRows();
    // Forgets the manual names of the rows `forgets` picks, without touching the rows.
    void forgetManualPreviewNames(const std::function<bool(const std::string& itemID)>& forgets);
    void forgetManualPreviewName(const std::string& itemID) { m_manualPreviewNames.erase(itemID); }
    // Base names typed into a row editor and not yet committed.
    void notePendingManualPreviewBaseName(const std::string& itemID, const std::string& baseName);
    void discardPendingManualPreviewBaseName(const std::string& itemID);
    // Commits every base name typed into a row editor and not yet committed.
    void flushPendingManualPreviewEdits();
    const std::unordered_map<std::string, std::string>& pendingManualPreviewBaseNames() const {
        return m_pendingManualPreviewBaseNames;
    }

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    struct LocalPreviewRun;     // one computation of rename names and the progress of applying it
    struct MovedRowsNamingSteps; // a naming of moved rows, as steps
    struct LocalPreviewWorkers; // the threads that compute long lists
    // What a posted step of a background refresh brings: the room for the rows' rule inputs made,
    // the rows computed, or the turn for the next slice of names.
    enum class LocalPreviewStep { roomMade, restComputed, nextSlice };
    struct RowsReadingGate; // lets the rows change only once no worker reads them

    const std::vector<WorkspaceFileRow>& rows() const { return m_host.rows(); }
    void reopenRowsForPreview();
    void showNamesWithoutRules();
    void clearInsertAndReplaceInputsAfterFilenameRestriction();
    LocalPreviewWorkers* localPreviewWorkers();
    std::shared_ptr<LocalPreviewRun> makeLocalPreviewRun(bool parallel);
    std::shared_ptr<const std::vector<BatchRenameCore::RuleInput>> longListRuleInputs();
    // The kept rule inputs when they are current for the rows (checked), else none.
    std::shared_ptr<const std::vector<BatchRenameCore::RuleInput>> currentKeptRuleInputs();
    // Starts the workers naming the run's rows, the rows on screen first; `copiesRows`: each chunk
    // first copies its rows' rule inputs into the run's room for them.
    void startLocalPreviewJobs(const std::shared_ptr<LocalPreviewRun>& run, bool copiesRows);
    // The run's copied rule inputs are kept for the next refresh once every row of it is named.
    void keepCopiedRuleInputs(LocalPreviewRun& run);
    void continueLocalPreviewRun(const std::shared_ptr<LocalPreviewRun>& run, bool computed,
                                 LocalPreviewStep step = LocalPreviewStep::restComputed);
    void publishLocalPreviewSlice(LocalPreviewRun& run, const std::shared_ptr<LocalPreviewRun>& held);
    void applyLocalPreviewNames(LocalPreviewRun& run, std::size_t first, std::size_t last);
    // Shows the names `computed` holds for rows [first, last), its first entry being row
    // `computedFirst`.
    void applyComputedNames(LocalPreviewRun& run, WorkspaceLocalPreviewComputation& computed,
                            std::size_t computedFirst, std::size_t first, std::size_t last);
    // Names the rows on screen (setVisibleRowRange) here and now, from their own inputs.
    void nameRowsOnScreen(LocalPreviewRun& run);
    // Shows the run's names of rows [first, last) after a batch (MovedRowsNaming::keepingStatuses).
    void applyNamesKeepingStatuses(LocalPreviewRun& run, std::size_t first, std::size_t last);
    // Names rows [first, last) of the run, the way it names them; true once the last row is shown.
    bool applyMovedRowsNames(LocalPreviewRun& run, std::size_t first, std::size_t last);
    bool stepMovedRowsNaming(MovedRowsNamingSteps& steps);
    void finishRenameLocalPreview(LocalPreviewRun& run);
    // finishRenameLocalPreview() in its parts: the status line, then the check of the names
    // (markNameProblems), then the list's sort by the new names.
    void showRenamePreviewStatus(LocalPreviewRun& run);
    void sortAfterRenamePreview();
    void beginNameProblems(NameProblemsCheck& check);
    // The names the target folders hold on disk, read on the workers.
    WorkspaceFolderNames& folderNames();
    // Has the target folders of a finished check looked at again; a change names the rows again.
    void askForTargetFolderNames(const NameProblemsCheck& check);
    // editRowPreviewNames, with rule inputs that were current before the edit current after it.
    void editPreviewNamesOfRows(const WorkspaceRowsChange& change,
                                const std::function<void(std::vector<WorkspaceFileRow>&)>& edit);

    friend struct WorkspacePreviewPartTestAccess;

    WorkspacePreviewHost& m_host;
    std::optional<WorkspacePlanBinding> m_activePlan{};
    std::unordered_map<std::string, std::string> m_manualPreviewNames{};
    std::unordered_map<std::string, std::string> m_pendingManualPreviewBaseNames{};
    std::size_t m_visibleRowFirst = 0;
    std::size_t m_visibleRowCount = 0;
    // The rows' edit count at which a refresh had named every row and gave none a name the file
    // system would refuse: no row has one while the count stays.
    std::optional<std::uint64_t> m_noRefusedPreviewNameEditCount;
    // A refresh that names rows a sort moved, which leaves the order as it is.
    bool m_namingAfterSort = false;
    // A refresh under way that leaves the rows' outcomes as they are (refreshLocalPreviewKeepingOutcomes).
    bool m_keepingOutcomes = false;
    bool m_keepingStatusLine = false;
    // Some row shows a name or mark of markNameProblems(): the rules' names are to be given again
    // before the names are checked once more.
    bool m_nameProblemsShown = false;
    MainTaskHandle m_scheduledPreviewRefresh;
    // Features left while their rows' names were still being computed: named again when opened.
    std::set<WorkspaceFeature> m_featuresAwaitingPreview{};
    std::shared_ptr<LocalPreviewWorkers> m_localPreviewWorkers;
    std::shared_ptr<LocalPreviewRun> m_localPreviewRun; // the background refresh under way, if any
    std::shared_ptr<RowsReadingGate> m_rowsReadingGate;
    std::unique_ptr<WorkspaceFolderNames> m_folderNames;
    // The names the rules gave the rows whose shown name the last check replaced, by row, and the
    // rows' edit count that check left.
    std::unordered_map<std::string, std::string> m_checkedRuleNames;
    std::optional<std::uint64_t> m_checkedEditCount;
    // Held by every task the workers post; the tasks hold it weakly.
    std::shared_ptr<WorkspacePreviewPart*> m_lifetime;
};

} // namespace LQBatchRename

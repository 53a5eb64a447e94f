#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceCommittedMove.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceUndoRowSnapshot.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class WorkspaceSecurityScopeStore;
} // namespace Infrastructure

// What the undo part needs of the workbench it sits in: the open feature, its rows and status
// line, the bound plan's digest, the action table, and the operations that put rows back (the
// listed rows, the rows stored in other features' sessions, their manual names and grants).
class WorkspaceUndoHost {
public:
    virtual ~WorkspaceUndoHost() = default;

    // The part's change has reached the part's own observers; the workbench's hear it next.
    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    // A batch, a preview or an import is under way (an undo's own hold included).
    virtual bool isBusy() const = 0;
    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    // Edits the status of `feature`: the open one (published), or the one stored in its session.
    virtual void editFeatureStatus(WorkspaceFeature feature,
                                   const std::function<void(WorkspaceOperationStatus&)>& edit) = 0;
    // The digest of the plan bound to the list, if any.
    virtual std::optional<BatchRenameCore::DigestV1> boundPlanDigest() const = 0;
    virtual const WorkspaceActionRouter& actions() const = 0;
    // Import entries that waited while the workbench was held start now, one after another.
    virtual void startHeldImportEntries() = 0;
    // Tells the user of a refused action in a failure notice over the list.
    virtual void reportOperationNotice(const std::string& message) = 0;

    // Putting rows back.
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // Updates at most `most` rows from `first`: `edit` returns how many of them, from `first`, it
    // updated, and the observers hear of those rows.
    virtual std::size_t editRowsFrom(std::size_t first, std::size_t most,
                                     const std::function<std::size_t(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    // The listed rows' items moved back: the bound plan no longer fits and the rows are named again
    // (a long list in slices, the workbench busy meanwhile), then `then` runs.
    virtual void listedRowsMovedBack(std::function<void()> then) = 0;
    // Runs `edit` on a copy of the rows of each stored session whose feature `includes` accepts; a
    // session whose rows changed keeps the copy, and its source revision is raised when `edit`
    // answered true.
    virtual void editStoredSessionRows(const std::function<bool(WorkspaceFeature)>& includes,
                                       const std::function<bool(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    virtual void forgetManualPreviewName(const std::string& itemID) = 0;
    // The grants follow what the undo moved back and the listed rows' dates are read again, once
    // (MainWorkspaceViewModel::followCommittedMoves).
    virtual void followCommittedMoves(std::vector<WorkspaceCommittedMove> moves) = 0;
    virtual Infrastructure::WorkspaceSecurityScopeStore& importedAccess() = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;
    // The end of a long undo, applied a slice per main-thread turn
    // (MainWorkspaceViewModel::runInSlices); the workbench is busy until the last step.
    virtual void runInSlices(std::function<bool()> step) = 0;
    // Drops `held` off the main thread (MainWorkspaceViewModel::releaseInBackground).
    virtual void releaseInBackground(std::shared_ptr<void> held) = 0;
};

// The workbench's undo part: the rows recorded for the undo of each previewed rename and attribute
// request, the histories of committed requests, the redo target, the undo and redo commands, and
// the hold an undo keeps on the workbench until it is answered. Used on the main executor only.
//
// With a cold store in the environment, the rows of every request older than the newest of its
// history, and those of the newest too when they are many (environment's undoRowsOnDiskFrom), are
// written there on a worker thread and dropped from memory (swapped in on the main executor while
// the request's rows are still those written). An undo of such a request reads them back on a
// worker, the workbench held as by the undo itself, before it is sent; rows that cannot be read
// back refuse the undo, which then touches no file. Without a store, or when it cannot keep them,
// the rows stay in memory.
class WorkspaceUndoPart {
public:
    using UUID = BatchRenameCore::UUID;

    explicit WorkspaceUndoPart(WorkspaceUndoHost& host) : m_host(host) {}
    ~WorkspaceUndoPart();
    WorkspaceUndoPart(const WorkspaceUndoPart&) = delete;
    WorkspaceUndoPart& operator=(const WorkspaceUndoPart&) = delete;

    // MARK: - Observation

    // A view that shows the undo or redo command registers here: it hears `undoAvailability` when
    // either is offered or withdrawn, and no other change of the workbench.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }
    // Announces `undoAvailability` when isUndoEnabled() or isRedoEnabled() answers otherwise than at
    // the last announcement (what they read changes in the workbench, which asks after its changes).
    void announceAvailabilityIfChanged() {
        const std::pair availability{isUndoEnabled(), isRedoEnabled()};
        if (availability == m_announcedAvailability) return;
        announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::undoAvailability,
                            WorkspaceChangePhase::willChange);
        m_announcedAvailability = availability;
        announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::undoAvailability,
                            WorkspaceChangePhase::didChange);
    }

    // MARK: - Undo and redo

    // The undo command is offered: a rename or attribute feature is open and idle, its status
    // allows undo, and the batch undo would reverse still has its recorded rows.
    bool isUndoEnabled() const;
    // Undoes the last batch of the open feature: through the action table, or in the workbench
    // alone for a rename batch that changed nothing on disk.
    void undo();
    // Redo prepares a fresh preview of the last undone rename batch; nothing executes it.
    bool isRedoEnabled() const;
    void redo();
    // An undo handed to the operation side and not answered yet holds the workbench as a batch
    // does; the operation side ends it when the answer (or its failure) comes back.
    bool isUndoUnderWay() const { return m_undoUnderWay; }
    void endUndoUnderWay();

    // MARK: - Answers of an undo

    // Applies the answer of an undo to the rows, the undo memory and the status line.
    // A list of `undoSliceRows` rows or more takes the answer of a rename's undo a slice of rows per
    // main-thread turn; the workbench is busy, and the status line says nothing new, until the last.
    void markUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    void markUndoResult(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> envelope);
    static constexpr std::size_t undoSliceRows = 1024;
    void markAttributeUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope);
    // Completes the undo of a rename batch that changed nothing on disk, as if the operation side
    // had answered it; nothing when the request has no recorded rows.
    void markUIOnlyRenameUndoSucceeded(const UUID& requestID);
    // The rows of one list put back where the undo of a rename left their items, changed in place;
    // true when a row moved back.
    // With `moved`, the rows' grants and dates are left to follow: each move is added there (with
    // its row's index when `listed`); without, they follow before the call returns.
    bool restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows, const WorkspaceUndoRowSnapshot& sourceRows,
                                    const BatchRenameCore::ResultEnvelopeV1& envelope,
                                    std::vector<WorkspaceCommittedMove>* moved = nullptr, bool listed = false);
    // The recorded dates put back on one list, changed in place; true when a restored row's dates
    // differed.
    static bool restoreAttributeRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                              const WorkspaceUndoRowSnapshot& sourceRows,
                                              const BatchRenameCore::ResultEnvelopeV1& envelope);
    // A committed item that left something on disk to take back: a batch with none has nothing to undo.
    static bool changedDisk(const BatchRenameCore::ResultItemV1& item);
    // The operation side refused to undo the current request: it leaves the undo memory.
    void discardCurrentUndoRecoveryContext();
    void discardCurrentAttributeUndoRecoveryContext();

    // MARK: - Undo memory

    // Records the rows as they are now as the undo rows of a previewed rename request (unless it
    // is the request the undo button reverses next) or of an attribute request (unless it is
    // committed already); other requests record nothing.
    void recordUndoSourceRows(const BatchRenameCore::OperationRequestV1& request);
    // Starts capturing, on a worker, the rows `request` records once its plan is bound: a long
    // list's capture takes longer than a frame. The caller keeps the recorded values of the rows
    // (identifiers, locations, dates) as they are until recordUndoSourceRows(request), which then
    // takes the capture, waiting for it if need be. Nothing when the request records nothing or no
    // worker can be started.
    void captureRowsAhead(const BatchRenameCore::OperationRequestV1& request);
    // A capture started by captureRowsAhead() is still under way.
    bool isCapturingRowsAhead() const;
    // Waits for a capture under way to end: the rows are about to change, or the workbench goes.
    void waitForRowsCapturedAhead();
    // The plan the capture was made for will not be bound: an ended capture is dropped (one under
    // way is dropped by the next capture or record).
    void forgetRowsCapturedAhead();
    // A bound plan was dropped: the rows recorded only for its request go.
    void forgetRowsOfUnboundRequest(const UUID& requestID);
    // Remembers an executed request for undo (`operation`: the bound plan's operation).
    void rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                 const std::optional<std::string>& operation);
    // The same where the caller has read whether any committed item can be undone (`changesDisk`).
    void rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                 const std::optional<std::string>& operation, bool changesDisk);
    // The rename request the undo of `feature`'s page reverses next: the newest batch that page
    // ran (each rename page undoes its own batches, the pages sharing one history in time order).
    std::optional<UUID> renameRecoveryRequestID(WorkspaceFeature feature) const;
    // The attribute requests recorded in the undo histories of the attribute features.
    std::set<UUID> committedAttributeRequestIDs() const;
    // The attribute request the undo button reverses next in the open feature.
    std::optional<UUID> currentAttributeRecoveryRequestID() const;
    // Put the undo eligibility of the last committed rename or attribute batch back into the
    // status; true when that batch can still be undone.
    bool restoreLastRenameUndoEligibilityIfAvailable();
    bool restoreLastAttributeUndoEligibilityIfAvailable();
    // Forgets the rename undo memory.
    void clearUndoRecoveryContext();

private:
    // Hands `requestID` to the operation side's undo and holds the workbench until it answers.
    void sendUndo(const UUID& requestID);
    // Takes the feature an undo answer belongs to (the open one when no undo was sent).
    WorkspaceFeature takeUndoOriginFeature();
    void markAttributeUndoResult(const BatchRenameCore::ResultEnvelopeV1& envelope, WorkspaceFeature feature);
    void discardAttributeUndoRecoveryContext(WorkspaceFeature feature);
    // The last undoable attribute request of `feature`.
    std::optional<UUID> lastAttributeRecoveryRequestID(WorkspaceFeature feature) const;
    // Puts the rows of `requestID` (listed, and in every stored session) back where the undo left
    // their items; then calls `then` (on a later turn for a long list).
    void restoreRenameRowsAfterUndo(std::shared_ptr<const BatchRenameCore::ResultEnvelopeV1> envelope,
                                    const UUID& requestID, std::function<void()> then);
    // The rest of a rename's undo answer once its rows are back: the undo memory and the status line.
    void finishRenameUndo(const BatchRenameCore::ResultEnvelopeV1& envelope, WorkspaceFeature feature,
                          const std::optional<UUID>& requestID);
    // Keys read in place from the envelope's items.
    using ResultItemsByID = std::unordered_map<std::string_view, const BatchRenameCore::ResultItemV1*>;
    bool restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows, const WorkspaceUndoRowSnapshot& sourceRows,
                                    const BatchRenameCore::ResultEnvelopeV1& envelope, const ResultItemsByID& items,
                                    std::vector<WorkspaceCommittedMove>* moved, bool listed);
    // One row put back (the row at `index` of its list); false when its item says it stays.
    bool restoreRenameRowAfterUndo(WorkspaceFileRow& row, std::size_t index, const WorkspaceUndoRowSnapshot& sourceRows,
                                   const ResultItemsByID& items, bool succeeded,
                                   std::vector<WorkspaceCommittedMove>& moves);
    // Puts the recorded dates of `requestID` back on the listed rows and the attribute sessions.
    void restoreAttributeRowsAfterUndo(const BatchRenameCore::ResultEnvelopeV1& envelope, const UUID& requestID);
    void rememberAttributeRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope, bool anyUndoable);
    // `requestID` is in the rename history.
    bool isCommittedRename(const UUID& requestID) const;
    // Where the rows of `request` are recorded; nothing when it records none.
    std::map<UUID, WorkspaceUndoRowSnapshot>* undoSourceRowsFor(const BatchRenameCore::OperationRequestV1& request);
    // The snapshot a new capture shares unchanged rows with.
    WorkspaceUndoRowSnapshot previousCapture() const;
    // Sets the open feature's undo and redo eligibility.
    void setOpenUndoEligibility(bool undoEligible, bool redoEligible);

    // Which undo memory: the rename requests' or the attribute requests'.
    enum class Memory { rename, attributes };
    std::map<UUID, WorkspaceUndoRowSnapshot>& rowsOf(Memory memory);
    // True when `requestID` is in the history of `memory` and is not the newest request there.
    bool isOlderThanNewest(Memory memory, const UUID& requestID) const;
    // True when the rows `snapshot` of `requestID` are read rarely enough to be kept in the cold
    // store: those of a request older than the newest of `memory`, and those of a long list
    // (environment's undoRowsOnDiskFrom) of any request in its history that no undo is reading.
    bool keepsRowsOnDisk(Memory memory, const UUID& requestID, const WorkspaceUndoRowSnapshot& snapshot) const;
    // Starts writing the in-memory rows of every request of `memory` that keepsRowsOnDisk to the
    // cold store, on a worker thread.
    void setAsideRowsReadRarely(Memory memory);
    using SetAsideRows = std::vector<std::pair<UUID, WorkspaceUndoRowSnapshot>>;
    // Takes on the main executor what writer `writer` kept (`kept[i]` for `written[i]`, nullopt
    // when the store could not keep it).
    void takeSetAsideRows(Memory memory, std::uint64_t writer, const SetAsideRows& written,
                          std::vector<std::optional<WorkspaceUndoRowSnapshot>>& kept);
    // How set-aside rows came back for an undo: in memory, or not, because their bytes are not whole
    // (they never will be) or because there was no memory for them (they may be later).
    enum class RowsReadBack { inMemory, unreadable, noMemory };
    // `setAside` read back into `loaded` (on any thread).
    static RowsReadBack readSetAside(const WorkspaceUndoRowSnapshot& setAside, std::optional<WorkspaceUndoRowSnapshot>& loaded);
    // Brings the rows of `requestID` back into memory for its undo.
    RowsReadBack readBackRows(Memory memory, const UUID& requestID);
    // Starts reading the set-aside rows of `requestID` back on a worker, the workbench held as by an
    // undo under way; once they are back the undo goes on as undo() does with rows in memory
    // (takeRowsReadBack). False, with nothing started, when its rows are in memory or no worker
    // can be started.
    bool readRowsBackThenUndo(Memory memory, const UUID& requestID, WorkspaceFeature feature);
    // Takes on the main executor what reader `reader` read of `setAside`: `loaded` (nullopt when it
    // could not be read, `outcome` saying why). Rows read back are kept and undone; rows that were
    // not refuse the undo (refuseUndoNotReadBack), the status line otherwise as before.
    void takeRowsReadBack(Memory memory, std::uint64_t reader, const UUID& requestID, WorkspaceFeature feature,
                          const WorkspaceUndoRowSnapshot& setAside, std::optional<WorkspaceUndoRowSnapshot>& loaded,
                          RowsReadBack outcome);
    // Sends the undo of `requestID`, its rows in memory (or undoes a rename that changed nothing on
    // disk in the workbench alone); false when there is nothing to send it to.
    bool undoWithRowsAtHand(Memory memory, const UUID& requestID, WorkspaceFeature feature);
    // The undo of the newest request of `feature` could not read its rows back (`why`), and nothing
    // was undone; the status line and a notice say so. Rows found unreadable take that request and
    // every one before it out of the memory (they can no longer be undone); without memory for
    // them the undo stays offered.
    void refuseUndoNotReadBack(WorkspaceFeature feature, RowsReadBack why);

    friend struct MainWorkspaceViewModelUndoTestAccess;
    friend struct MainWorkspaceViewModelUndoMemoryTestAccess;
    friend struct MainWorkspaceViewModelListTestAccess;
    friend struct WorkspaceResultsPartTestAccess;

    WorkspaceUndoHost& m_host;
    WorkspacePartChanges m_changes;
    // Undo and redo as last announced.
    std::pair<bool, bool> m_announcedAvailability{false, false};
    // The feature whose undo was last sent to the operation side: the answer belongs to it even
    // when another feature is open by the time it arrives.
    std::optional<WorkspaceFeature> m_undoOriginFeature;
    bool m_undoUnderWay = false;
    // The rows captured last for undo, shared with the next capture while some request holds them.
    WorkspaceUndoRowSnapshot::WeakReference m_lastUndoRowSnapshot;
    // The rows of a request captured on a worker before its plan is bound.
    struct RowsCapturedAhead;
    std::shared_ptr<RowsCapturedAhead> m_rowsCapturedAhead;
    std::map<UUID, WorkspaceUndoRowSnapshot> m_renameUndoSourceRowsByRequestID{};
    std::map<UUID, bool> m_renameUndoRequiresFilesystemByRequestID{};
    // The newest committed rename request of either page.
    std::optional<UUID> m_recoveryRequestID{};
    std::vector<UUID> m_renameRecoveryRequestHistory{};
    // The page each committed rename request ran on.
    std::map<UUID, WorkspaceFeature> m_renameFeatureByRequestID{};
    // Earlier batches left the rename history at the undo depth: they can no longer be undone.
    bool m_renameUndoHistoryTrimmed = false;
    std::map<UUID, WorkspaceUndoRowSnapshot> m_attributeUndoSourceRowsByRequestID{};
    std::map<WorkspaceFeature, std::vector<UUID>> m_attributeRecoveryRequestHistoryByFeature{};
    std::optional<UUID> m_redoRecoveryRequestID{};

    // The open feature's status line while an undo's rows are read back, put back if it sends nothing.
    std::optional<WorkspaceOperationStatus> m_statusBeforeReadingRowsBack;
    // Setting rows aside: the requests whose rows a writer is writing, and the writers and the
    // readers of an undo's rows (joined when their result is taken, or when the part goes). Tasks
    // posted by either check `m_alive`.
    std::set<UUID> m_rowsBeingSetAside{};
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::uint64_t m_nextSetAsideWriter = 0;
    std::map<std::uint64_t, std::jthread> m_setAsideWriters{};
};

} // namespace LQBatchRename

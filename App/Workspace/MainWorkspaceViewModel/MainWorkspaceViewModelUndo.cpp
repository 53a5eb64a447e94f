/*
 * Sends undo, redo and cancel requests for batches and puts the listed rows back once an undo is
 * answered. undo() goes through sendUndo, which marks the workbench busy; the answer then comes in
 * through a mark method that restores rows, or through a discard method that only forgets the
 * batch. These entry points first end the busy mark and then take the feature the undo was sent
 * from, because another feature may be open by now. The recorded rows are kept by request
 * identifier, and the last identifier in a history is the batch to undo next. Restoring must come
 * before erasing, since it looks up those recorded rows.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>
#include <unordered_map>

namespace LQBatchRename {

namespace {

using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using Phase = WorkspaceOperationPhase::Case;

// The items of one envelope by item identifier (identifiers of one envelope are unique).
std::unordered_map<std::string, const ResultItemV1*> itemsByID(const ResultEnvelopeV1& envelope) {
    // The map holds pointers into the envelope, so the envelope must outlive it and stay
    // unchanged.
    std::unordered_map<std::string, const ResultItemV1*> items;
    items.reserve(envelope.items().size());
    for (const auto& item : envelope.items()) items.emplace(item.itemID(), &item);
    return items;
}

// The status-line text of the envelope's recovery action; `fallback` without one, or for a code
// the table has no text for (the code is logged with the answer, never shown).
std::string recoveryActionMessage(const ResultEnvelopeV1& envelope, std::string_view fallback) {
    const auto& code = envelope.recoveryAction();
    const auto text = code ? WorkspaceOperationStatus::recoveryActionText(*code) : std::nullopt;
    return std::string(text.value_or(fallback));
}

bool hasRecordedRows(const std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& snapshots,
                     const std::optional<BatchRenameCore::UUID>& requestID) {
    // No request, an unknown request and an empty record all give false: without recorded rows
    // there is nothing to put back.
    if (!requestID) return false;
    const auto found = snapshots.find(*requestID);
    return found != snapshots.end() && !found->second.empty();
}

} // namespace

// MARK: - Undo

bool MainWorkspaceViewModel::isUndoEnabled() const {
    // Rows put back while a batch, a preview or an import is under way would be overwritten by it.
    if (!m_operationStatus.undoEligible || isBusy()) return false;
    // Attribute batches have a history for each feature, while the rename features share one
    // memory with m_recoveryRequestID as its current batch. Creation and extraction fall through
    // to false.
    if (isAttributeFeature(m_selectedFeature)) {
        return hasRecordedRows(m_attributeUndoSourceRowsByRequestID, currentAttributeRecoveryRequestID());
    }
    if (isRenameFeature(m_selectedFeature)) return hasRecordedRows(m_renameUndoSourceRowsByRequestID, m_recoveryRequestID);
    return false;
}

void MainWorkspaceViewModel::undo() {
    if (!isUndoEnabled()) return;
    // An origin left from an earlier undo would send this answer to the wrong feature. Once
    // cleared, takeUndoOriginFeature falls back to the open feature.
    m_undoOriginFeature.reset();
    if (isAttributeFeature(m_selectedFeature)) {
        const auto requestID = currentAttributeRecoveryRequestID();
        // Leaving here, before the busy mark is set, matters: with no action to send to, no answer
        // would come to end it.
        if (!requestID || !m_actions.undo) return;
        // Recorded before sending, so even an answer given during the call finds its feature.
        m_undoOriginFeature = m_selectedFeature;
        sendUndo(*requestID);
        return;
    }
    if (!m_recoveryRequestID) return;
    const UUID requestID = *m_recoveryRequestID;
    // A batch whose committed items changed nothing on disk is undone here alone.
    if (const auto flag = m_renameUndoRequiresFilesystemByRequestID.find(requestID);
        flag != m_renameUndoRequiresFilesystemByRequestID.end() && !flag->second) {
        // Only an entry that says false leads here. A batch without an entry is sent as a normal
        // undo.
        markUIOnlyRenameUndoSucceeded(requestID);
        return;
    }
    if (!m_actions.undo) return;
    m_undoOriginFeature = m_selectedFeature;
    sendUndo(requestID);
}

void MainWorkspaceViewModel::sendUndo(const UUID& requestID) {
    // Busy from here: a start, an edit or an import now would act on rows the undo is moving.
    m_undoUnderWay = true;
    auto status = m_operationStatus;
    // This is the phase a batch shows as well; cancel() tells the two apart by m_undoUnderWay.
    status.phase = WorkspaceOperationPhase::of(Phase::running);
    status.completed = 0;
    status.message = "正在撤回…";
    setOperationStatus(std::move(status));
    // A copy: the closure may replace the action table while it runs.
    auto send = m_actions.undo;
    send(requestID);
}

void MainWorkspaceViewModel::endUndoUnderWay() {
    // Makes a second call harmless. An undo done here alone never set the mark, so its answer
    // passes through without starting held imports.
    if (!m_undoUnderWay) return;
    m_undoUnderWay = false;
    // Whoever ends the undo sets the status line next; imports that waited for it start now.
    startImportEntriesHeldForBatch();
}

// Builds the envelope a successful undo would have brought and hands it to markUndoResult, so
// rows, history and status follow one path for both kinds of undo.
void MainWorkspaceViewModel::markUIOnlyRenameUndoSucceeded(const UUID& requestID) {
    const auto found = m_renameUndoSourceRowsByRequestID.find(requestID);
    if (found == m_renameUndoSourceRowsByRequestID.end() || found->second.empty()) return;
    std::vector<std::string> rowIDs;
    rowIDs.reserve(found->second.size());
    found->second.forEach([&](const WorkspaceUndoRowRecord& record) { rowIDs.push_back(record.id()); });
    // Sorted so that the items have the same order whatever order the recorded rows are visited
    // in.
    std::sort(rowIDs.begin(), rowIDs.end());

    std::vector<ResultItemV1> items;
    items.reserve(rowIDs.size());
    for (auto& rowID : rowIDs) {
        try {
            // Each item is marked committed, which the restore step reads as put back. A row whose
            // item is left out is still restored, because the envelope as a whole succeeded.
            items.emplace_back(std::move(rowID), BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed,
                               std::nullopt, std::nullopt, false, false, false);
        } catch (...) {
            // An identifier the result cannot carry is left out.
        }
    }
    std::optional<ResultEnvelopeV1> envelope;
    try {
        // Taken before the items are moved into the envelope; afterwards their size would no
        // longer be reliable. Three items give a total and a completed count of 3.
        const auto count = static_cast<std::int64_t>(items.size());
        const auto& plan = m_preview->activePlan();
        // The envelope needs a digest even when no plan is bound, hence the filler; the handling
        // of the result below does not read it.
        auto digest = plan ? plan->planDigest() : BatchRenameCore::DigestV1(std::string(64, '0'));
        envelope.emplace(requestID, std::move(digest), ResultEnvelopeStateV1::succeeded,
                         BatchRenameCore::ResultCountsV1(count, count, 0, 0, 0), std::move(items), std::nullopt,
                         std::nullopt);
    } catch (...) {
        // History, recorded rows and status are still untouched here, so the batch stays as
        // undoable as it was.
        return; // nothing changes
    }
    markUndoResult(*envelope);
}

void MainWorkspaceViewModel::markUndoResult(const ResultEnvelopeV1& envelope) {
    endUndoUnderWay();
    // Rows are matched by identifier, so the rows of a feature that is no longer open are put
    // back in its stored session; its status line there tells the outcome.
    const WorkspaceFeature feature = takeUndoOriginFeature();
    if (isAttributeFeature(feature)) {
        markAttributeUndoResult(envelope, feature);
        return;
    }
    // An answer that belongs to neither an attribute nor a rename feature ends here; only the busy
    // mark has been lifted.
    if (!isRenameFeature(feature)) return;
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    if (m_recoveryRequestID) {
        const UUID requestID = *m_recoveryRequestID;
        // Runs for a failed undo too, since single items may have been put back. It must precede
        // the erasing below, which removes the rows it reads.
        restoreRenameRowsAfterUndo(envelope, requestID);
        // Only a complete success drops the batch. Otherwise it stays current with its recorded
        // rows, so the undo can be tried again.
        if (succeeded) {
            m_renameUndoSourceRowsByRequestID.erase(requestID);
            m_renameUndoRequiresFilesystemByRequestID.erase(requestID);
            std::erase(m_renameRecoveryRequestHistory, requestID);
            const bool redoable = std::any_of(envelope.items().begin(), envelope.items().end(),
                                              [](const ResultItemV1& item) { return item.redoEligible(); });
            // With a history of A then B, undoing B offers B for redo, if any of its items allows
            // it, and makes A the next batch to undo.
            m_redoRecoveryRequestID = redoable ? std::optional<UUID>(requestID) : std::nullopt;
            m_recoveryRequestID = m_renameRecoveryRequestHistory.empty()
                                      ? std::nullopt
                                      : std::optional<UUID>(m_renameRecoveryRequestHistory.back());
        }
    }
    const bool stillUndoable = std::any_of(envelope.items().begin(), envelope.items().end(),
                                           [](const ResultItemV1& item) { return item.undoEligible(); });
    editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(succeeded ? Phase::succeeded : Phase::partial);
        // The longer success text is for one case: older batches were dropped from the history and
        // this was the last one kept. While another batch can still be undone, the short text is
        // used.
        status.message = !succeeded ? recoveryActionMessage(envelope, "撤回未完成，已安全停止")
                         : m_renameUndoHistoryTrimmed && !m_recoveryRequestID
                             ? "已安全撤回，可生成全新恢复预览；更早的批次已超出可撤回的次数，无法再撤回"
                             : "已安全撤回，可生成全新恢复预览";
        status.retryEligibleItemIDs.clear();
        // m_recoveryRequestID has already moved on after a success, so this asks about the next
        // older batch. After a failure, one item that can still be undone is enough.
        status.undoEligible =
            (!succeeded && stillUndoable) || hasRecordedRows(m_renameUndoSourceRowsByRequestID, m_recoveryRequestID);
        status.redoEligible = m_redoRecoveryRequestID.has_value();
    });
}

// Takes the answer straight in as an attribute one. The origin can be taken only once, so the
// overload below gets the feature as an argument.
void MainWorkspaceViewModel::markAttributeUndoResult(const ResultEnvelopeV1& envelope) {
    endUndoUnderWay();
    markAttributeUndoResult(envelope, takeUndoOriginFeature());
}

void MainWorkspaceViewModel::markAttributeUndoResult(const ResultEnvelopeV1& envelope, WorkspaceFeature feature) {
    // The batch is found through the feature's own history and not through the envelope, so the
    // newest entry must be the one that was undone.
    if (const auto requestID = lastAttributeRecoveryRequestID(feature)) {
        restoreAttributeRowsAfterUndo(envelope, *requestID);
        // The request leaves the memory whatever the undo achieved.
        m_attributeUndoSourceRowsByRequestID.erase(*requestID);
        std::erase(m_attributeRecoveryRequestHistoryByFeature[feature], *requestID);
    }
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(succeeded ? Phase::succeeded : Phase::partial);
        status.message = succeeded ? "已撤回时间属性修改" : recoveryActionMessage(envelope, "撤回未完成");
        status.retryEligibleItemIDs.clear();
        // Asked after the erasing: with A then B in the history, B is gone and this looks at A.
        status.undoEligible = hasRecordedRows(m_attributeUndoSourceRowsByRequestID, lastAttributeRecoveryRequestID(feature));
        // Redo exists for the rename features only; isRedoEnabled() refuses the others.
        status.redoEligible = false;
    });
}

// MARK: - Putting rows back

void MainWorkspaceViewModel::restoreRenameRowsAfterUndo(const ResultEnvelopeV1& envelope, const UUID& requestID) {
    const auto found = m_renameUndoSourceRowsByRequestID.find(requestID);
    // Without recorded rows the whole step is left out, including the status marks of failed
    // items.
    if (found == m_renameUndoSourceRowsByRequestID.end() || found->second.empty()) return;
    // A copy shares the recorded rows and stays valid while the memory changes.
    const WorkspaceUndoRowSnapshot sourceRows = found->second;

    bool moved = false;
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_rows.size()},
             [&](std::vector<WorkspaceFileRow>& rows) { moved = restoreRenameRowsAfterUndo(rows, sourceRows, envelope); });
    // Marks alone do not count. Only a changed location makes the plan stale and calls for new
    // names; rows that merely failed keep the revision and the binding.
    if (moved) {
        raiseSourceRevision();
        clearActivePlanBinding();
        m_preview->refreshLocalPreview();
    }
    // Stored sessions keep what the undo did to their rows too; only a move makes their plan stale.
    for (auto& [feature, session] : m_featureSessions) {
        // Worked out on a copy, so a session in which nothing matched is left as it is and keeps
        // its revision.
        auto rows = session.rows;
        const bool sessionMoved = restoreRenameRowsAfterUndo(rows, sourceRows, envelope);
        if (rows == session.rows) continue;
        session.rows = std::move(rows);
        if (sessionMoved) ++session.sourceRevision;
    }
}

// Returns whether any row changed its location. Inside the switch, continue goes to the next row
// and leaves this one where it is, while break goes on to put it back.
bool MainWorkspaceViewModel::restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                                        const WorkspaceUndoRowSnapshot& sourceRows,
                                                        const ResultEnvelopeV1& envelope) {
    const auto items = itemsByID(envelope);
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    // The grants follow the rows in one pass over the store (each folder resolved once).
    std::vector<std::pair<std::string, std::string>> moves;
    for (auto& row : rows) {
        const WorkspaceUndoRowRecord* source = sourceRows.find(row.id());
        const auto itemEntry = items.find(row.id());
        const ResultItemV1* item = itemEntry == items.end() ? nullptr : itemEntry->second;
        if (!item) {
            // The envelope says nothing about this row. It is put back only if the undo succeeded
            // as a whole and the row was recorded with the batch; otherwise its place is not
            // known.
            if (!source || !succeeded) continue;
        } else {
            switch (item->state()) {
            // A failed or cancelled item changes only the row's mark; its location and its manual
            // name stay.
            case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item->errorCode()); continue;
            case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); continue;
            // The undo never reached the item: it is still where the batch put it.
            case ResultItemStateV1::notStarted: continue;
            case ResultItemStateV1::prepared:
            case ResultItemStateV1::executing:
            case ResultItemStateV1::committed: break;
            }
        }
        // The paths are compared in standardized form, so two spellings of one place do not count
        // as a move.
        if (source && Infrastructure::ProcessingPaths::standardized(source->sourceURL) !=
                          Infrastructure::ProcessingPaths::standardized(row.sourceURL)) {
            // The pair needs the old path first, so it must be stored before the next line
            // replaces the row's location.
            moves.emplace_back(row.sourceURL, source->sourceURL);
            row.applyCommittedLocation(source->sourceURL, *m_environment.fileFacts);
        }
        row.status = WorkspaceRowStatus::awaitingPreview();
        // A manual name kept here would be sent as an explicit name with the next preview and
        // would repeat the rename just undone.
        m_preview->forgetManualPreviewName(row.id());
    }
    if (!moves.empty()) m_importedAccess->rebind(moves);
    return !moves.empty();
}

// Works like its rename counterpart but restores dates: no location changes, so no grant has to
// follow.
void MainWorkspaceViewModel::restoreAttributeRowsAfterUndo(const ResultEnvelopeV1& envelope, const UUID& requestID) {
    const auto found = m_attributeUndoSourceRowsByRequestID.find(requestID);
    if (found == m_attributeUndoSourceRowsByRequestID.end() || found->second.empty()) return;
    const WorkspaceUndoRowSnapshot sourceRows = found->second;
    // The listed rows take their dates back; their revision and preview stay as they are.
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_rows.size()},
             [&](std::vector<WorkspaceFileRow>& rows) { restoreAttributeRowsAfterUndo(rows, sourceRows, envelope); });
    // Both attribute sessions are searched, whichever feature the undo came from. Rows are matched
    // by identifier, so a session without them stays as it is.
    for (const WorkspaceFeature feature : {WorkspaceFeature::fileAttributes, WorkspaceFeature::folderAttributes}) {
        const auto stored = m_featureSessions.find(feature);
        if (stored == m_featureSessions.end()) continue;
        auto& session = stored->second;
        auto rows = session.rows;
        const bool datesChanged = restoreAttributeRowsAfterUndo(rows, sourceRows, envelope);
        if (rows == session.rows) continue;
        session.rows = std::move(rows);
        // A stored session goes stale only when a date really changed. A new row mark is kept
        // without raising the revision.
        if (datesChanged) ++session.sourceRevision;
    }
}

// Returns whether any date differed from the recorded one, not whether any row was touched.
bool MainWorkspaceViewModel::restoreAttributeRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                                           const WorkspaceUndoRowSnapshot& sourceRows,
                                                           const ResultEnvelopeV1& envelope) {
    const auto items = itemsByID(envelope);
    bool datesDiffered = false;
    for (auto& row : rows) {
        const WorkspaceUndoRowRecord* source = sourceRows.find(row.id());
        const auto itemEntry = items.find(row.id());
        if (itemEntry == items.end()) {
            // A recorded row that the envelope does not name waits for a preview again, but its
            // dates are left alone because nothing says they were put back.
            if (source) row.status = WorkspaceRowStatus::awaitingPreview();
            continue;
        }
        const ResultItemV1& item = *itemEntry->second;
        switch (item.state()) {
        case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item.errorCode()); break;
        case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); break;
        // The undo did not reach this item, so the row keeps the dates and the mark the batch gave
        // it.
        case ResultItemStateV1::notStarted: break;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing:
        case ResultItemStateV1::committed:
            if (source) {
                // Compared before the two assignments, which would make the values equal. Recorded
                // dates that already match leave the result false.
                if (row.createdAt != source->createdAt || row.modifiedAt != source->modifiedAt) datesDiffered = true;
                row.createdAt = source->createdAt;
                row.modifiedAt = source->modifiedAt;
            }
            row.status = WorkspaceRowStatus::awaitingPreview();
            break;
        }
    }
    return datesDiffered;
}

// MARK: - Forgetting undo context

void MainWorkspaceViewModel::discardCurrentUndoRecoveryContext() {
    // The same first two steps as for a result, but no row is put back: only the record of the
    // batch is forgotten.
    endUndoUnderWay();
    const WorkspaceFeature feature = takeUndoOriginFeature();
    if (isAttributeFeature(feature)) {
        discardAttributeUndoRecoveryContext(feature);
        return;
    }
    // The rename memory belongs to the rename features; another feature only closes its controls.
    bool undoEligible = false;
    if (isRenameFeature(feature) && m_recoveryRequestID) {
        const UUID requestID = *m_recoveryRequestID;
        m_renameUndoSourceRowsByRequestID.erase(requestID);
        m_renameUndoRequiresFilesystemByRequestID.erase(requestID);
        std::erase(m_renameRecoveryRequestHistory, requestID);
        // The next older batch becomes current: dropping B from A then B leaves A. With nothing
        // left, undo is closed.
        m_recoveryRequestID = m_renameRecoveryRequestHistory.empty()
                                  ? std::nullopt
                                  : std::optional<UUID>(m_renameRecoveryRequestHistory.back());
        // The offer to redo goes along with the forgotten batch, even if it came from an earlier
        // undo.
        m_redoRecoveryRequestID.reset();
        // An identifier is enough to show the control here; isUndoEnabled() still asks whether its
        // rows were recorded.
        undoEligible = m_recoveryRequestID.has_value();
    }
    editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.undoEligible = undoEligible;
        status.redoEligible = false;
    });
}

void MainWorkspaceViewModel::discardCurrentAttributeUndoRecoveryContext() {
    endUndoUnderWay();
    discardAttributeUndoRecoveryContext(takeUndoOriginFeature());
}

void MainWorkspaceViewModel::discardAttributeUndoRecoveryContext(WorkspaceFeature feature) {
    bool undoEligible = false;
    // With an empty history there is nothing to forget, and the status below simply closes both
    // controls.
    if (const auto requestID = lastAttributeRecoveryRequestID(feature)) {
        m_attributeUndoSourceRowsByRequestID.erase(*requestID);
        std::erase(m_attributeRecoveryRequestHistoryByFeature[feature], *requestID);
        undoEligible = hasRecordedRows(m_attributeUndoSourceRowsByRequestID, lastAttributeRecoveryRequestID(feature));
    }
    editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.undoEligible = undoEligible;
        status.redoEligible = false;
    });
}

// MARK: - The feature an undo answer belongs to

WorkspaceFeature MainWorkspaceViewModel::takeUndoOriginFeature() {
    // Without a recorded origin the open feature is meant. Reading clears it, so it must be taken
    // exactly once for each answer and passed on from there.
    const WorkspaceFeature feature = m_undoOriginFeature.value_or(m_selectedFeature);
    m_undoOriginFeature.reset();
    return feature;
}

std::optional<MainWorkspaceViewModel::UUID> MainWorkspaceViewModel::lastAttributeRecoveryRequestID(
    WorkspaceFeature feature) const {
    if (!isAttributeFeature(feature)) return std::nullopt;
    const auto history = m_attributeRecoveryRequestHistoryByFeature.find(feature);
    // Looked up with find because this method is const and must not add an empty history for a
    // feature that has none.
    if (history == m_attributeRecoveryRequestHistoryByFeature.end() || history->second.empty()) return std::nullopt;
    return history->second.back();
}

// The open feature's status goes through setOperationStatus, while that of a stored session is
// edited in place. A feature that is neither open nor stored has no status to edit, and the edit
// is not called.
void MainWorkspaceViewModel::editFeatureStatus(WorkspaceFeature feature,
                                               const std::function<void(WorkspaceOperationStatus&)>& edit) {
    if (feature == m_selectedFeature) {
        auto status = m_operationStatus;
        edit(status);
        setOperationStatus(std::move(status));
        return;
    }
    if (const auto stored = m_featureSessions.find(feature); stored != m_featureSessions.end()) {
        edit(stored->second.operationStatus);
    }
}

// MARK: - Redo

bool MainWorkspaceViewModel::isRedoEnabled() const {
    // All four conditions must hold. The identifier is tested as well as the flag because redo()
    // reads it without a further check.
    return isRenameFeature(m_selectedFeature) && m_operationStatus.redoEligible && m_redoRecoveryRequestID &&
           !isBusy();
}

void MainWorkspaceViewModel::redo() {
    if (!isRedoEnabled() || !m_actions.redo) return;
    m_actions.redo(*m_redoRecoveryRequestID);
}

// MARK: - Cancel

void MainWorkspaceViewModel::cancel() {
    // Only a batch that runs can be stopped; a preview or an import under way has nothing to cancel.
    const Phase phase = m_operationStatus.phase.kind;
    if (m_undoUnderWay) return; // an undo stops at nothing: it puts back what it can
    // The batch that runs is the one to stop, whatever the list has been bound to since it began.
    std::optional<UUID> running = runningBatchRequestID();
    // The bound plan is only a substitute for when no running batch is known; it may already
    // belong to a newer preview.
    if (!running && m_preview->activePlan()) running = m_preview->activePlan()->requestID();
    // An extraction also shows the running phase; with neither a batch nor a bound plan there is
    // no request to stop, and this returns. The cancelling phase is let through, so a repeated
    // press sends the request again.
    if (!running || !isBusy() || (phase != Phase::running && phase != Phase::cancelling)) return;
    const UUID requestID = *running;
    auto status = m_operationStatus;
    // This only announces the stop. The batch is still under way and the phase keeps isBusy()
    // true.
    status.phase = WorkspaceOperationPhase::of(Phase::cancelling);
    status.message = "将在当前安全点后停止…";
    setOperationStatus(std::move(status));
    // The same condition that emitWorkspaceEvent applies, so the extraction features stay silent
    // here too. The outcome and the flag together mark a request to stop, for the batch that was
    // already running.
    if (emitsWorkspaceDiagnostics()) {
        m_diagnostics.emit(BatchRenameCore::RenameDiagnosticEventV1(
            {.stage = BatchRenameCore::RenameDiagnosticStageV1::workspaceExecutionRequested,
             .requestID = requestID,
             .operation = workspaceDiagnosticOperation(),
             .outcome = BatchRenameCore::RenameDiagnosticOutcomeV1::cancelled,
             .counts = workspaceDiagnosticCounts(),
             .flags = BatchRenameCore::RenameDiagnosticFlagsV1{.cancellationRequested = true}}));
    }
    if (m_actions.cancel) m_actions.cancel(requestID);
}

} // namespace LQBatchRename

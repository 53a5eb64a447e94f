#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceMadeOnWorker.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceSliceRows.h"

#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/Support/ColdBytes.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using WorkspaceUndoPartPhase = WorkspaceOperationPhase::Case;

// The items of one envelope by item identifier (identifiers of one envelope are unique), each
// key read in place from its item: the index lives no longer than the envelope.
std::unordered_map<std::string_view, const ResultItemV1*> itemsByID(const ResultEnvelopeV1& envelope) {
    std::unordered_map<std::string_view, const ResultItemV1*> items;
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

// What the status line and the notice say of an undo that stopped before every item was put back,
// when the answer names no recovery action of its own: whether a further undo is offered, or
// renaming is the way back.
constexpr std::string_view kUndoStoppedUndoableMessage =
    "撤回未完成，已安全停止：未撤回的项目保持现在的名称，可再点撤回";
constexpr std::string_view kUndoStoppedMessage =
    "撤回未完成，已安全停止：未撤回的项目保持现在的名称；如需改回原名，请重新命名";
constexpr std::string_view kAttributeUndoStoppedMessage = "撤回未完成：请查看列表中失败的项目";
// What the status line says of batches that can no longer be undone.
constexpr std::string_view kNoLongerUndoableMessage = "更早的批次已超出可撤回的次数，无法再撤回";
// What it says when the rows an undo would put back cannot be read back from disk.
constexpr std::string_view kUndoRowsUnreadableMessage =
    "撤回记录无法读取，这一批及更早的批次无法再撤回，文件未改动；如需改回原名，请重新命名";
// What it says when there was no memory to read them back.
constexpr std::string_view kUndoRowsWithoutMemoryMessage =
    "内存不足，撤回记录暂时无法读回，文件未改动；请关闭其他程序后再点撤回";

// The rows of a request as an undo reads them, read back when they were set aside; no rows when
// they cannot be read back.
WorkspaceUndoRowSnapshot readable(const WorkspaceUndoRowSnapshot& snapshot) {
    try {
        return snapshot.loaded();
    } catch (const BatchRenameCore::ColdBytesUnreadable&) {
        return WorkspaceUndoRowSnapshot();
    }
}

constexpr std::string_view kRenameFileOperation = "rename-file";
constexpr std::string_view kRenameFolderOperation = "rename-folder";
constexpr std::string_view kAttributesOperation = "attributes";

bool isRenameOperation(std::string_view operation) {
    return operation == kRenameFileOperation || operation == kRenameFolderOperation;
}

// Removes every occurrence of `requestID` and appends it: each request at most once, latest last.
void moveToEnd(std::vector<BatchRenameCore::UUID>& history, const BatchRenameCore::UUID& requestID) {
    std::erase(history, requestID);
    history.push_back(requestID);
}

// Keeps the newest `kWorkspaceUndoDepth` requests of `history` and releases the recorded rows of
// the others; true when some were released.
bool trimToUndoDepth(std::vector<BatchRenameCore::UUID>& history,
                     std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& rowsByRequestID) {
    if (history.size() <= kWorkspaceUndoDepth) return false;
    const auto beyond = history.end() - static_cast<std::ptrdiff_t>(kWorkspaceUndoDepth);
    for (auto it = history.begin(); it != beyond; ++it) rowsByRequestID.erase(*it);
    history.erase(history.begin(), beyond);
    return true;
}

bool hasRecordedRows(const std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& snapshots,
                     const std::optional<BatchRenameCore::UUID>& requestID) {
    if (!requestID) return false;
    const auto found = snapshots.find(*requestID);
    return found != snapshots.end() && !found->second.empty();
}

} // namespace

// MARK: - Undo

bool WorkspaceUndoPart::isUndoEnabled() const {
    // Rows put back while a batch, a preview or an import is under way would be overwritten by it.
    if (!m_host.operationStatus().undoEligible || m_host.isBusy()) return false;
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (isAttributeFeature(feature)) {
        return hasRecordedRows(m_attributeUndoSourceRowsByRequestID, currentAttributeRecoveryRequestID());
    }
    if (isRenameFeature(feature)) {
        return hasRecordedRows(m_renameUndoSourceRowsByRequestID, renameRecoveryRequestID(feature));
    }
    return false;
}

bool WorkspaceUndoPart::isCommittedRename(const UUID& requestID) const {
    return std::find(m_renameRecoveryRequestHistory.begin(), m_renameRecoveryRequestHistory.end(), requestID) !=
           m_renameRecoveryRequestHistory.end();
}

std::optional<WorkspaceUndoPart::UUID> WorkspaceUndoPart::renameRecoveryRequestID(WorkspaceFeature feature) const {
    for (auto request = m_renameRecoveryRequestHistory.rbegin(); request != m_renameRecoveryRequestHistory.rend();
         ++request) {
        const auto page = m_renameFeatureByRequestID.find(*request);
        if (page == m_renameFeatureByRequestID.end() || page->second == feature) return *request;
    }
    return std::nullopt;
}

void WorkspaceUndoPart::undo() {
    if (!isUndoEnabled()) return;
    m_undoOriginFeature.reset();
    const WorkspaceFeature feature = m_host.selectedFeature();
    const Memory memory = isAttributeFeature(feature) ? Memory::attributes : Memory::rename;
    const auto requestID =
        memory == Memory::attributes ? currentAttributeRecoveryRequestID() : renameRecoveryRequestID(feature);
    if (!requestID) return;
    if (memory == Memory::attributes && !m_host.actions().undo) return;
    // Rows set aside are read back before anything is undone (on a worker, the workbench held
    // meanwhile, when there is one), and held until the answer is applied.
    if (readRowsBackThenUndo(memory, *requestID, feature)) return;
    if (const RowsReadBack readBack = readBackRows(memory, *requestID); readBack != RowsReadBack::inMemory) {
        refuseUndoNotReadBack(feature, readBack);
        return;
    }
    undoWithRowsAtHand(memory, *requestID, feature);
}

bool WorkspaceUndoPart::undoWithRowsAtHand(Memory memory, const UUID& requestID, WorkspaceFeature feature) {
    if (memory == Memory::rename) {
        // A batch whose committed items changed nothing on disk is undone here alone.
        if (const auto flag = m_renameUndoRequiresFilesystemByRequestID.find(requestID);
            flag != m_renameUndoRequiresFilesystemByRequestID.end() && !flag->second) {
            markUIOnlyRenameUndoSucceeded(requestID);
            return true;
        }
    }
    if (!m_host.actions().undo) return false;
    m_undoOriginFeature = feature;
    sendUndo(requestID);
    return true;
}

void WorkspaceUndoPart::sendUndo(const UUID& requestID) {
    // Busy from here: a start, an edit or an import now would act on rows the undo is moving.
    m_undoUnderWay = true;
    m_host.editFeatureStatus(m_host.selectedFeature(), [](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(WorkspaceUndoPartPhase::running);
        status.completed = 0;
        status.message = "正在撤回…";
    });
    // A copy: the closure may replace the action table while it runs.
    auto send = m_host.actions().undo;
    send(requestID);
}

void WorkspaceUndoPart::endUndoUnderWay() {
    if (!m_undoUnderWay) return;
    m_undoUnderWay = false;
    // Whoever ends the undo sets the status line next; imports that waited for it start now.
    m_host.startHeldImportEntries();
}

void WorkspaceUndoPart::markUIOnlyRenameUndoSucceeded(const UUID& requestID) {
    const auto found = m_renameUndoSourceRowsByRequestID.find(requestID);
    if (found == m_renameUndoSourceRowsByRequestID.end() || found->second.empty()) return;
    const WorkspaceUndoRowSnapshot sourceRows = readable(found->second);
    std::vector<std::string> rowIDs;
    rowIDs.reserve(sourceRows.size());
    sourceRows.forEach([&](const WorkspaceUndoRowRecord& record) { rowIDs.push_back(record.id()); });
    std::sort(rowIDs.begin(), rowIDs.end());

    std::vector<ResultItemV1> items;
    items.reserve(rowIDs.size());
    for (auto& rowID : rowIDs) {
        try {
            items.emplace_back(std::move(rowID), BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed,
                               std::nullopt, std::nullopt, false, false, false);
        } catch (...) {
            // An identifier the result cannot carry is left out.
        }
    }
    std::optional<ResultEnvelopeV1> envelope;
    try {
        const auto count = static_cast<std::int64_t>(items.size());
        auto digest = m_host.boundPlanDigest().value_or(BatchRenameCore::DigestV1(std::string(64, '0')));
        envelope.emplace(requestID, std::move(digest), ResultEnvelopeStateV1::succeeded,
                         BatchRenameCore::ResultCountsV1(count, count, 0, 0, 0), std::move(items), std::nullopt,
                         std::nullopt);
    } catch (...) {
        return; // nothing changes
    }
    markUndoResult(*envelope);
}

void WorkspaceUndoPart::markUndoResult(const ResultEnvelopeV1& envelope) {
    markUndoResult(std::make_shared<const ResultEnvelopeV1>(envelope));
}

void WorkspaceUndoPart::markUndoResult(std::shared_ptr<const ResultEnvelopeV1> envelope) {
    endUndoUnderWay();
    // Rows are matched by identifier, so the rows of a feature that is no longer open are put
    // back in its stored session; its status line there tells the outcome.
    const WorkspaceFeature feature = takeUndoOriginFeature();
    if (isAttributeFeature(feature)) {
        markAttributeUndoResult(*envelope, feature);
        return;
    }
    if (!isRenameFeature(feature)) return;
    const auto current = renameRecoveryRequestID(feature);
    if (!current) {
        finishRenameUndo(*envelope, feature, std::nullopt);
        return;
    }
    const UUID requestID = *current;
    restoreRenameRowsAfterUndo(envelope, requestID, [this, envelope, feature, requestID] {
        finishRenameUndo(*envelope, feature, requestID);
    });
}

void WorkspaceUndoPart::finishRenameUndo(const ResultEnvelopeV1& envelope, WorkspaceFeature feature,
                                         const std::optional<UUID>& recoveryRequestID) {
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    if (recoveryRequestID && succeeded) {
        const UUID requestID = *recoveryRequestID;
        m_renameUndoSourceRowsByRequestID.erase(requestID);
        m_renameUndoRequiresFilesystemByRequestID.erase(requestID);
        std::erase(m_renameRecoveryRequestHistory, requestID);
        m_renameFeatureByRequestID.erase(requestID);
        const bool redoable = std::any_of(envelope.items().begin(), envelope.items().end(),
                                          [](const ResultItemV1& item) { return item.redoEligible(); });
        m_redoRecoveryRequestID = redoable ? std::optional<UUID>(requestID) : std::nullopt;
        m_recoveryRequestID = m_renameRecoveryRequestHistory.empty()
                                  ? std::nullopt
                                  : std::optional<UUID>(m_renameRecoveryRequestHistory.back());
    }
    const bool stillUndoable = std::any_of(envelope.items().begin(), envelope.items().end(),
                                           [](const ResultItemV1& item) { return item.undoEligible(); });
    const bool undoEligible = (!succeeded && stillUndoable) ||
                              hasRecordedRows(m_renameUndoSourceRowsByRequestID, renameRecoveryRequestID(feature));
    const std::string message =
        !succeeded ? recoveryActionMessage(envelope, undoEligible ? kUndoStoppedUndoableMessage : kUndoStoppedMessage)
        : m_renameUndoHistoryTrimmed && !renameRecoveryRequestID(feature)
            ? "已安全撤回，可生成全新恢复预览；" + std::string(kNoLongerUndoableMessage)
            : "已安全撤回，可生成全新恢复预览";
    m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(succeeded ? WorkspaceUndoPartPhase::succeeded : WorkspaceUndoPartPhase::partial);
        status.message = message;
        status.retryEligibleItemIDs.clear();
        status.undoEligible = undoEligible;
        status.redoEligible = m_redoRecoveryRequestID.has_value();
    });
    // A success shows in the rows going back; an undo that stopped short is also said over the list.
    if (!succeeded) m_host.reportOperationNotice(message);
}

void WorkspaceUndoPart::markAttributeUndoResult(const ResultEnvelopeV1& envelope) {
    endUndoUnderWay();
    markAttributeUndoResult(envelope, takeUndoOriginFeature());
}

void WorkspaceUndoPart::markAttributeUndoResult(const ResultEnvelopeV1& envelope, WorkspaceFeature feature) {
    if (const auto requestID = lastAttributeRecoveryRequestID(feature)) {
        restoreAttributeRowsAfterUndo(envelope, *requestID);
        // The request leaves the memory whatever the undo achieved.
        m_attributeUndoSourceRowsByRequestID.erase(*requestID);
        std::erase(m_attributeRecoveryRequestHistoryByFeature[feature], *requestID);
    }
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    const std::string message =
        succeeded ? "已撤回时间属性修改" : recoveryActionMessage(envelope, kAttributeUndoStoppedMessage);
    m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(succeeded ? WorkspaceUndoPartPhase::succeeded : WorkspaceUndoPartPhase::partial);
        status.message = message;
        status.retryEligibleItemIDs.clear();
        status.undoEligible = hasRecordedRows(m_attributeUndoSourceRowsByRequestID, lastAttributeRecoveryRequestID(feature));
        status.redoEligible = false;
    });
    if (!succeeded) m_host.reportOperationNotice(message);
}

// MARK: - Putting rows back

namespace {

using WorkspaceUndoItemIndex = std::unordered_map<std::string_view, const ResultItemV1*>;

// The undo of a long list, a step per turn: its items indexed (a long list's on a worker), then its
// listed rows a slice at a time.
struct WorkspaceUndoPartSlicedRestore {
    std::shared_ptr<const ResultEnvelopeV1> envelope;
    WorkspaceUndoRowSnapshot sourceRows;
    WorkspaceUndoItemIndex items;
    bool indexed = false;
    std::size_t rowCount = 0;
    std::size_t nextRow = 0;
    WorkspaceSliceRows slices{WorkspaceUndoPart::undoSliceRows};
    bool moved = false;
    std::vector<WorkspaceCommittedMove> moves;
    std::function<void()> then;
    // Last, so that it ends before what it reads goes.
    WorkspaceMadeOnWorker<WorkspaceUndoItemIndex> indexing;
};

} // namespace

void WorkspaceUndoPart::restoreRenameRowsAfterUndo(std::shared_ptr<const ResultEnvelopeV1> envelope,
                                                   const UUID& requestID, std::function<void()> then) {
    const auto found = m_renameUndoSourceRowsByRequestID.find(requestID);
    if (found == m_renameUndoSourceRowsByRequestID.end() || found->second.empty()) {
        then();
        return;
    }
    auto restore = std::make_shared<WorkspaceUndoPartSlicedRestore>();
    restore->envelope = std::move(envelope);
    // A copy shares the recorded rows and stays valid while the memory changes.
    restore->sourceRows = readable(found->second);
    restore->then = std::move(then);
    restore->rowCount = m_host.rows().size();
    restore->slices = WorkspaceSliceRows{undoSliceRows, m_host.environment().sliceBudget};
    // Room for a move of every listed row: the list grows no copy of them a slice at a time.
    restore->moves.reserve(restore->rowCount);
    const bool longList = restore->rowCount >= undoSliceRows;
    restore->indexing.start(longList ? m_host.environment().workerThreads.get() : nullptr,
                            [envelope = restore->envelope.get()](WorkspaceUndoItemIndex& index,
                                                                 const std::atomic<bool>& stopAsked) {
                                const auto& items = envelope->items();
                                index.reserve(items.size());
                                for (std::size_t i = 0; i < items.size(); ++i) {
                                    if (workspaceMakingStopsAt(i, stopAsked)) return;
                                    index.emplace(items[i].itemID(), &items[i]);
                                }
                            });
    const bool succeeded = restore->envelope->state() == ResultEnvelopeStateV1::succeeded;
    // One step: the index taken once it is made, a slice of the listed rows, or the end (the stored
    // sessions, the moves followed once for both lists, then `then`). True once done.
    const auto step = [this, restore, succeeded]() -> bool {
        if (!restore->indexed) {
            if (!restore->indexing.ready()) return false;
            restore->items = restore->indexing.take();
            restore->indexed = true;
        }
        if (restore->nextRow < restore->rowCount) {
            const std::size_t first = restore->nextRow;
            const std::size_t most = std::min(restore->rowCount - first, restore->slices.next());
            const std::size_t done = m_host.editRowsFrom(first, most, [&](std::vector<WorkspaceFileRow>& rows) {
                const std::size_t end = std::min(first + most, rows.size());
                std::size_t index = first;
                for (; index < end && !restore->slices.spent(index - first); ++index) {
                    restoreRenameRowAfterUndo(rows[index], index, restore->sourceRows, restore->items, succeeded,
                                              restore->moves);
                }
                // Stopped by the clock, or through every row there is.
                return index < end ? index - first : most;
            });
            restore->slices.took(done);
            restore->nextRow = first + done;
            return false;
        }
        const bool listedMoved = !restore->moves.empty();
        // Stored sessions keep what the undo did to their rows too; only a move makes their plan stale.
        m_host.editStoredSessionRows([](WorkspaceFeature) { return true; }, [&](std::vector<WorkspaceFileRow>& rows) {
            return restoreRenameRowsAfterUndo(rows, restore->sourceRows, *restore->envelope, restore->items,
                                              &restore->moves, false);
        });
        // Once the listed rows show their names: the grants follow what moved and the listed rows'
        // dates are read again, once for both lists, then the status line tells the outcome.
        auto finish = [this, restore] {
            m_host.followCommittedMoves(std::move(restore->moves));
            restore->then();
            restore->then = nullptr;
            // The answer, its index and the rows recorded for the undo are freed off the main thread.
            m_host.releaseInBackground(std::make_shared<std::tuple<std::shared_ptr<const ResultEnvelopeV1>,
                                                                   std::unordered_map<std::string_view, const ResultItemV1*>,
                                                                   WorkspaceUndoRowSnapshot>>(
                std::move(restore->envelope), std::move(restore->items), std::move(restore->sourceRows)));
        };
        if (listedMoved) {
            m_host.listedRowsMovedBack(std::move(finish));
        } else {
            finish();
        }
        return true;
    };
    if (restore->rowCount < undoSliceRows) {
        while (!step()) {
        }
        return;
    }
    m_host.runInSlices(step);
}

bool WorkspaceUndoPart::restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                                   const WorkspaceUndoRowSnapshot& sourceRows,
                                                   const ResultEnvelopeV1& envelope,
                                                   std::vector<WorkspaceCommittedMove>* moved, bool listed) {
    return restoreRenameRowsAfterUndo(rows, sourceRows, envelope, itemsByID(envelope), moved, listed);
}

bool WorkspaceUndoPart::restoreRenameRowAfterUndo(WorkspaceFileRow& row, std::size_t index,
                                                  const WorkspaceUndoRowSnapshot& sourceRows,
                                                  const ResultItemsByID& items, bool succeeded,
                                                  std::vector<WorkspaceCommittedMove>& moves) {
    const auto source = sourceRows.find(row.id());
    const auto itemEntry = items.find(row.id());
    const ResultItemV1* item = itemEntry == items.end() ? nullptr : itemEntry->second;
    if (!item) {
        if (!source || !succeeded) return false;
    } else {
        switch (item->state()) {
        case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item->errorCode()); return false;
        case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); return false;
        // The undo never reached the item: it is still where the batch put it.
        case ResultItemStateV1::notStarted: return false;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing:
        case ResultItemStateV1::committed: break;
        }
    }
    if (source && Infrastructure::ProcessingPaths::standardized(source->sourceURL) !=
                      Infrastructure::ProcessingPaths::standardized(row.sourceURL())) {
        std::string from = row.sourceURL();
        row.moveToCommittedLocation(source->sourceURL);
        moves.push_back({std::move(from), row.sourceURL(), index});
    }
    row.status = WorkspaceRowStatus::awaitingPreview();
    m_host.forgetManualPreviewName(row.id());
    return true;
}

bool WorkspaceUndoPart::restoreRenameRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                                   const WorkspaceUndoRowSnapshot& sourceRows,
                                                   const ResultEnvelopeV1& envelope, const ResultItemsByID& items,
                                                   std::vector<WorkspaceCommittedMove>* moved, bool listed) {
    const bool succeeded = envelope.state() == ResultEnvelopeStateV1::succeeded;
    // The grants follow the rows in one pass over the store (each folder resolved once).
    std::vector<WorkspaceCommittedMove> moves;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        restoreRenameRowAfterUndo(rows[index], index, sourceRows, items, succeeded, moves);
    }
    const bool anyMoved = !moves.empty();
    if (moved) {
        // Only the listed rows' dates are read again: a stored row keeps its dates, which a move
        // on the same disk does not change.
        for (auto& move : moves) {
            if (!listed) move.listedIndex.reset();
            moved->push_back(std::move(move));
        }
        return anyMoved;
    }
    // Followed here: the grants, and the dates of the rows at their new locations.
    std::vector<std::pair<std::string, std::string>> grants;
    grants.reserve(moves.size());
    for (const auto& move : moves) {
        grants.emplace_back(move.from, move.to);
        rows[*move.listedIndex].applyCommittedLocation(move.to, *m_host.environment().fileFacts);
    }
    if (anyMoved) m_host.importedAccess().rebind(grants);
    return anyMoved;
}

void WorkspaceUndoPart::restoreAttributeRowsAfterUndo(const ResultEnvelopeV1& envelope, const UUID& requestID) {
    const auto found = m_attributeUndoSourceRowsByRequestID.find(requestID);
    if (found == m_attributeUndoSourceRowsByRequestID.end() || found->second.empty()) return;
    const WorkspaceUndoRowSnapshot sourceRows = readable(found->second);
    // The listed rows take their dates back; their revision and preview stay as they are.
    m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_host.rows().size()},
                    [&](std::vector<WorkspaceFileRow>& rows) {
                        restoreAttributeRowsAfterUndo(rows, sourceRows, envelope);
                    });
    m_host.editStoredSessionRows([](WorkspaceFeature feature) { return isAttributeFeature(feature); },
                                 [&](std::vector<WorkspaceFileRow>& rows) {
                                     return restoreAttributeRowsAfterUndo(rows, sourceRows, envelope);
                                 });
}

bool WorkspaceUndoPart::restoreAttributeRowsAfterUndo(std::vector<WorkspaceFileRow>& rows,
                                                      const WorkspaceUndoRowSnapshot& sourceRows,
                                                      const ResultEnvelopeV1& envelope) {
    const auto items = itemsByID(envelope);
    bool datesDiffered = false;
    for (auto& row : rows) {
        const auto source = sourceRows.find(row.id());
        const auto itemEntry = items.find(row.id());
        if (itemEntry == items.end()) {
            if (source) row.status = WorkspaceRowStatus::awaitingPreview();
            continue;
        }
        const ResultItemV1& item = *itemEntry->second;
        switch (item.state()) {
        case ResultItemStateV1::failed: row.status = WorkspaceRowStatus::failed(item.errorCode()); break;
        case ResultItemStateV1::cancelled: row.status = WorkspaceRowStatus::cancelled(); break;
        case ResultItemStateV1::notStarted: break;
        case ResultItemStateV1::prepared:
        case ResultItemStateV1::executing:
        case ResultItemStateV1::committed:
            if (source) {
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

void WorkspaceUndoPart::discardCurrentUndoRecoveryContext() {
    endUndoUnderWay();
    const WorkspaceFeature feature = takeUndoOriginFeature();
    if (isAttributeFeature(feature)) {
        discardAttributeUndoRecoveryContext(feature);
        return;
    }
    // The rename memory belongs to the rename features; another feature only closes its controls.
    bool undoEligible = false;
    const auto current = isRenameFeature(feature) ? renameRecoveryRequestID(feature) : std::nullopt;
    if (current) {
        const UUID requestID = *current;
        m_renameUndoSourceRowsByRequestID.erase(requestID);
        m_renameUndoRequiresFilesystemByRequestID.erase(requestID);
        std::erase(m_renameRecoveryRequestHistory, requestID);
        m_renameFeatureByRequestID.erase(requestID);
        m_recoveryRequestID = m_renameRecoveryRequestHistory.empty()
                                  ? std::nullopt
                                  : std::optional<UUID>(m_renameRecoveryRequestHistory.back());
        m_redoRecoveryRequestID.reset();
        undoEligible = renameRecoveryRequestID(feature).has_value();
    }
    m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.undoEligible = undoEligible;
        status.redoEligible = false;
    });
}

void WorkspaceUndoPart::discardCurrentAttributeUndoRecoveryContext() {
    endUndoUnderWay();
    discardAttributeUndoRecoveryContext(takeUndoOriginFeature());
}

void WorkspaceUndoPart::discardAttributeUndoRecoveryContext(WorkspaceFeature feature) {
    bool undoEligible = false;
    if (const auto requestID = lastAttributeRecoveryRequestID(feature)) {
        m_attributeUndoSourceRowsByRequestID.erase(*requestID);
        std::erase(m_attributeRecoveryRequestHistoryByFeature[feature], *requestID);
        undoEligible = hasRecordedRows(m_attributeUndoSourceRowsByRequestID, lastAttributeRecoveryRequestID(feature));
    }
    m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        status.undoEligible = undoEligible;
        status.redoEligible = false;
    });
}

// MARK: - The feature an undo answer belongs to

WorkspaceFeature WorkspaceUndoPart::takeUndoOriginFeature() {
    const WorkspaceFeature feature = m_undoOriginFeature.value_or(m_host.selectedFeature());
    m_undoOriginFeature.reset();
    return feature;
}

std::optional<WorkspaceUndoPart::UUID> WorkspaceUndoPart::lastAttributeRecoveryRequestID(
    WorkspaceFeature feature) const {
    if (!isAttributeFeature(feature)) return std::nullopt;
    const auto history = m_attributeRecoveryRequestHistoryByFeature.find(feature);
    if (history == m_attributeRecoveryRequestHistoryByFeature.end() || history->second.empty()) return std::nullopt;
    return history->second.back();
}

// MARK: - Recording the rows of a previewed request

// A capture of the listed rows made on a worker: the thread writes `snapshot` (or `error`) and
// then raises `done`; the main executor reads them once it saw `done`, or after joining.
struct WorkspaceUndoPart::RowsCapturedAhead {
    UUID requestID;
    std::jthread thread;
    std::atomic<bool> done{false};
    WorkspaceUndoRowSnapshot snapshot;
    std::exception_ptr error;

    ~RowsCapturedAhead() { join(); }
    void join() {
        if (thread.joinable()) thread.join();
    }
};

WorkspaceUndoPart::~WorkspaceUndoPart() { waitForRowsCapturedAhead(); }

std::map<WorkspaceUndoPart::UUID, WorkspaceUndoRowSnapshot>* WorkspaceUndoPart::undoSourceRowsFor(
    const BatchRenameCore::OperationRequestV1& request) {
    if (isRenameOperation(request.operation())) {
        if (!isCommittedRename(request.requestID())) return &m_renameUndoSourceRowsByRequestID;
    } else if (request.operation() == kAttributesOperation) {
        if (!committedAttributeRequestIDs().contains(request.requestID())) return &m_attributeUndoSourceRowsByRequestID;
    }
    return nullptr;
}

void WorkspaceUndoPart::captureRowsAhead(const BatchRenameCore::OperationRequestV1& request) {
    waitForRowsCapturedAhead();
    m_rowsCapturedAhead.reset();
    const auto& threads = m_host.environment().workerThreads;
    if (threads == nullptr || undoSourceRowsFor(request) == nullptr) return;
    auto capture = std::make_shared<RowsCapturedAhead>();
    capture->requestID = request.requestID();
    try {
        capture->thread = threads->start([capture = capture.get(), rows = &m_host.rows(), previous = previousCapture()] {
            try {
                capture->snapshot = WorkspaceUndoRowSnapshot::capture(*rows, previous);
            } catch (...) {
                capture->error = std::current_exception();
            }
            capture->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return; // no thread to give: the rows are captured when the plan is bound
    }
    m_rowsCapturedAhead = std::move(capture);
}

bool WorkspaceUndoPart::isCapturingRowsAhead() const {
    return m_rowsCapturedAhead && !m_rowsCapturedAhead->done.load(std::memory_order_acquire);
}

void WorkspaceUndoPart::waitForRowsCapturedAhead() {
    if (m_rowsCapturedAhead) m_rowsCapturedAhead->join();
}

void WorkspaceUndoPart::forgetRowsCapturedAhead() {
    if (!isCapturingRowsAhead()) m_rowsCapturedAhead.reset();
}

WorkspaceUndoRowSnapshot WorkspaceUndoPart::previousCapture() const {
    // Rows unchanged since the last capture share its values; when that capture is gone (its plan
    // was dropped), those of the request the undo button reverses next.
    WorkspaceUndoRowSnapshot previous = m_lastUndoRowSnapshot.lock();
    if (const auto current = renameRecoveryRequestID(m_host.selectedFeature()); previous.empty() && current) {
        if (const auto found = m_renameUndoSourceRowsByRequestID.find(*current);
            found != m_renameUndoSourceRowsByRequestID.end()) {
            previous = found->second;
        }
    }
    if (previous.empty()) {
        if (const auto current = currentAttributeRecoveryRequestID()) {
            if (const auto found = m_attributeUndoSourceRowsByRequestID.find(*current);
                found != m_attributeUndoSourceRowsByRequestID.end()) {
                previous = found->second;
            }
        }
    }
    return previous;
}

void WorkspaceUndoPart::recordUndoSourceRows(const BatchRenameCore::OperationRequestV1& request) {
    // A capture made ahead for this request is taken; one made for another is dropped.
    std::shared_ptr<RowsCapturedAhead> ahead = std::move(m_rowsCapturedAhead);
    if (ahead) ahead->join();
    if (ahead && (ahead->requestID != request.requestID() || ahead->error)) ahead.reset();
    std::map<UUID, WorkspaceUndoRowSnapshot>* byRequest = undoSourceRowsFor(request);
    if (byRequest == nullptr) return;
    auto snapshot = ahead ? std::move(ahead->snapshot) : WorkspaceUndoRowSnapshot::capture(m_host.rows(), previousCapture());
    m_lastUndoRowSnapshot = snapshot.weakReference();
    (*byRequest)[request.requestID()] = std::move(snapshot);
}

void WorkspaceUndoPart::forgetRowsOfUnboundRequest(const UUID& requestID) {
    if (!isCommittedRename(requestID)) m_renameUndoSourceRowsByRequestID.erase(requestID);
    if (!committedAttributeRequestIDs().contains(requestID)) m_attributeUndoSourceRowsByRequestID.erase(requestID);
}

// MARK: - Remembering requests for undo

void WorkspaceUndoPart::rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                                const std::optional<std::string>& operation) {
    const auto& items = envelope.items();
    rememberRecoveryRequest(envelope, operation, std::any_of(items.begin(), items.end(), changedDisk));
}

bool WorkspaceUndoPart::changedDisk(const ResultItemV1& item) {
    return item.state() == ResultItemStateV1::committed && item.undoEligible();
}

void WorkspaceUndoPart::rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                                const std::optional<std::string>& operation, bool changesDisk) {
    if (operation == kAttributesOperation) {
        rememberAttributeRecoveryRequest(envelope, changesDisk);
        restoreLastRenameUndoEligibilityIfAvailable();
        return;
    }
    if (operation && isRenameOperation(*operation)) {
        // A batch that changed nothing on disk (every committed item kept its name) has nothing
        // to undo: the undo before it stays the one offered.
        const bool touchesDisk = changesDisk;
        if (!touchesDisk) {
            if (!restoreLastRenameUndoEligibilityIfAvailable()) clearUndoRecoveryContext();
            return;
        }
        moveToEnd(m_renameRecoveryRequestHistory, envelope.requestID());
        if (trimToUndoDepth(m_renameRecoveryRequestHistory, m_renameUndoSourceRowsByRequestID)) {
            m_renameUndoHistoryTrimmed = true;
            std::erase_if(m_renameUndoRequiresFilesystemByRequestID,
                          [&](const auto& entry) { return !isCommittedRename(entry.first); });
            std::erase_if(m_renameFeatureByRequestID, [&](const auto& entry) { return !isCommittedRename(entry.first); });
        }
        m_recoveryRequestID = envelope.requestID();
        m_renameFeatureByRequestID[envelope.requestID()] = m_host.selectedFeature();
        m_renameUndoRequiresFilesystemByRequestID[envelope.requestID()] = touchesDisk;
        m_redoRecoveryRequestID.reset();
        setOpenUndoEligibility(true, false);
        setAsideRowsReadRarely(Memory::rename);
        return;
    }
    restoreLastRenameUndoEligibilityIfAvailable();
    restoreLastAttributeUndoEligibilityIfAvailable();
}

void WorkspaceUndoPart::rememberAttributeRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                                         bool anyUndoable) {
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (!anyUndoable || !isAttributeFeature(feature)) {
        restoreLastAttributeUndoEligibilityIfAvailable();
        return;
    }
    moveToEnd(m_attributeRecoveryRequestHistoryByFeature[feature], envelope.requestID());
    trimToUndoDepth(m_attributeRecoveryRequestHistoryByFeature[feature], m_attributeUndoSourceRowsByRequestID);
    // Time-attribute changes are never redone: the redo request stays as it is.
    setOpenUndoEligibility(true, false);
    setAsideRowsReadRarely(Memory::attributes);
}

std::set<WorkspaceUndoPart::UUID> WorkspaceUndoPart::committedAttributeRequestIDs() const {
    std::set<UUID> ids;
    for (const auto& [feature, history] : m_attributeRecoveryRequestHistoryByFeature) ids.insert(history.begin(), history.end());
    return ids;
}

std::optional<WorkspaceUndoPart::UUID> WorkspaceUndoPart::currentAttributeRecoveryRequestID() const {
    return lastAttributeRecoveryRequestID(m_host.selectedFeature());
}

// MARK: - Restoring undo eligibility

bool WorkspaceUndoPart::restoreLastRenameUndoEligibilityIfAvailable() {
    if (!m_recoveryRequestID && !m_renameRecoveryRequestHistory.empty()) {
        m_recoveryRequestID = m_renameRecoveryRequestHistory.back();
    }
    // In a rename page only its own batches: the other rename page's are undone there.
    const WorkspaceFeature feature = m_host.selectedFeature();
    const auto current = isRenameFeature(feature) ? renameRecoveryRequestID(feature) : m_recoveryRequestID;
    if (!current) return false;
    const auto snapshot = m_renameUndoSourceRowsByRequestID.find(*current);
    if (snapshot == m_renameUndoSourceRowsByRequestID.end() || snapshot->second.empty()) return false;
    if (isRenameFeature(m_host.selectedFeature())) setOpenUndoEligibility(true, m_redoRecoveryRequestID.has_value());
    return true;
}

bool WorkspaceUndoPart::restoreLastAttributeUndoEligibilityIfAvailable() {
    if (!isAttributeFeature(m_host.selectedFeature())) return false;
    const bool available = hasRecordedRows(m_attributeUndoSourceRowsByRequestID, currentAttributeRecoveryRequestID());
    setOpenUndoEligibility(available, false);
    return available;
}

void WorkspaceUndoPart::clearUndoRecoveryContext() {
    for (const auto& requestID : m_renameRecoveryRequestHistory) m_renameUndoSourceRowsByRequestID.erase(requestID);
    m_renameUndoRequiresFilesystemByRequestID.clear();
    m_renameRecoveryRequestHistory.clear();
    m_renameFeatureByRequestID.clear();
    m_renameUndoHistoryTrimmed = false;
    m_recoveryRequestID.reset();
    m_redoRecoveryRequestID.reset();
    setOpenUndoEligibility(false, false);
}

void WorkspaceUndoPart::setOpenUndoEligibility(bool undoEligible, bool redoEligible) {
    m_host.editFeatureStatus(m_host.selectedFeature(), [&](WorkspaceOperationStatus& status) {
        status.undoEligible = undoEligible;
        status.redoEligible = redoEligible;
    });
}

// MARK: - Rows kept in the cold store

std::map<WorkspaceUndoPart::UUID, WorkspaceUndoRowSnapshot>& WorkspaceUndoPart::rowsOf(Memory memory) {
    return memory == Memory::rename ? m_renameUndoSourceRowsByRequestID : m_attributeUndoSourceRowsByRequestID;
}

bool WorkspaceUndoPart::isOlderThanNewest(Memory memory, const UUID& requestID) const {
    const auto olderIn = [&](const std::vector<UUID>& history) {
        return !history.empty() && history.back() != requestID &&
               std::find(history.begin(), history.end(), requestID) != history.end();
    };
    if (memory == Memory::rename) {
        const auto page = m_renameFeatureByRequestID.find(requestID);
        const auto newest = page == m_renameFeatureByRequestID.end() ? m_recoveryRequestID
                                                                      : renameRecoveryRequestID(page->second);
        return m_recoveryRequestID != requestID && newest != requestID && olderIn(m_renameRecoveryRequestHistory);
    }
    return std::any_of(m_attributeRecoveryRequestHistoryByFeature.begin(),
                       m_attributeRecoveryRequestHistoryByFeature.end(),
                       [&](const auto& entry) { return olderIn(entry.second); });
}

bool WorkspaceUndoPart::keepsRowsOnDisk(Memory memory, const UUID& requestID,
                                        const WorkspaceUndoRowSnapshot& snapshot) const {
    if (isOlderThanNewest(memory, requestID)) return true;
    if (snapshot.size() < m_host.environment().undoRowsOnDiskFrom || m_undoUnderWay) return false;
    return memory == Memory::rename ? isCommittedRename(requestID) : committedAttributeRequestIDs().contains(requestID);
}

void WorkspaceUndoPart::setAsideRowsReadRarely(Memory memory) {
    const MainWorkspaceViewModelEnvironment& environment = m_host.environment();
    if (!environment.coldStore || !environment.workerThreads || !environment.mainExecutor) return;
    SetAsideRows written;
    for (const auto& [requestID, snapshot] : rowsOf(memory)) {
        if (snapshot.empty() || snapshot.isSetAside() || m_rowsBeingSetAside.contains(requestID) ||
            !keepsRowsOnDisk(memory, requestID, snapshot)) {
            continue;
        }
        written.emplace_back(requestID, snapshot); // a copy: shares the rows, never copies them
    }
    if (written.empty()) return;

    // The worker writes copies of the immutable rows; only the main executor touches the memory.
    const std::uint64_t writer = m_nextSetAsideWriter++;
    auto write = [this, memory, writer, written, store = environment.coldStore, main = environment.mainExecutor,
                  alive = std::weak_ptr<const bool>(m_alive)]() mutable {
        std::vector<std::optional<WorkspaceUndoRowSnapshot>> kept;
        kept.reserve(written.size());
        for (const auto& entry : written) {
            try {
                kept.push_back(entry.second.setAside(*store));
            } catch (...) {
                kept.emplace_back(); // no memory for its bytes: the rows stay as they are
            }
        }
        main->post([this, memory, writer, alive, written = std::move(written), kept = std::move(kept)]() mutable {
            if (alive.expired()) return;
            takeSetAsideRows(memory, writer, written, kept);
        });
    };
    for (const auto& entry : written) m_rowsBeingSetAside.insert(entry.first);
    try {
        m_setAsideWriters.emplace(writer, environment.workerThreads->start(std::move(write)));
    } catch (const std::system_error&) {
        // No thread: the rows stay in memory.
        for (const auto& entry : written) m_rowsBeingSetAside.erase(entry.first);
    }
}

void WorkspaceUndoPart::takeSetAsideRows(Memory memory, std::uint64_t writer, const SetAsideRows& written,
                                         std::vector<std::optional<WorkspaceUndoRowSnapshot>>& kept) {
    // The writer posted this as its last step.
    if (const auto thread = m_setAsideWriters.find(writer); thread != m_setAsideWriters.end()) {
        if (thread->second.joinable()) thread->second.join();
        m_setAsideWriters.erase(thread);
    }
    auto& rows = rowsOf(memory);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const UUID& requestID = written[i].first;
        m_rowsBeingSetAside.erase(requestID);
        if (!kept[i]) continue;
        // Only rows nobody replaced since, of a request an undo has not reached meanwhile.
        const auto found = rows.find(requestID);
        if (found == rows.end() || !found->second.isCopyOf(written[i].second) ||
            !keepsRowsOnDisk(memory, requestID, found->second)) {
            continue;
        }
        found->second = std::move(*kept[i]);
    }
}

WorkspaceUndoPart::RowsReadBack WorkspaceUndoPart::readSetAside(const WorkspaceUndoRowSnapshot& setAside,
                                                                std::optional<WorkspaceUndoRowSnapshot>& loaded) {
    // Reading throws nothing but ColdBytesUnreadable and the allocation failures of rows too many
    // for the memory left.
    try {
        loaded = setAside.loaded();
        return RowsReadBack::inMemory;
    } catch (const BatchRenameCore::ColdBytesUnreadable&) {
        return RowsReadBack::unreadable;
    } catch (...) {
        return RowsReadBack::noMemory;
    }
}

WorkspaceUndoPart::RowsReadBack WorkspaceUndoPart::readBackRows(Memory memory, const UUID& requestID) {
    auto& rows = rowsOf(memory);
    const auto found = rows.find(requestID);
    if (found == rows.end() || !found->second.isSetAside()) return RowsReadBack::inMemory;
    std::optional<WorkspaceUndoRowSnapshot> loaded;
    const RowsReadBack outcome = readSetAside(found->second, loaded);
    if (loaded) found->second = std::move(*loaded);
    return outcome;
}

bool WorkspaceUndoPart::readRowsBackThenUndo(Memory memory, const UUID& requestID, WorkspaceFeature feature) {
    const auto& rows = rowsOf(memory);
    const auto found = rows.find(requestID);
    if (found == rows.end() || !found->second.isSetAside()) return false;
    const MainWorkspaceViewModelEnvironment& environment = m_host.environment();
    if (!environment.workerThreads || !environment.mainExecutor) return false;

    // The worker reads a copy of the set-aside form (it only reads its kept bytes); only the main
    // executor touches the memory.
    const std::uint64_t reader = m_nextSetAsideWriter++;
    auto read = [this, memory, reader, requestID, feature, setAside = found->second, main = environment.mainExecutor,
                 alive = std::weak_ptr<const bool>(m_alive)]() mutable {
        std::optional<WorkspaceUndoRowSnapshot> loaded;
        const RowsReadBack outcome = readSetAside(setAside, loaded);
        main->post([this, memory, reader, requestID, feature, alive, setAside = std::move(setAside),
                    loaded = std::move(loaded), outcome]() mutable {
            if (alive.expired()) return;
            takeRowsReadBack(memory, reader, requestID, feature, setAside, loaded, outcome);
        });
    };
    // The workbench is held from here, as for the undo itself: the status line says the undo runs.
    const WorkspaceOperationStatus before = m_host.operationStatus();
    m_undoUnderWay = true;
    try {
        m_setAsideWriters.emplace(reader, environment.workerThreads->start(std::move(read)));
    } catch (const std::system_error&) {
        m_undoUnderWay = false; // no thread: the rows are read here
        return false;
    }
    m_statusBeforeReadingRowsBack = before;
    m_host.editFeatureStatus(feature, [](WorkspaceOperationStatus& status) {
        status.phase = WorkspaceOperationPhase::of(WorkspaceUndoPartPhase::running);
        status.completed = 0;
        status.message = "正在撤回…";
    });
    return true;
}

void WorkspaceUndoPart::takeRowsReadBack(Memory memory, std::uint64_t reader, const UUID& requestID,
                                         WorkspaceFeature feature, const WorkspaceUndoRowSnapshot& setAside,
                                         std::optional<WorkspaceUndoRowSnapshot>& loaded, RowsReadBack outcome) {
    // The reader posted this as its last step.
    if (const auto thread = m_setAsideWriters.find(reader); thread != m_setAsideWriters.end()) {
        if (thread->second.joinable()) thread->second.join();
        m_setAsideWriters.erase(thread);
    }
    m_undoUnderWay = false;
    const std::optional<WorkspaceOperationStatus> before = std::exchange(m_statusBeforeReadingRowsBack, std::nullopt);
    auto& rows = rowsOf(memory);
    const auto found = rows.find(requestID);
    // Only rows nobody replaced or forgot meanwhile are undone.
    const bool current = found != rows.end() && found->second.isCopyOf(setAside);
    const bool readBack = current && loaded.has_value();
    if (readBack) found->second = std::move(*loaded);
    const bool undone = readBack && undoWithRowsAtHand(memory, requestID, feature);
    if (!undone && before) {
        m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) { status = *before; });
        if (current && outcome != RowsReadBack::inMemory) refuseUndoNotReadBack(feature, outcome);
    }
    // Imports that waited for the read start now, unless the undo was sent and holds them further.
    if (!m_undoUnderWay) m_host.startHeldImportEntries();
}

void WorkspaceUndoPart::refuseUndoNotReadBack(WorkspaceFeature feature, RowsReadBack why) {
    const bool unreadable = why == RowsReadBack::unreadable;
    // Batches are undone newest first, so none before an unreadable one can be undone either.
    if (unreadable && isAttributeFeature(feature)) {
        auto& history = m_attributeRecoveryRequestHistoryByFeature[feature];
        for (const auto& requestID : history) m_attributeUndoSourceRowsByRequestID.erase(requestID);
        history.clear();
    } else if (unreadable) {
        for (const auto& requestID : m_renameRecoveryRequestHistory) m_renameUndoSourceRowsByRequestID.erase(requestID);
        m_renameUndoRequiresFilesystemByRequestID.clear();
        m_renameRecoveryRequestHistory.clear();
        m_renameFeatureByRequestID.clear();
        m_renameUndoHistoryTrimmed = false;
        m_recoveryRequestID.reset();
    }
    const std::string message(unreadable ? kUndoRowsUnreadableMessage : kUndoRowsWithoutMemoryMessage);
    m_host.editFeatureStatus(feature, [&](WorkspaceOperationStatus& status) {
        if (unreadable) status.undoEligible = false;
        status.message = message;
    });
    m_host.reportOperationNotice(message);
}

// MARK: - Redo

bool WorkspaceUndoPart::isRedoEnabled() const {
    return isRenameFeature(m_host.selectedFeature()) && m_host.operationStatus().redoEligible && m_redoRecoveryRequestID &&
           !m_host.isBusy();
}

void WorkspaceUndoPart::redo() {
    if (!isRedoEnabled() || !m_host.actions().redo) return;
    m_host.actions().redo(*m_redoRecoveryRequestID);
}

} // namespace LQBatchRename

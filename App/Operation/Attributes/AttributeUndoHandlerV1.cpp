/*
 * Puts back the timestamps an attributes request replaced, using the snapshots its execution left
 * in the prepared-plan store. It picks the items whose results show a change that can be undone,
 * optionally records the coming writes through a begin and end callback pair, then restores the
 * items one by one in reverse plan order. A failing item does not stop the others: each selected
 * item adds one entry to the returned envelope, whose state, counts and recovery action are
 * derived from the tallies of that loop.
 */
#include "App/Operation/Attributes/AttributeUndoHandlerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/FileAccess/FileAccessError.h"

#include <cassert>
#include <set>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using BatchRenameCore::StableOutcomeIDV1;
namespace Log = AttributeOperationLog;

namespace {

AttributeFieldOutcome outcomeOf(AttributeTimestampWriteError::Case kind) {
    switch (kind) {
    case AttributeTimestampWriteError::Case::permissionDenied: return AttributeFieldOutcome::permissionDenied;
    case AttributeTimestampWriteError::Case::unsupported: return AttributeFieldOutcome::unsupported;
    case AttributeTimestampWriteError::Case::staleSource: return AttributeFieldOutcome::staleSource;
    // A plain failure shares the return after the switch, which also covers a value outside the
    // enumerators.
    case AttributeTimestampWriteError::Case::failed: break;
    }
    return AttributeFieldOutcome::effectFailed;
}

// Kinds the plan item asked to change that its volume could not write.
bool hasUnwritableKind(const AttributePlanItem& item) {
    // A kind with no capability decision counts as unwritable, while a conditional one counts as
    // writable. One unwritable kind is enough for true.
    for (const AttributeTimestampMutation& mutation : item.mutations) {
        const auto decision = item.capability(mutation.kind);
        if (!decision || (*decision != AttributeCapabilityDecision::supported && *decision != AttributeCapabilityDecision::conditional))
            return true;
    }
    return false;
}

} // namespace

AttributeUndoHandlerV1::AttributeUndoHandlerV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                                               FileAccessCoordinator accessCoordinator,
                                               std::shared_ptr<const AttributeTimestampWriting> timestampWriter)
    : m_itemStore(std::move(itemStore)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_timestampWriter(std::move(timestampWriter)) {
    // Checks the member, since the parameter has already been moved from. The assertion vanishes
    // when NDEBUG is defined, so callers must pass a writer.
    assert(m_timestampWriter);
}

// Rethrows the stored exception to sort it by type. A null pointer or an unlisted type keeps the
// initial effectFailed, so a code is produced for every input.
std::string AttributeUndoHandlerV1::failureCode(const std::exception_ptr& error) {
    AttributeFieldOutcome outcome = AttributeFieldOutcome::effectFailed;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AttributeClassifiedWriteError& e) {
        outcome = outcomeOf(e.mapped);
    } catch (const AttributeTimestampWriteError& e) {
        outcome = outcomeOf(e.kind);
    } catch (const FileAccessError& e) {
        // Only a refused grant or scope counts as a permission problem; every other file access
        // error is reported as a stale source.
        outcome = e.kind == FileAccessError::Case::reauthorizationRequired || e.kind == FileAccessError::Case::securityScopeDenied
                      ? AttributeFieldOutcome::permissionDenied
                      : AttributeFieldOutcome::staleSource;
    } catch (...) {
    }
    return attributeFailureCode(AttributeExecutionStage::undo, outcome);
}

ResultEnvelopeV1 AttributeUndoHandlerV1::undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                              const BatchRenameCore::BatchPlanV1& originalPlan, const ResultEnvelopeV1& result) {
    const BatchRenameCore::UUID& requestID = originalRequest.requestID();
    if (originalRequest.operation() != "attributes") throw AppOperationRuntimeErrorV1::undoUnavailable(requestID);

    std::set<std::string> undoable;
    for (const ResultItemV1& item : result.items()) {
        // A failed item whose code has the partial prefix is taken as well, even when it is not
        // marked as eligible for undo. The error code is optional, so it is tested before it is
        // read.
        const bool partial = item.state() == ResultItemStateV1::failed && item.errorCode() &&
                             item.errorCode()->starts_with(attributePartialCodePrefix);
        if (item.undoEligible() || partial) undoable.insert(item.itemID());
    }
    std::vector<std::string> selected;
    // Walks the plan rather than the result, which gives plan order and drops result items the
    // plan does not contain.
    for (const auto& item : originalPlan.items())
        if (undoable.contains(item.itemID())) selected.push_back(item.itemID());
    // Thrown before anything is recorded or written, so a request with nothing to undo leaves no
    // trace.
    if (selected.empty()) throw AppOperationRuntimeErrorV1::undoUnavailable(requestID);

    const std::string requestText = Log::requestText(requestID);
    Log::log(AttributeLogLevel::standard, [&] {
        return "attribute undo started request=" + requestText + " items=" + std::to_string(selected.size());
    });

    // What is about to be written back is kept while the undo runs.
    std::optional<BatchRenameCore::UUID> recorded;
    if (m_recording.begin) {
        std::vector<RestoredItem> restored;
        // Uses the same reverse order as the restore loop below, so the record lists items in the
        // order they are written. Items without a snapshot are left out, because that loop writes
        // nothing for them.
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            const auto snapshot = m_itemStore->undoSnapshot(requestID, *it);
            if (!snapshot) continue;
            std::vector<AttributeTimestampMutation> mutations = snapshot->timestamps.undoMutations();
            if (const auto prepared = m_itemStore->item(requestID, *it); prepared && prepared->planItem()) {
                const AttributePlanItem& planItem = *prepared->planItem();
                // Keeps only the kinds decided as supported or conditional, so the record does not
                // announce a timestamp the volume could not take. For example, with one supported
                // and one undecided kind, one mutation stays; if none stays, the item is not
                // recorded. Without a prepared plan item the list is kept whole.
                std::erase_if(mutations, [&](const AttributeTimestampMutation& mutation) {
                    const auto decision = planItem.capability(mutation.kind);
                    return !decision || (*decision != AttributeCapabilityDecision::supported &&
                                         *decision != AttributeCapabilityDecision::conditional);
                });
            }
            if (!mutations.empty()) restored.push_back({*it, std::move(mutations)});
        }
        try {
            // Recording is optional to the undo: if begin throws, the key stays empty, the undo
            // goes on and end is not called.
            recorded = m_recording.begin(requestID, restored);
        } catch (...) {
        }
    }
    // Ends the record on every way out of the function, including an exception. It holds
    // references, so it must stay declared after the key it reads. Its destructor swallows errors
    // because an exception leaving a destructor would terminate the program.
    struct RecordEnd {
        const UndoRecording& recording;
        const std::optional<BatchRenameCore::UUID>& key;
        ~RecordEnd() {
            if (!key || !recording.end) return;
            try {
                recording.end(*key);
            } catch (...) {
            }
        }
    } recordEnd{m_recording, recorded};

    std::vector<ResultItemV1> items;
    std::int64_t succeeded = 0, failed = 0, missing = 0;
    bool anyNotRestorable = false;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const std::string& itemID = *it;
        const std::string itemText = Log::itemHash(itemID);
        const auto snapshot = m_itemStore->undoSnapshot(requestID, itemID);
        if (!snapshot) {
            Log::log(AttributeLogLevel::error,
                     [&] { return "attribute undo missing snapshot request=" + requestText + " item=" + itemText; });
            // Without a snapshot there is nothing to write back, so the item is reported as not
            // started and counted as missing, apart from the failures.
            items.emplace_back(itemID, StableOutcomeIDV1::out001, ResultItemStateV1::notStarted, std::nullopt,
                               "attribute.undo.source-missing", false, false, false);
            ++missing;
            continue;
        }
        try {
            m_accessCoordinator.withAccess(
                snapshot->grant, {requestID, itemID, BatchRenameCore::RenameDiagnosticOperationV1::attributes},
                [&](const AuthorizedFileResource& resource) {
                    // The first error is kept while the remaining timestamps are still tried, so
                    // one refused kind does not keep the others from being restored. With three
                    // mutations and a failure on the first, the other two are still written, and
                    // the item is then reported as failed with that first error.
                    std::exception_ptr first;
                    AttributeHeldItem heldItem(resource);
                    for (const AttributeTimestampMutation& mutation : snapshot->timestamps.undoMutations()) {
                        try {
                            m_timestampWriter->write(mutation, heldItem);
                        } catch (...) {
                            if (!first) first = std::current_exception();
                        }
                    }
                    if (first) std::rethrow_exception(first);
                });
        } catch (...) {
            // Captured as a pointer so that both the stable failure code and the log label come
            // from the same exception.
            const auto error = std::current_exception();
            const std::string code = failureCode(error);
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute undo item failed request=" + requestText + " item=" + itemText + " code=" + code +
                       " system=" + AttributeOperationLogWiringV1::errorLabel(error);
            });
            items.emplace_back(itemID, StableOutcomeIDV1::out043, ResultItemStateV1::failed, std::nullopt, code, false, false,
                               false);
            ++failed;
            continue;
        }
        Log::log(AttributeLogLevel::debug,
                 [&] { return "attribute undo item committed request=" + requestText + " item=" + itemText; });
        // A timestamp the volume could not set was never changed; say that it is not restored.
        std::optional<std::string> note;
        // The item still counts as committed. The unsupported code goes in the place where failed
        // items carry their error code, and the flag later selects the recovery action.
        if (const auto prepared = m_itemStore->item(requestID, itemID); prepared && prepared->planItem() &&
                                                                        hasUnwritableKind(*prepared->planItem())) {
            note = attributeFailureCode(AttributeExecutionStage::undo, AttributeFieldOutcome::unsupported);
            anyNotRestorable = true;
        }
        items.emplace_back(itemID, StableOutcomeIDV1::out037, ResultItemStateV1::committed, std::nullopt, std::move(note),
                           false, false, false);
        ++succeeded;
    }

    Log::log(AttributeLogLevel::standard, [&] {
        return "attribute undo finished request=" + requestText + " succeeded=" + std::to_string(succeeded) +
               " failed=" + std::to_string(failed) + " missing=" + std::to_string(missing);
    });
    // Two restored and one failed give partial; none restored and one failed give failed.
    const ResultEnvelopeStateV1 state = failed == 0       ? ResultEnvelopeStateV1::succeeded
                                        : succeeded == 0 ? ResultEnvelopeStateV1::failed
                                                         : ResultEnvelopeStateV1::partial;
    std::optional<std::string> recoveryAction;
    // A failure takes precedence over the notice about timestamps that cannot be restored, since
    // the envelope carries a single recovery action.
    if (failed > 0) recoveryAction = "attribute-undo-failed";
    else if (anyNotRestorable) recoveryAction = std::string(creationNotRestorable);
    // Read before the list is moved into the envelope. Each pass of the loop appends one item and
    // raises one tally, so the total equals succeeded plus failed plus missing, for example 2 + 1
    // + 1 = 4.
    const auto total = static_cast<std::int64_t>(items.size());
    // The envelope gets a fresh identifier but keeps the original plan digest and journal
    // reference, which tie it to the operation being undone.
    return ResultEnvelopeV1(BatchRenameCore::UUID::random(), originalPlan.planDigest(), state,
                            BatchRenameCore::ResultCountsV1(total, succeeded, failed, 0, missing), std::move(items),
                            std::move(recoveryAction), result.journalRef());
}

} // namespace LQBatchRename

/*
 * Takes back an executed file rename and prepares a fresh preview for doing it again. Undo starts
 * from the original result, matches its eligible items with the plan and with what the item store
 * kept of each file, and hands one guarded rename per file to the executor. When that undo is
 * complete, it leaves a digest of the restored state in the store. Redo reads that digest, the
 * source candidates and the rule pipeline back from the same store and plans again under a new
 * request ID, so it is refused until an undo has completed and its digest has been recorded. Both
 * paths reach the files through a FileRenameUndoBridge, which finds each file by its plan
 * reference.
 */
#include "App/Operation/FileRename/FileRenameRecoveryHandlerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/FileRename/FileRenameRedoCommandBuilderV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Workspace/Logger.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/FreshRedoPreviewCoordinatorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/GuardedUndoExecutorV1.h"

#include <exception>
#include <set>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::BatchPlanItemV1;
using BatchRenameCore::BatchPlanV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::GuardedUndoItemStateV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;

namespace {

constexpr std::string_view kFileRenameRecoveryHandlerOperation = "rename-file";
constexpr std::string_view kJournalPrefix = "journal:";
constexpr std::string_view kSourceReference = "source_reference";
constexpr std::string_view kFinalTargetReference = "final_target_reference";

// Takes the identifier out of a reference of the form "journal:" followed by a UUID: the prefix is
// 8 characters long, so parsing starts at offset 8. A missing reference or another prefix gives no
// value, which undo() answers with undoUnavailable.
std::optional<UUID> journalID(const ResultEnvelopeV1& result) {
    const auto& ref = result.journalRef();
    if (!ref || !ref->starts_with(kJournalPrefix)) return std::nullopt;
    return UUID::parse(std::string_view(*ref).substr(kJournalPrefix.size()));
}

// Turns the error of stringField() into an absent value, so that callers can skip a single plan
// item without the field instead of giving up the whole request. The request ID only fills the
// error that is dropped here.
std::optional<std::string> optionalField(std::string_view key, const BatchPlanItemV1& item, const UUID& requestID) {
    try {
        return FileRenameRecoveryHandlerV1::stringField(key, item, requestID);
    } catch (const Error&) {
        return std::nullopt;
    }
}

const Logger& undoLogger() {
    static const Logger logger(std::string(Logger::applicationSubsystem), "FileRenameUndo");
    return logger;
}

// Maps the executor's report on one file to a result item. Only `applied` counts as committed;
// every other state becomes a failed item that carries the raw text of that state, so the cause
// stays readable in the envelope.
ResultItemV1 resultItem(const BatchRenameCore::GuardedUndoItemResultV1& report) {
    if (report.state == GuardedUndoItemStateV1::applied) {
        return ResultItemV1(report.itemID, BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed, std::nullopt,
                            std::nullopt, false, false, true);
    }
    return ResultItemV1(report.itemID, BatchRenameCore::StableOutcomeIDV1::out043, ResultItemStateV1::failed, std::nullopt,
                        std::string(BatchRenameCore::rawValue(report.state)), false, true, false);
}

} // namespace

// `calls` is held by address and must outlive the handler. `itemStore` must not be null, as undo
// and redo dereference it without a check.
FileRenameRecoveryHandlerV1::FileRenameRecoveryHandlerV1(std::shared_ptr<FileRenamePreparedItemStoreV1> itemStore,
                                                         FileRenameOperationPlannerV1 planner,
                                                         std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                                         Infrastructure::FileSystemCalling& calls,
                                                         std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect)
    : m_itemStore(std::move(itemStore)), m_planner(std::move(planner)), m_identityReader(std::move(identityReader)),
      m_calls(&calls), m_renameEffect(std::move(renameEffect)) {
    // Only a null identity reader gets a default; a null `renameEffect` is passed on to the bridge
    // as it is.
    if (!m_identityReader) m_identityReader = std::make_shared<Infrastructure::LinuxFileIdentityReader>();
}

// An empty text counts as missing: both end in undoUnavailable, so a returned value has at least
// one character.
std::string FileRenameRecoveryHandlerV1::stringField(std::string_view key, const BatchPlanItemV1& item, const UUID& requestID) {
    if (const std::optional<std::string_view> text = item.stringField(key); text && !text->empty()) return std::string(*text);
    throw Error::undoUnavailable(requestID);
}

// Every refusal by undoUnavailable comes before the executor runs, so a request refused that way
// has had no file renamed back. Once the executor has reported, files it could not restore appear
// as failed items in the returned envelope, not as an exception.
ResultEnvelopeV1 FileRenameRecoveryHandlerV1::undo(const OperationRequestV1& originalRequest, const BatchPlanV1& originalPlan,
                                                   const ResultEnvelopeV1& result) {
    const UUID& requestID = originalRequest.requestID();
    if (originalRequest.operation() != kFileRenameRecoveryHandlerOperation) throw Error::undoUnavailable(requestID);
    const std::optional<UUID> journal = journalID(result);
    if (!journal) throw Error::undoUnavailable(requestID);

    std::set<std::string, std::less<>> eligibleIDs;
    for (const ResultItemV1& item : result.items()) {
        if (item.undoEligible()) eligibleIDs.insert(item.itemID());
    }
    // Eligibility comes from the result but order comes from the plan: walking the plan keeps the
    // records and the later state references in plan order, whatever the order of the result's
    // items. The pointers refer into `originalPlan`, which outlives this call.
    std::vector<const BatchPlanItemV1*> eligible;
    for (const BatchPlanItemV1& item : originalPlan.items()) {
        if (eligibleIDs.contains(item.itemID())) eligible.push_back(&item);
    }
    if (eligible.empty()) throw Error::undoUnavailable(requestID);

    FileRenameUndoBridge::ItemsByReference bridgeItems;
    std::vector<BatchRenameCore::UndoRecordV1> records;
    records.reserve(eligible.size());
    // `k` counts eligible items, not records, and becomes the record's ordinal. A skipped item
    // leaves a gap: with three eligible items and the second without a kept form, the records
    // carry 0 and 2.
    for (std::size_t k = 0; k < eligible.size(); ++k) {
        const BatchPlanItemV1& planItem = *eligible[k];
        std::optional<FileRenamePreparedItemStoreV1::KeptItem> prepared = m_itemStore->keptItem(requestID, planItem.itemID());
        if (!prepared) continue;
        const std::optional<Infrastructure::StableFileIdentity> committed = prepared->committedIdentity();
        // Without a volume and stable resource evidence the file at the target could not be
        // recognised as the one the batch left there, so no record is made for it. The check also
        // has to precede the dereference of `volume` below.
        if (!committed || !committed->volume || !committed->hasStableResourceEvidence()) continue;
        const std::optional<std::string> finalTarget = optionalField(kFinalTargetReference, planItem, requestID);
        if (!finalTarget) continue;
        const std::optional<std::string> source = optionalField(kSourceReference, planItem, requestID);
        if (!source) continue;

        // What must still be found at the final target: the identity recorded when the rename was
        // committed, with the content digest taken at planning. The mutation then runs backwards,
        // from final target to source.
        BatchRenameCore::RecoveryObjectSnapshotV1 expected(*finalTarget, committed->volume->rawValue(),
                                                           renameIdentityText(*committed), prepared->expectedContentDigest(),
                                                           false, std::nullopt);
        records.emplace_back(*journal, static_cast<std::int64_t>(k), planItem.itemID(), std::move(expected),
                             BatchRenameCore::UndoMutationV1::renameMutation(*finalTarget, *source));
        // The kept item is moved only after its digest has been read for the snapshot above. Both
        // references share this one object; the flag tells the final target (true) from the source
        // (false).
        auto kept = std::make_shared<const FileRenamePreparedItemStoreV1::KeptItem>(std::move(*prepared));
        bridgeItems.insert_or_assign(*finalTarget, FileRenameUndoBridge::ReferencedItem{kept, true});
        bridgeItems.insert_or_assign(*source, FileRenameUndoBridge::ReferencedItem{std::move(kept), false});
    }
    // Reached when there were eligible items but none had enough kept evidence for a record.
    if (records.empty()) throw Error::undoUnavailable(requestID);

    FileRenameUndoBridge bridge(std::move(bridgeItems), m_identityReader, *m_calls, m_renameEffect);
    // The one bridge fills both roles the executor asks for, and is used again below to capture
    // the restored state.
    const BatchRenameCore::GuardedUndoReportV1 report = BatchRenameCore::GuardedUndoExecutorV1(bridge, bridge).undo(*journal, records);

    std::vector<ResultItemV1> items;
    items.reserve(report.items.size());
    std::int64_t succeeded = 0;
    for (const auto& entry : report.items) {
        items.push_back(resultItem(entry));
        if (entry.state == GuardedUndoItemStateV1::applied) ++succeeded;
    }
    // Counted before `items` is moved into the envelope. Only files that had a record are
    // included: three reports with two applied give a total of 3, 2 succeeded and 1 failed.
    const auto total = static_cast<std::int64_t>(items.size());
    const bool complete = report.isComplete();

    // The undo result gets an identifier of its own but keeps the original plan digest and journal
    // reference, which tie it to the batch it took back.
    ResultEnvelopeV1 envelope(UUID::random(), originalPlan.planDigest(),
                              complete ? ResultEnvelopeStateV1::succeeded : ResultEnvelopeStateV1::partial,
                              BatchRenameCore::ResultCountsV1(total, succeeded, total - succeeded, 0, 0), std::move(items),
                              complete ? std::nullopt : std::optional<std::string>("undo-guard-failed"), result.journalRef());

    if (complete) {
        std::vector<std::string> references;
        for (const BatchPlanItemV1* planItem : eligible) {
            if (auto source = optionalField(kSourceReference, *planItem, requestID)) references.push_back(std::move(*source));
        }
        // The files are back under their earlier names whatever happens here: a state that
        // cannot be captured only means no redo will be offered, never a failed undo.
        try {
            m_itemStore->recordUndoState(requestID, bridge.captureDigest(references));
        } catch (const std::exception& error) {
            undoLogger().log(LogLevel::error, "file rename undo complete; restored state not captured, redo unavailable: request " +
                                                  requestID.lowercaseString() + " error " + error.what());
        }
    }
    return envelope;
}

// Covers the whole plan, unlike undo(), which admits only eligible items with a usable committed
// identity. Items lacking a reference or a kept form are left out.
FileRenameUndoBridge::ItemsByReference FileRenameRecoveryHandlerV1::bridgeItems(const UUID& requestID,
                                                                               const BatchPlanV1& plan) const {
    FileRenameUndoBridge::ItemsByReference out;
    for (const BatchPlanItemV1& planItem : plan.items()) {
        std::optional<std::string> source = optionalField(kSourceReference, planItem, requestID);
        std::optional<std::string> finalTarget = optionalField(kFinalTargetReference, planItem, requestID);
        if (!source || !finalTarget) continue;
        std::optional<FileRenamePreparedItemStoreV1::KeptItem> prepared = m_itemStore->keptItem(requestID, planItem.itemID());
        if (!prepared) continue;
        auto kept = std::make_shared<const FileRenamePreparedItemStoreV1::KeptItem>(std::move(*prepared));
        out.insert_or_assign(std::move(*source), FileRenameUndoBridge::ReferencedItem{kept, false});
        out.insert_or_assign(std::move(*finalTarget), FileRenameUndoBridge::ReferencedItem{std::move(kept), true});
    }
    return out;
}

// Deterministic: the same payload digest and request ID give the same result, while a new request
// ID changes the hashed text and so sets each redo apart from the original payload.
DigestV1 FileRenameRecoveryHandlerV1::freshDigest(const DigestV1& payloadDigest, const UUID& requestID) {
    return DigestV1(DigestV1::sha256("redo:" + payloadDigest.rawValue() + ":" + requestID.uuidString()).rawValue());
}

// Plans the batch anew rather than replaying the old plan, and changes no stored state of the
// original request. What it lacks is reported as redoUnavailable under the original request's ID,
// not the new one.
AppOperationPreviewProjectionV1 FileRenameRecoveryHandlerV1::makeFreshRedoPreview(const OperationRequestV1& originalRequest,
                                                                                 const BatchPlanV1& originalPlan,
                                                                                 const ResultEnvelopeV1& undoResult,
                                                                                 const UUID& newRequestID) {
    const UUID& requestID = originalRequest.requestID();
    // A partial undo is refused as well: some files would still be under their new names.
    if (originalRequest.operation() != kFileRenameRecoveryHandlerOperation || undoResult.state() != ResultEnvelopeStateV1::succeeded) {
        throw Error::redoUnavailable(requestID);
    }

    std::vector<std::string> itemIDs;
    itemIDs.reserve(originalPlan.items().size());
    for (const BatchPlanItemV1& item : originalPlan.items()) itemIDs.push_back(item.itemID());

    // All or nothing: one identifier unknown to the store makes the whole list absent. An empty
    // plan can pass this check, but is stopped below for having no state references.
    std::optional<std::vector<AppOperationSourceCandidateV1>> sources = m_itemStore->sourceCandidates(requestID, itemIDs);
    if (!sources) throw Error::redoUnavailable(requestID);
    std::optional<BatchRenameCore::RenameRulePipeline> pipeline = m_itemStore->pipeline(requestID);
    if (!pipeline) throw Error::redoUnavailable(requestID);

    std::vector<std::string> stateReferences;
    for (const BatchPlanItemV1& item : originalPlan.items()) {
        if (auto source = optionalField(kSourceReference, item, requestID)) stateReferences.push_back(std::move(*source));
    }
    if (stateReferences.empty()) throw Error::redoUnavailable(requestID);

    // Present only if undo() both completed and managed to capture the restored state; a failed
    // capture there shows up here as a refused redo.
    const std::optional<DigestV1> stateAtUndo = m_itemStore->undoStateDigest(requestID);
    if (!stateAtUndo) throw Error::redoUnavailable(requestID);

    const DigestV1 redoPayloadDigest = freshDigest(originalRequest.payloadDigest(), newRequestID);

    // Works on a copy of the spec, and replaces a `redo_payload_digest` it may already hold. The
    // annotated request keeps its original ID and payload digest; the new digest travels in the
    // spec and is also passed to the coordinator.
    JSONObject spec = originalRequest.operationSpec().value_or(JSONObject{});
    spec.insert_or_assign("redo_payload_digest", redoPayloadDigest.rawValue());
    OperationRequestV1 annotated(originalRequest.requestID(), originalRequest.entrypoint(), originalRequest.operation(),
                                 originalRequest.selectionGrantIDs(), BatchRenameCore::OperationModeV1::preview,
                                 originalRequest.rulePipeline(), std::move(spec), originalRequest.retryOf(),
                                 originalRequest.undoOf(), originalRequest.redoOf(), originalRequest.payloadDigest());
    const BatchRenameCore::RedoSourceV1 source(std::move(annotated), originalPlan.planDigest(), *stateAtUndo,
                                               std::move(stateReferences));

    FileRenameUndoBridge bridge(bridgeItems(requestID, originalPlan), m_identityReader, *m_calls, m_renameEffect);
    // The builder takes over the sources and the pipeline, so neither may be read after this line.
    FileRenameRedoCommandBuilderV1 builder(std::move(*sources), std::move(*pipeline), m_planner);
    BatchRenameCore::FreshRedoPreviewV1 preview =
        BatchRenameCore::FreshRedoPreviewCoordinatorV1(bridge, builder).makeFreshPreview(source, newRequestID, redoPayloadDigest);

    // Items without a `target_name` get no entry. The names are gathered before the plan is moved
    // into the projection.
    std::map<std::string, std::string> names;
    for (const BatchPlanItemV1& item : preview.plan.items()) {
        if (const std::optional<std::string_view> text = item.stringField("target_name"))
            names.emplace(item.itemID(), std::string(*text));
    }
    return AppOperationPreviewProjectionV1{std::move(preview.request), std::move(preview.plan), std::move(names)};
}

} // namespace LQBatchRename

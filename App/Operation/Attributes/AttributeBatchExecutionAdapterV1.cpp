/*
 * Runs one planned item of an attribute batch and turns what the executor reports into the answer
 * the batch engine expects. execute() fetches the item the preview stored, opens the file under
 * its grant and runs an AttributeExecutor on it. The static helpers then judge the field results:
 * whether the item counts as done, which failure it reports and which timestamps an undo would
 * restore. The preview must have filled the store under the same request identifier beforehand.
 * The only state kept between items is the volume probe of the current request, guarded by a
 * mutex.
 */
#include "App/Operation/Attributes/AttributeBatchExecutionAdapterV1.h"

#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "App/Operation/Attributes/AttributeOperationPlannerV1.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Execution/AttributeExecutor.h"
#include "Features/Attributes/Execution/AttributeMetadataReader.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileSystem/BatchVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"

#include <algorithm>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::ResultItemStateV1;
namespace Log = AttributeOperationLog;

namespace {

// A failed item carries no final identity. Undo is off unless asked for, because only a partial
// item has changed something that could be restored.
CoordinatorItemExecutionV1 failedItem(std::string code, bool retryEligible, bool undoEligible = false) {
    return CoordinatorItemExecutionV1(ResultItemStateV1::failed, std::nullopt, std::nullopt, std::move(code), retryEligible,
                                      undoEligible, false);
}

} // namespace

// The metadata reader and the timestamp writer are given the same identity reader and the same
// system calls.
AttributeBatchExecutionAdapterV1::Environment
AttributeBatchExecutionAdapterV1::Environment::standard(std::shared_ptr<const FileIdentityReading> identityReader,
                                                        FileSystemCalling& calls) {
    return {std::make_shared<LinuxVolumeCapabilityProbe>(), std::make_shared<LinuxAttributeMetadataReader>(identityReader, calls),
            std::make_shared<LinuxAttributeTimestampWriter>(calls, identityReader)};
}

AttributeBatchExecutionAdapterV1::AttributeBatchExecutionAdapterV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                                                                   FileAccessCoordinator accessCoordinator,
                                                                   BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                                                   Environment environment)
    : m_itemStore(std::move(itemStore)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_diagnostics(std::move(diagnostics)),
      m_environment(std::move(environment)) {}

// Keeps one probe, that of the latest request. Items of requests A, B and A in turn would create
// three wrappers, each starting without records. A replaced wrapper lives on for as long as a
// caller holds the returned pointer.
std::shared_ptr<const VolumeCapabilityProbing>
AttributeBatchExecutionAdapterV1::batchProbe(const BatchRenameCore::UUID& requestID) {
    std::scoped_lock lock(m_batchMutex);
    if (!m_batchProbe || m_batchRequestID != requestID) {
        m_batchProbe = std::make_shared<BatchVolumeCapabilityProbe>(m_environment.capabilityProbe);
        m_batchRequestID = requestID;
    }
    return m_batchProbe;
}

// All three conditions matter. An unsupported outcome at a later stage, or on a time the plan had
// not marked unsupported, is a real failure and must count against the item.
bool AttributeBatchExecutionAdapterV1::isUnsettable(const AttributePlanItem& item, const AttributeFieldResult& field) {
    return field.outcome == AttributeFieldOutcome::unsupported && field.stage == AttributeExecutionStage::capability &&
           item.capability(field.kind) == AttributeCapabilityDecision::unsupported;
}

// Suppose the creation time is unsettable and the modification time then fails with
// permission-denied: the first failing field is the creation time, but the second is returned.
// Without a plan item the two cannot be told apart, so the first failure stands. The loop returns
// a pointer into `result`, which must outlive its use.
const AttributeFieldResult* AttributeBatchExecutionAdapterV1::reportedFailure(const AttributeItemResult& result,
                                                                               const AttributePlanItem* item) {
    const AttributeFieldResult* first = result.firstFailedField();
    if (!item || !first || !isUnsettable(*item, *first)) return first;
    for (const AttributeFieldResult& field : result.fields) {
        if (!isSuccessful(field.outcome) && !isUnsettable(*item, field)) return &field;
    }
    return first;
}

// Fields are examined only for a partial result. An item that ended in another unsuccessful state
// is not done, even if its sole failure was an unsettable time.
bool AttributeBatchExecutionAdapterV1::wroteEverythingSettable(const AttributePlanItem& item,
                                                               const AttributeItemResult& result) {
    if (result.state == AttributeItemResultState::succeeded) return true;
    if (result.state != AttributeItemResultState::partial) return false;
    return std::ranges::all_of(result.fields, [&](const AttributeFieldResult& field) {
        return isSuccessful(field.outcome) || isUnsettable(item, field);
    });
}

// The partial prefix goes in front of the whole code, so "attribute.effect-failed" becomes
// "attribute.partial.attribute.effect-failed".
std::string AttributeBatchExecutionAdapterV1::itemErrorCode(const AttributeItemResult& result, const AttributePlanItem* item) {
    const AttributeFieldResult* failing = reportedFailure(result, item);
    std::string code = failing ? failing->failureCode() : std::string("attribute.effect-failed");
    if (result.state == AttributeItemResultState::partial) code = std::string(attributePartialCodePrefix) + code;
    return code;
}

AttributeTimestampSnapshot AttributeBatchExecutionAdapterV1::undoTimestamps(const AttributePlanItem& item,
                                                                            const AttributeItemResult& result) {
    AttributeTimestampSnapshot snapshot;
    for (const AttributeFieldResult& field : result.fields) {
        // Reaching verification means the write before it went through, so the outcome is not
        // consulted: a time that was written but failed its check has changed too. The value comes
        // from the plan, since the file no longer holds the old one.
        if (field.stage == AttributeExecutionStage::verify)
            snapshot.setValue(field.kind, item.expectedMetadata.timestamps.value(field.kind));
    }
    return snapshot;
}

// Expected failures come back as a failed item, so the engine can carry on with the batch. The two
// lookups come first, so a missing preview ends the call before the file is opened.
CoordinatorItemExecutionV1 AttributeBatchExecutionAdapterV1::execute(const BatchRenameCore::OperationRequestV1& request,
                                                                     const BatchRenameCore::BatchPlanItemV1& item,
                                                                     const BatchRenameCore::JournalSideEffectAuthorizationV1&) {
    // Made only for a line that is written: a pass with logging off hashes nothing.
    const auto requestText = [&] { return Log::requestText(request.requestID()); };
    const auto itemText = [&] { return Log::itemHash(item.itemID()); };

    // Both identifiers form the key: the same item under another request is not found, because its
    // grant and plan belong to that other preview.
    const auto prepared = m_itemStore->item(request.requestID(), item.itemID());
    if (!prepared) {
        Log::log(AttributeLogLevel::error, [&] {
            return "attribute execute missing prepared plan request=" + requestText() + " item=" + itemText();
        });
        return failedItem("preview-state-missing", false);
    }
    // This pointer is used inside the access callback below, so `prepared` has to stay alive until
    // withAccess returns.
    const AttributePlanItem* planItem = prepared->planItem();
    if (!planItem) {
        Log::log(AttributeLogLevel::error,
                 [&] { return "attribute execute missing plan item request=" + requestText() + " item=" + itemText(); });
        return failedItem("attribute-result-missing", false);
    }
    // Read from the request's spec with the planner's own parser, so execution and preview agree
    // on the scope.
    const AttributeRequestedScope scope = AttributeOperationPlannerV1::requestedScope(request.operationSpec());
    const auto capabilityProbe = batchProbe(request.requestID());

    try {
        // The callback's answer becomes the result of execute(). The handlers below cover whatever
        // leaves withAccess, which includes failures to open the item as well as those raised
        // while it is open.
        return m_accessCoordinator.withAccess(
            prepared->grant, {request.requestID(), item.itemID(), BatchRenameCore::RenameDiagnosticOperationV1::attributes},
            [&](const AuthorizedFileResource& resource) {
                const std::string object(BatchRenameCore::rawValue(resource.identity.kind));
                Log::log(AttributeLogLevel::standard, [&] {
                    return "attribute execute item begin request=" + requestText() + " item=" + itemText() +
                           " scope=" + std::string(BatchRenameCore::rawValue(scope)) + " object=" + object +
                           " mutations=" + Log::mutationsSummary(planItem->mutations);
                });
                // The executor is made anew for each item, while the probe is shared across the
                // batch, so volume records carry over from item to item but executor state does
                // not.
                AttributeExecutor executor(capabilityProbe, m_environment.metadataReader,
                                           m_environment.timestampWriter, m_diagnostics);
                const AttributeExecutionContext context{request.requestID(), scope, request.requestID(),
                                                        std::string(BatchRenameCore::rawValue(request.entrypoint()))};
                // The precision comes from the stored plan and not from the request's spec, so
                // verification uses the tolerance the preview was sealed with.
                const AttributeItemResult result = executor.execute(*planItem, resource, prepared->plan->precision, context);

                // A time the system cannot set at all was left as it is; the item is done when every
                // other time was written and verified.
                if (wroteEverythingSettable(*planItem, result)) {
                    Log::log(AttributeLogLevel::debug, [&] {
                        return "attribute execute item committed request=" + requestText() + " item=" + itemText() +
                               " object=" + object + " fields=" + Log::fieldOutcomesSummary(result.fields);
                    });
                    // Recorded before the item is reported as committed and undoable, so that an
                    // undo finds its timestamps.
                    m_itemStore->recordUndoSnapshot({prepared->grant, undoTimestamps(*planItem, result)}, request.requestID(),
                                                    item.itemID());
                    const StableFileIdentity& identity = planItem->expectedIdentity;
                    // Falls back from the document token to the resource token, and to "-" when
                    // the planned identity has neither.
                    const auto& token = identity.document ? identity.document : identity.resource;
                    return CoordinatorItemExecutionV1(ResultItemStateV1::committed, token ? token->rawValue() : std::string("-"),
                                                      std::nullopt, std::nullopt, false, true, false);
                }

                // itemErrorCode makes the same choice internally, so the system error in the log
                // line and the code describe the same field. It can be null, which the log text
                // and the retry rule both allow for.
                const AttributeFieldResult* failing = reportedFailure(result, planItem);
                const std::string code = itemErrorCode(result, planItem);
                Log::log(AttributeLogLevel::error, [&] {
                    return "attribute item finished request=" + requestText() + " item=" + itemText() + " object=" + object +
                           " state=" + std::string(BatchRenameCore::rawValue(result.state)) + " code=" + code + " system=" +
                           (failing ? Log::systemSummary(failing->systemDomain, failing->systemCode, failing->systemLabel)
                                    : std::string("none")) +
                           " fields=" + Log::fieldOutcomesSummary(result.fields);
                });
                // Retry and undo are decided separately. A partial item that was stopped by a
                // permission is flagged for both; one stopped by another outcome is flagged for
                // undo only.
                const bool retryEligible = failing && failing->outcome == AttributeFieldOutcome::permissionDenied;
                // Some of a partial item's timestamps did change: it keeps the means to undo them.
                const bool partial = result.state == AttributeItemResultState::partial;
                if (partial)
                    m_itemStore->recordUndoSnapshot({prepared->grant, undoTimestamps(*planItem, result)}, request.requestID(),
                                                    item.itemID());
                return failedItem(code, retryEligible, partial);
            });
    } catch (const FileAccessError& error) {
        using Case = FileAccessError::Case;
        // Missing authorization and a denied scope can be cured by granting access again, so
        // `denied` also serves as the retry flag below. A changed or unverifiable identity means
        // the preview no longer describes the file, and running the same plan again is not
        // offered.
        const bool denied = error.kind == Case::reauthorizationRequired || error.kind == Case::securityScopeDenied;
        const std::string code = denied ? "attribute.authorize.permission-denied" : "attribute.authorize.stale-source";
        Log::log(AttributeLogLevel::error, [&] {
            return "attribute execute access failed request=" + requestText() + " item=" + itemText() + " object=" +
                   std::string(BatchRenameCore::rawValue(prepared->grant.expectedIdentity().kind)) + " code=" + code +
                   " system=" + AttributeOperationLogWiringV1::errorLabel(error);
        });
        return failedItem(code, denied);
    } catch (const std::exception& error) {
        // Must stay after the FileAccessError handler, because handlers are tried in order and
        // this one is broader. The line is written here, where request and item are known.
        Log::log(AttributeLogLevel::error, [&] {
            return "attribute execute access failed request=" + requestText() + " item=" + itemText() + " object=" +
                   std::string(BatchRenameCore::rawValue(prepared->grant.expectedIdentity().kind)) +
                   " code=attribute.authorize.adapter-failure system=" + AttributeOperationLogWiringV1::errorLabel(error);
        });
        // Rethrown with its original type: an unclassified failure is left to the caller and not
        // reported as the result of this item.
        throw;
    }
}

} // namespace LQBatchRename

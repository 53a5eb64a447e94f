/*
 * Executes one creation item per call: finds the entry prepared at preview, runs its plan item
 * through an executor and maps the outcome to the coordinator's result. The lookup key is the
 * request ID plus the item ID, so entries must have been stored under that same request first.
 * Between calls the adapter holds only its shared store, effect and diagnostics; the executor and
 * the template loader live for one call.
 */
#include "App/Operation/Creation/CreationBatchExecutionAdapterV1.h"

#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Features/Creation/CreationExecutorV1.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cassert>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::CoordinatorItemExecutionV1;
using Level = CreationLogLevelV1;
namespace CreationLog = CreationOperationLog;

namespace {

// Item IDs, names and paths enter the log through this label, while kinds, policies, codes and the
// request ID are written plainly.
std::string label(std::string_view text) { return CreationLog::opaqueLabel(text); }

} // namespace

CreationBatchExecutionAdapterV1::CreationBatchExecutionAdapterV1(std::shared_ptr<CreationPreparedPlanStoreV1> itemStore,
                                                                 std::shared_ptr<CreationEffectingV1> effect,
                                                                 BatchRenameCore::RenameDiagnosticsV1 diagnostics)
    : m_itemStore(std::move(itemStore)), m_effect(std::move(effect)), m_diagnostics(std::move(diagnostics)) {
    assert(m_itemStore && m_effect);
}

CoordinatorItemExecutionV1 CreationBatchExecutionAdapterV1::execute(const BatchRenameCore::OperationRequestV1& request,
                                                                    const BatchRenameCore::BatchPlanItemV1& item,
                                                                    const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) {
    const std::string requestText = request.requestID().uuidString();
    const std::string itemLabel = label(item.itemID());

    const std::optional<CreationPreparedPlanStoreV1::Item> entry = m_itemStore->item(request.requestID(), item.itemID());
    // The entry must also carry the item ID it was asked for. Canonical comparison lets two
    // Unicode spellings of one text, such as a composed and a decomposed é, count as equal. A
    // mismatch gets the same failure code as no entry at all.
    if (!entry || !BatchRenameCore::UnicodeText::canonicallyEqual(entry->planItem().itemID, item.itemID())) {
        CreationLog::logger().logWith(Level::error, [&] {
            return "creation execute missing prepared plan request=" + requestText + " item=" + itemLabel;
        });
        return CoordinatorItemExecutionV1::failed("preview-state-missing", false);
    }
    const CreationPlanItemV1& planItem = entry->planItem();
    // The plan item's own destination path comes first, and the entry's target folder stands in
    // when there is none. The value only serves the log lines.
    const std::string dest = label(
        Infrastructure::ProcessingPaths::standardized(planItem.destinationPath ? *planItem.destinationPath : entry->target().url));
    const std::string kind(BatchRenameCore::rawValue(planItem.kind));

    CreationLog::logger().logWith(Level::notice, [&] {
        return "creation execute item begin request=" + requestText + " item=" + itemLabel + " kind=" + kind +
               " dest=" + dest + " requested=" + label(planItem.requestedName) + " planned=" + label(planItem.finalName) +
               " policy=" + std::string(BatchRenameCore::rawValue(planItem.writePolicy));
    });

    // Declared before the executor that is built with it, so it is destroyed after the executor.
    PreparedCreationTemplateLoaderV1 templateLoader(entry->templatePayload());
    const CreationExecutorV1 executor(templateLoader, *m_effect, m_diagnostics);
    const CreationItemExecutionResultV1 result = executor.execute(planItem, authorization, request.requestID());

    if (const CreatedArtifactV1* artifact = result.state.artifact()) {
        CreationLog::logger().logWith(Level::notice, [&] {
            return "creation execute item committed request=" + requestText + " item=" + itemLabel +
                   " kind=" + std::string(BatchRenameCore::rawValue(artifact->kind)) + " dest=" + dest +
                   " planned=" + label(planItem.finalName) + " actual=" + label(artifact->finalName) +
                   " disposition=" + std::string(BatchRenameCore::rawValue(artifact->disposition));
        });
        // Creation is not undone: neither undo nor redo is offered for a created item.
        return CoordinatorItemExecutionV1(BatchRenameCore::ResultItemStateV1::committed, artifact->outputIdentity,
                                          artifact->finalName, std::nullopt, false, false, false);
    }
    // Reached only when there is no artifact, so the executor's state has to carry a failure code
    // whenever it carries no artifact.
    const std::string code(BatchRenameCore::rawValue(*result.state.failureCode()));
    CreationLog::logger().logWith(Level::error, [&] {
        return "creation item finished request=" + requestText + " item=" + itemLabel + " kind=" + kind + " dest=" + dest +
               " requested=" + label(planItem.requestedName) + " planned=" + label(planItem.finalName) + " code=" + code;
    });
    return CoordinatorItemExecutionV1::failed(code, false);
}

} // namespace LQBatchRename

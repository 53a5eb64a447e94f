#pragma once

// Values and recorders shared by the preview, operation-options and execution tests of the operation
// view model: plans and envelopes the way the runtime answers them, the diagnostic events of one
// stage.

#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "support/RecordingLogSink.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

// A preview projection of `itemIDs` under the operation key, every item eligible, named
// "name-" + its identifier.
inline AppOperationPreviewProjectionV1 previewProjection(const BatchRenameCore::UUID& requestID,
                                                         const std::string& operation,
                                                         const std::vector<std::string>& itemIDs) {
    using namespace BatchRenameCore;
    std::string payload = operation + "|" + requestID.uuidString();
    for (const auto& id : itemIDs) payload += "|" + id;
    OperationRequestV1 request(requestID, OperationEntrypointV1::gui, operation, {}, OperationModeV1::preview,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               DigestV1::sha256(payload));
    std::vector<BatchPlanItemV1> items;
    std::map<std::string, std::string> names;
    for (const auto& id : itemIDs) {
        items.emplace_back(id, PlanItemEligibilityV1::eligible);
        names[id] = "name-" + id;
    }
    auto plan = BatchPlanDigestV1::makePlan(request, std::move(items));
    return AppOperationPreviewProjectionV1{std::move(request), std::move(plan), std::move(names)};
}

// One item of an envelope.
struct EnvelopeItem {
    std::string itemID;
    BatchRenameCore::ResultItemStateV1 state;
    std::optional<std::string> errorCode = std::nullopt;
};

// An envelope of `items`; the counts block is given separately (it may disagree with the items,
// as long as it adds up).
inline BatchRenameCore::ResultEnvelopeV1 envelope(const BatchRenameCore::UUID& requestID,
                                                  BatchRenameCore::ResultEnvelopeStateV1 state,
                                                  const std::vector<EnvelopeItem>& items,
                                                  BatchRenameCore::ResultCountsV1 counts) {
    using namespace BatchRenameCore;
    std::vector<ResultItemV1> results;
    for (const auto& item : items) {
        results.emplace_back(item.itemID, StableOutcomeIDV1::out001, item.state, std::nullopt, item.errorCode, false,
                             false, false);
    }
    return ResultEnvelopeV1(requestID, DigestV1::sha256("plan"), state, counts, std::move(results), std::nullopt,
                            std::nullopt);
}

// The events of one stage, in order.
inline std::vector<BatchRenameCore::RenameDiagnosticEventV1> eventsOf(
    const BatchRenameCore::RecordingRenameDiagnosticReceiverV1& receiver, BatchRenameCore::RenameDiagnosticStageV1 stage) {
    std::vector<BatchRenameCore::RenameDiagnosticEventV1> out;
    for (const auto& event : receiver.snapshot()) {
        if (event.stage() == stage) out.push_back(event);
    }
    return out;
}

inline std::string codeOf(const BatchRenameCore::RenameDiagnosticEventV1& event) {
    return event.errorCode() ? event.errorCode()->rawValue() : std::string("-");
}

} // namespace LQBatchRename::Testing

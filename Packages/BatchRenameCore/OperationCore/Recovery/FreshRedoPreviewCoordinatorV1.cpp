/*
 * Turns an undone operation into a new preview: it copies the old request under a new ID and
 * payload digest, adds the original plan digest and the currently observed state to its spec, and
 * has the planner plan it. Stale identifiers and reserved keys are refused before the state is
 * captured or the planner is called. The plan is returned only after it has been verified against
 * the new request.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/FreshRedoPreviewCoordinatorV1.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <exception>
#include <string>
#include <utility>

namespace BatchRenameCore {

FreshRedoPreviewV1 FreshRedoPreviewCoordinatorV1::makeFreshPreview(const RedoSourceV1& source, const UUID& newRequestID,
                                                                   const DigestV1& newPayloadDigest) const {
    const OperationRequestV1& undone = source.originalRequest();
    if (newRequestID == undone.requestID()) throw RecoveryLifecycleErrorV1::redoRequestIDMustBeFresh();
    if (newPayloadDigest == undone.payloadDigest()) throw RecoveryLifecycleErrorV1::redoPayloadDigestMustBeFresh();

    // Works on a copy, so the undone request keeps its own spec; a request without one starts from
    // an empty object.
    JSONObject spec = undone.operationSpec().value_or(JSONObject{});
    for (const std::string_view key : reservedKeys) {
        if (spec.contains(key)) throw RecoveryLifecycleErrorV1::reservedRedoField(std::string(key));
    }

    // Captured before the request is built: the observed state is part of what gets planned.
    DigestV1 observed = m_stateCapturer->captureDigest(source.stateReferences());

    spec.emplace(originalPlanDigestKey, source.originalPlanDigest().rawValue());
    spec.emplace(observedStateDigestKey, observed.rawValue());
    spec.emplace(confirmationRequiredKey, true);

    OperationRequestV1 request(newRequestID, undone.entrypoint(), undone.operation(), undone.selectionGrantIDs(),
                               OperationModeV1::preview, undone.rulePipeline(), std::move(spec),
                               std::nullopt, std::nullopt, undone.requestID(), newPayloadDigest);

    BatchPlanV1 plan = m_previewPlanner->makePreview(request);
    // Only the verification is inside the try block: its failures become one mismatch error, while
    // the planner's own exceptions reach the caller unchanged.
    try {
        BatchPlanDigestV1::verify(plan, request);
    } catch (const std::exception&) {
        throw RecoveryLifecycleErrorV1::previewRequestMismatch();
    }

    bool stateChanged = false;
    // If the undo left state A and B is observed now, getting the original plan digest back is an
    // error. If A is observed again, that digest is accepted and stateChanged stays false.
    if (observed != source.stateDigestAtUndo()) {
        // The state moved since the undo, yet the planner handed back the undone plan itself.
        if (plan.planDigest() == source.originalPlanDigest()) throw RecoveryLifecycleErrorV1::stalePreviewDigest();
        stateChanged = true;
    }

    return FreshRedoPreviewV1{std::move(request), std::move(plan), std::move(observed), stateChanged, true};
}

} // namespace BatchRenameCore

#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"

#include <array>
#include <string_view>

namespace BatchRenameCore {

class RedoStateCapturingV1;
class RedoPreviewPlanningV1;

// Previews a redo afresh: never replays the old plan. Builds a new preview request from the
// undone one, records in it which plan and which state it was made from, plans it against the
// current state, tells whether that state changed since the undo, and always asks for
// confirmation. Executes nothing. Holds its ports by reference (they must outlive it).
class FreshRedoPreviewCoordinatorV1 {
public:
    // The operation-spec keys the fresh request reserves.
    static constexpr std::string_view originalPlanDigestKey = "redo_original_plan_digest";
    static constexpr std::string_view observedStateDigestKey = "redo_observed_state_digest";
    static constexpr std::string_view confirmationRequiredKey = "redo_confirmation_required";
    static constexpr std::array<std::string_view, 3> reservedKeys{originalPlanDigestKey, observedStateDigestKey,
                                                                  confirmationRequiredKey};

    FreshRedoPreviewCoordinatorV1(RedoStateCapturingV1& stateCapturer, RedoPreviewPlanningV1& previewPlanner)
        : m_stateCapturer(&stateCapturer), m_previewPlanner(&previewPlanner) {}

    // Throws RecoveryLifecycleErrorV1 (redoRequestIDMustBeFresh, redoPayloadDigestMustBeFresh,
    // reservedRedoField before any port is called; previewRequestMismatch, stalePreviewDigest
    // after planning), the request constructor's ProtocolContractError, and whatever the ports
    // throw, unchanged.
    FreshRedoPreviewV1 makeFreshPreview(const RedoSourceV1& source, const UUID& newRequestID,
                                        const DigestV1& newPayloadDigest) const;

private:
    RedoStateCapturingV1* m_stateCapturer;
    RedoPreviewPlanningV1* m_previewPlanner;
};

} // namespace BatchRenameCore

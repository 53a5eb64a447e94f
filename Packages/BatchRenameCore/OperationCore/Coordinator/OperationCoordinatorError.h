/*
 * Declares one error type for planning, execution and retry failures, told apart by `kind` rather
 * than by subclasses. Code that catches it switches on `kind` and then reads just the fields
 * listed beside that case. The static factories fill those fields, while the two cases without
 * values are built inline.
 */
#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"

#include <optional>
#include <string>

namespace BatchRenameCore {

// The error of the coordination layer: a case and the values it names, no message text.
struct OperationCoordinatorError : LQError {
    enum class Case {
        requestPlanMismatch,           // requestID
        planDigestMismatch,            // expected (recomputed), actual (stored)
        requestModeUnsupported,        // mode
        duplicatePlanItemID,           // itemID
        journalDescriptorFieldMissing, // itemID, field
        retryItemMissingFromPlan,      // itemID
        retrySelectionGrantMissing,    // itemID
        invalidExecutorResult,
        noRetryEligibleItems,
    };

    Case kind = Case::invalidExecutorResult;
    // Like the fields below, this holds a meaningful value only when `kind` names it; otherwise it
    // keeps its default.
    UUID requestID;
    std::optional<DigestV1> expected;
    std::optional<DigestV1> actual;
    // The default does not mean that a preview was requested; read it only for
    // requestModeUnsupported.
    OperationModeV1 mode = OperationModeV1::preview;
    std::string itemID;
    std::string field;

    OperationCoordinatorError() = default;
    // Sets the case alone. For a case with values use its factory, or the fields stay empty.
    explicit OperationCoordinatorError(Case k) : kind(k) {}

    static OperationCoordinatorError requestPlanMismatch(const UUID& requestID);
    static OperationCoordinatorError planDigestMismatch(DigestV1 expected, DigestV1 actual);
    static OperationCoordinatorError requestModeUnsupported(OperationModeV1 mode);
    static OperationCoordinatorError duplicatePlanItemID(std::string itemID);
    static OperationCoordinatorError journalDescriptorFieldMissing(std::string itemID, std::string field);
    static OperationCoordinatorError retryItemMissingFromPlan(std::string itemID);
    static OperationCoordinatorError retrySelectionGrantMissing(std::string itemID);
    static OperationCoordinatorError invalidExecutorResult() { return OperationCoordinatorError(Case::invalidExecutorResult); }
    static OperationCoordinatorError noRetryEligibleItems() { return OperationCoordinatorError(Case::noRetryEligibleItems); }

    const char* what() const noexcept override;
    // Unused fields are compared too, and match because the factories leave them at their
    // defaults. Two retryItemMissingFromPlan errors for items "a" and "b" differ.
    friend bool operator==(const OperationCoordinatorError&, const OperationCoordinatorError&) = default;
};

} // namespace BatchRenameCore

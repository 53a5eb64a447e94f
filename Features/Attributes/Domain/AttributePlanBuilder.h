#pragma once

#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// Why a command cannot become a plan. Equal when case and payload are equal.
struct AttributePlanningError : BatchRenameCore::LQError {
    enum class Case {
        emptySelection,           // no items
        emptyMutations,           // no mutations
        invalidPrecision,         // tolerance outside 0...1,000,000,000 ns
        duplicateMutation,        // timestampKind: a kind that occurred earlier in the list
        invalidTimestamp,         // timestampKind: target nanoseconds outside 0...999,999,999
        duplicateItemID,          // itemID: empty, or equal to an earlier item's
        identityUnverifiable,     // itemID: no volume token, or neither resource nor document token
        capabilityVolumeMismatch, // itemID: no volume identity, or not the identity's volume token
        digestFailure,            // the canonical payload could not be encoded or digested
    };
    Case kind = Case::emptySelection;
    std::optional<AttributeTimestampKind> timestampKind;
    std::optional<std::string> itemID;

    AttributePlanningError(Case k, std::optional<AttributeTimestampKind> t = std::nullopt,
                           std::optional<std::string> id = std::nullopt)
        : kind(k), timestampKind(t), itemID(std::move(id)) {}

    const char* what() const noexcept override;

    friend bool operator==(const AttributePlanningError& a, const AttributePlanningError& b) {
        return a.kind == b.kind && a.timestampKind == b.timestampKind && a.itemID == b.itemID;
    }
};

// Turns a command into an immutable, digest-sealed plan, and checks a plan again before it is
// executed. Pure functions; any thread.
struct AttributePlanBuilder {
    AttributePlanBuilder() = delete;

    // Refuses malformed commands (first failing check wins, see AttributePlanningError), sorts the
    // mutations into kind order (stable), decides each item's capabilities from its volume
    // (read-only volume: every kind readOnly; otherwise the volume's status for the kind) and seals
    // the plan. Items keep their order.
    static AttributePlan makePlan(const AttributePlanCommand& command);

    // Schema version 1, a valid tolerance, at least one item and a digest equal to the one
    // recomputed from the content. Never throws.
    static bool validate(const AttributePlan& plan);

    // SHA-256 of the canonical JSON of {"items", "precision", "requestID", "schemaVersion": 1}.
    // Throws AttributePlanningError::digestFailure.
    static BatchRenameCore::DigestV1 makeDigest(const BatchRenameCore::UUID& requestID,
                                                const AttributePrecisionPolicy& precision,
                                                const std::vector<AttributePlanItem>& items);
};

} // namespace LQBatchRename

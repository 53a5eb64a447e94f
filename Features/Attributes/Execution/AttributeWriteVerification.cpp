/*
 * Judges the timestamp writes of one item by reading it once more and turning what it finds into
 * one field result per written kind. The checks run from the whole item down to the single field:
 * a failed reading, another object, changed non-target metadata or an unexplained move of an
 * unrequested timestamp gives all applied kinds one shared outcome and ends the work. Only then is
 * each kind held against its own target. Results overwrite entries in the caller's map, so the
 * writes must be finished and recorded in the applied map before this runs.
 */
#include "Features/Attributes/Execution/AttributeWriteVerification.h"

#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Execution/AttributeExecutionSupport.h"
#include "Features/Attributes/Execution/AttributeExecutor.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeMetadataReading.h"
#include "Packages/Support/EnumRawValue.h"

namespace LQBatchRename::Infrastructure {

namespace {

using AttributeExecutionSupport::fieldResult;
using Outcome = AttributeFieldOutcome;
namespace Stage = AttributeExecutionStage;

// The lambda captures the line by reference, so it has to be called before this function returns.
// The text is already built by then, whatever the log does with it.
void logError(const std::string& line) {
    AttributeOperationLog::log(AttributeLogLevel::error, [&] { return line; });
}

} // namespace

void AttributeWriteVerification::verifyAppliedMutations(
    const AttributeMetadataReading& metadataReader, const AttributePlanItem& item, AttributeHeldItem& heldItem,
    std::int64_t tolerance, const std::map<AttributeTimestampKind, AttributeCapabilityDecision>& applied,
    std::map<AttributeTimestampKind, AttributeFieldResult>& fieldsByKind, const AttributeExecutionContext& context,
    const AttributeTimestampSnapshot& baseline) {
    // The texts name the item in error lines only: made when one is written.
    const auto prefix = [&] {
        // The object kind comes from the authorized resource and not from the new reading, so the
        // texts can be made even when that reading failed.
        const AttributeExecutionSupport::ItemTexts texts =
            AttributeExecutionSupport::itemTexts(context, item.itemID, heldItem.resource().identity.kind);
        return "request=" + texts.request + " item=" + texts.item + " object=" + texts.object;
    };
    // Replaces whatever the map holds for the applied kinds and touches no other key.
    const auto everyApplied = [&](Outcome outcome,
                                  const std::optional<AttributeExecutionSupport::SystemFields>& system = std::nullopt) {
        for (const auto& [kind, decision] : applied) {
            fieldsByKind.insert_or_assign(kind, fieldResult(kind, outcome, Stage::verify, system));
        }
    };

    AttributeObservedState observed;
    try {
        observed = metadataReader.read(heldItem);
    } catch (...) {
        // Errors of the identity port arrive with their own types, so everything is caught, and
        // the one pointer feeds the log label, the outcome and the system fields.
        const std::exception_ptr error = std::current_exception();
        logError("attribute verify read failed " + prefix() + " system=" + AttributeOperationLog::nsErrorLabel(error));
        everyApplied(AttributeExecutor::systemOutcome(error), AttributeExecutionSupport::systemFields(error));
        return;
    }

    // The same object; a new generation is allowed here, as a write may bring one.
    if (item.expectedIdentity.compare(observed.identity, IdentityComparisonPolicy::sameResource) !=
        FileIdentityComparison::same) {
        logError("attribute verify identity changed " + prefix());
        everyApplied(Outcome::staleSource);
        return;
    }

    // The tolerance plays no part here: a file planned at 100 bytes and read back at 101 gives
    // metadataChanged, even if its timestamps landed on target.
    if (observed.metadata.nonTarget != item.expectedMetadata.nonTarget) {
        logError("attribute verify non-target metadata changed " + prefix() + " diff=" +
                 AttributeOperationLog::nonTargetDiff(item.expectedMetadata.nonTarget, observed.metadata.nonTarget));
        everyApplied(Outcome::metadataChanged);
        return;
    }

    // Timestamps that no mutation names must not have moved, unless onto a value just written.
    for (const AttributeTimestampKind kind : BatchRenameCore::allCases<AttributeTimestampKind>()) {
        bool requested = false;
        // A mutation counts as requested even when its kind is not in the applied map, so a write
        // that failed is not mistaken for drift of an unrelated timestamp.
        for (const AttributeTimestampMutation& mutation : item.mutations) requested = requested || mutation.kind == kind;
        if (requested) continue;
        const std::optional<AttributeTimestampValue>& before = baseline.value(kind);
        const std::optional<AttributeTimestampValue>& after = observed.metadata.timestamps.value(kind);
        // Absent before and after is no drift; appearing or vanishing is. With a tolerance of
        // 1,000 ns, a move of 400 ns passes and one of 2,000 ns counts.
        const bool drifted = before ? (!after || !before->isWithin(*after, tolerance)) : after.has_value();
        if (!drifted) continue;
        bool coalesced = false;
        if (after) {
            for (const AttributeTimestampMutation& mutation : item.mutations) {
                // Only applied kinds can explain the move, as a value that was never written
                // cannot have spread to another timestamp.
                if (applied.count(mutation.kind) != 0 && mutation.value.isWithin(*after, tolerance)) coalesced = true;
            }
        }
        const std::string line = " " + prefix() + " field=" + std::string(BatchRenameCore::rawValue(kind)) + " " +
                                 AttributeOperationLog::differenceNanoseconds(before, after);
        if (coalesced) {
            logError("attribute verify unrelated timestamp coalesced" + line + " coalesced=true");
            continue;
        }
        logError("attribute verify unrelated timestamp drifted" + line + " coalesced=false");
        everyApplied(Outcome::metadataChanged);
        return;
    }

    // Each written kind by itself: at its target within the tolerance.
    for (const AttributeTimestampMutation& mutation : item.mutations) {
        const auto decision = applied.find(mutation.kind);
        // A mutation whose kind was not applied keeps the result already in the map.
        if (decision == applied.end()) continue;
        const std::optional<AttributeTimestampValue>& after = observed.metadata.timestamps.value(mutation.kind);
        if (after && mutation.value.isWithin(*after, tolerance)) {
            const Outcome outcome = decision->second == AttributeCapabilityDecision::conditional
                                        ? Outcome::conditionalSuccess
                                        : Outcome::success;
            fieldsByKind.insert_or_assign(mutation.kind, fieldResult(mutation.kind, outcome, Stage::verify));
            continue;
        }
        logError("attribute verify target mismatch " + prefix() + " field=" +
                 std::string(BatchRenameCore::rawValue(mutation.kind)) + " " +
                 AttributeOperationLog::differenceNanoseconds(mutation.value, after) +
                 " tolerance_ns=" + std::to_string(tolerance));
        // No return here: the loop goes on, so one kind can fail while another succeeds.
        fieldsByKind.insert_or_assign(mutation.kind,
                                      fieldResult(mutation.kind, Outcome::verificationFailed, Stage::verify));
    }
}

} // namespace LQBatchRename::Infrastructure

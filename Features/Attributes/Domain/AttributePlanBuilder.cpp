/*
 * Turns a command into a sealed plan and later checks that a plan still matches its seal. makePlan
 * runs the command-wide checks first, then walks the items once, pairing each with the sorted
 * mutations and with one capability decision per mutation. The finished items go through
 * makeDigest, and validate sends the stored content through the same function, so building and
 * checking cannot differ in what the digest covers. No state is kept between calls, and a refused
 * command leaves as an AttributePlanningError before any plan exists.
 */
#include "Features/Attributes/Domain/AttributePlanBuilder.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace LQBatchRename {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Infrastructure::CapabilityStatus;
using Infrastructure::VolumeCapabilities;
using Case = AttributePlanningError::Case;

namespace {

// The static_assert below holds this table to one entry per case, so a new case without a text
// stops the build instead of failing in what().
constexpr std::array kAttributePlanningErrorCaseNames{
    BatchRenameCore::CaseText{AttributePlanningError::Case::emptySelection, "emptySelection"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::emptyMutations, "emptyMutations"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::invalidPrecision, "invalidPrecision"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::duplicateMutation, "duplicateMutation"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::invalidTimestamp, "invalidTimestamp"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::duplicateItemID, "duplicateItemID"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::identityUnverifiable, "identityUnverifiable"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::capabilityVolumeMismatch, "capabilityVolumeMismatch"},
    BatchRenameCore::CaseText{AttributePlanningError::Case::digestFailure, "digestFailure"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kAttributePlanningErrorCaseNames));

} // namespace

// Only the case is named here; the timestamp kind and the item identifier stay in their own
// fields. Returning data() as a C string relies on the table's texts being null-terminated
// literals.
const char* AttributePlanningError::what() const noexcept {
    return BatchRenameCore::caseText(kAttributePlanningErrorCaseNames, kind, "AttributePlanningError").data();
}

namespace {

CapabilityStatus statusFor(const VolumeCapabilities& volume, AttributeTimestampKind kind) {
    switch (kind) {
    case AttributeTimestampKind::creation: return volume.creationTime;
    case AttributeTimestampKind::modification: return volume.modificationTime;
    case AttributeTimestampKind::access: break;
    }
    return volume.accessTime;
}

AttributeCapabilityDecision decisionFor(const VolumeCapabilities& volume, AttributeTimestampKind kind) {
    // A read-only volume overrides the status of each single timestamp. When it is not known
    // whether the volume is read-only, value_or(false) lets the per-kind status decide.
    if (volume.isReadOnly.value_or(false)) return AttributeCapabilityDecision::readOnly;
    switch (statusFor(volume, kind)) {
    case CapabilityStatus::supported: return AttributeCapabilityDecision::supported;
    case CapabilityStatus::conditional: return AttributeCapabilityDecision::conditional;
    case CapabilityStatus::unsupported: return AttributeCapabilityDecision::unsupported;
    case CapabilityStatus::unknown: break;
    }
    // An unknown status is carried into the plan as a decision of its own and does not refuse the
    // command; the executor blocks such a field later.
    return AttributeCapabilityDecision::unknown;
}

} // namespace

AttributePlan AttributePlanBuilder::makePlan(const AttributePlanCommand& command) {
    if (command.items.empty()) throw AttributePlanningError(Case::emptySelection);
    if (command.mutations.empty()) throw AttributePlanningError(Case::emptyMutations);
    if (!command.precision.isValid()) throw AttributePlanningError(Case::invalidPrecision);

    // One slot per kind, indexed by the enumerator's value (creation 0, modification 1, access 2).
    // A further kind would need a larger array.
    bool seen[3] = {false, false, false};
    for (const AttributeTimestampMutation& mutation : command.mutations) {
        bool& kindSeen = seen[static_cast<int>(mutation.kind)];
        // The duplicate test comes before the value test, so a second creation entry with an
        // invalid value is reported as duplicateMutation.
        if (kindSeen) throw AttributePlanningError(Case::duplicateMutation, mutation.kind);
        kindSeen = true;
        if (!mutation.value.isValid()) throw AttributePlanningError(Case::invalidTimestamp, mutation.kind);
    }
    std::vector<AttributeTimestampMutation> sorted = command.mutations;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.kind < b.kind; });

    // Identifiers compare by canonical equivalence: two spellings of one name are one item.
    std::unordered_set<std::string> seenItemIDs;
    // Built apart from the plan, because the digest has to be computed over the complete list.
    std::vector<AttributePlanItem> items;
    items.reserve(command.items.size());
    for (const AttributePlanningItem& source : command.items) {
        // The insert both tests and records the identifier. The error carries the spelling as
        // given, not the normalised one.
        if (source.itemID.empty() || !seenItemIDs.insert(BatchRenameCore::UnicodeText::toNFC(source.itemID)).second)
            throw AttributePlanningError(Case::duplicateItemID, std::nullopt, source.itemID);
        const auto& identity = source.expectedIdentity;
        // This has to come before the capability check, which dereferences identity.volume.
        if (!identity.volume || !identity.hasStableResourceEvidence())
            throw AttributePlanningError(Case::identityUnverifiable, std::nullopt, source.itemID);
        if (!source.volumeCapabilities.volumeIdentity || *source.volumeCapabilities.volumeIdentity != *identity.volume)
            throw AttributePlanningError(Case::capabilityVolumeMismatch, std::nullopt, source.itemID);

        // Each item gets its own copy of the sorted mutations, and its capabilities are filled in
        // the same order, so entry n of one list belongs to entry n of the other.
        AttributePlanItem item{source.itemID, source.grantID, source.expectedIdentity, source.expectedMetadata,
                               source.volumeCapabilities, sorted, {}};
        item.capabilities.reserve(sorted.size());
        for (const AttributeTimestampMutation& mutation : sorted)
            item.capabilities.push_back({mutation.kind, decisionFor(source.volumeCapabilities, mutation.kind)});
        items.push_back(std::move(item));
    }

    AttributePlan plan;
    plan.requestID = command.requestID;
    plan.precision = command.precision;
    // The digest must be taken before the items are moved into the plan; afterwards the local list
    // no longer holds them.
    plan.planDigest = makeDigest(command.requestID, command.precision, items);
    plan.items = std::move(items);
    return plan;
}

bool AttributePlanBuilder::validate(const AttributePlan& plan) {
    if (plan.schemaVersion != AttributePlan::currentSchemaVersion) return false;
    if (!plan.precision.isValid()) return false;
    if (plan.items.empty()) return false;
    // Encoding can fail for a plan that came from elsewhere. Such a plan counts as invalid, which
    // keeps the promise not to throw.
    try {
        return makeDigest(plan.requestID, plan.precision, plan.items) == plan.planDigest;
    } catch (...) {
        return false;
    }
}

BatchRenameCore::DigestV1 AttributePlanBuilder::makeDigest(const BatchRenameCore::UUID& requestID,
                                                           const AttributePrecisionPolicy& precision,
                                                           const std::vector<AttributePlanItem>& items) {
    try {
        JSONArray encodedItems;
        encodedItems.reserve(items.size());
        // The items are encoded in list order, so swapping two items changes the digest even if
        // their content is the same.
        for (const AttributePlanItem& item : items) encodedItems.push_back(item.toJSON());
        const JSONValue payload = JSONObject{{"items", JSONValue(std::move(encodedItems))},
                                             {"precision", precision.toJSON()},
                                             {"requestID", JSONValue(requestID.uuidString())},
                                             {"schemaVersion", JSONValue(AttributePlan::currentSchemaVersion)}};
        return BatchRenameCore::DigestV1(BatchRenameCore::sha256Hex(BatchRenameCore::encodeCanonicalJSON(payload)));
    } catch (const std::exception&) {
        // Replaces whatever the encoder or the hash reported, so callers have one case to handle.
        throw AttributePlanningError(Case::digestFailure);
    }
}

} // namespace LQBatchRename

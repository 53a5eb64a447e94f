/*
 * Builds the preview of an attribute operation from the user's command and its JSON spec.
 * makePreview() parses the spec, then identifies each source, obtains a grant and reads its
 * metadata and volume capabilities while access is held. From these it builds a plan, classifies
 * the items and derives a request and a batch plan that carry the plan's digest. A source that
 * fails ends the whole preview by exception. The store is filled only after the batch plan exists,
 * and execution later finds grant and plan there by request and item.
 */
#include "App/Operation/Attributes/AttributeOperationPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Domain/AttributePlanBuilder.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Features/Attributes/Execution/AttributeMetadataReader.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <limits>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::PlanItemEligibilityV1;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
namespace Log = AttributeOperationLog;
using OperationPlanningSupport::member;

namespace {

constexpr std::string_view kOperation = "attributes";
constexpr std::string_view kPreviewLabel = "属性待修改";

std::string scopeText(AttributeRequestedScope scope) { return std::string(BatchRenameCore::rawValue(scope)); }
std::string kindText(FileObjectKind kind) { return std::string(BatchRenameCore::rawValue(kind)); }

// The eligibility of a planned item and, when it is not eligible, why.
std::pair<PlanItemEligibilityV1, std::optional<std::string>> eligibility(const AttributePlanItem& item) {
    const auto has = [&item](AttributeCapabilityDecision decision) {
        for (const auto& capability : item.capabilities)
            if (capability.decision == decision) return true;
        return false;
    };
    // Decisions are tested in a fixed order and the first match wins, since an item has one reason
    // only. An item with one read-only and one unsupported time is blocked as read-only; with one
    // unsupported and one conditional time it gets a warning that names the unsupported one.
    if (has(AttributeCapabilityDecision::readOnly)) return {PlanItemEligibilityV1::blocked, "attribute.capability.read-only"};
    if (has(AttributeCapabilityDecision::unknown))
        return {PlanItemEligibilityV1::blocked, "attribute.capability.unknown-capability"};
    // A time the system cannot set at all (the creation time on Linux) does not hold back the
    // others: the item runs, writes what can be written and reports that time as not changed.
    if (has(AttributeCapabilityDecision::unsupported))
        return {PlanItemEligibilityV1::warning, "attribute.capability.unsupported"};
    if (has(AttributeCapabilityDecision::conditional)) return {PlanItemEligibilityV1::warning, "attribute.plan.ineligible"};
    return {PlanItemEligibilityV1::eligible, std::nullopt};
}

// Written as kind:decision pairs joined by commas, in the plan's order; an item without
// capabilities gives an empty string.
std::string capabilityList(const AttributePlanItem& item) {
    std::string out;
    for (const auto& capability : item.capabilities) {
        if (!out.empty()) out += ',';
        out.append(BatchRenameCore::rawValue(capability.kind)).append(":").append(BatchRenameCore::rawValue(capability.decision));
    }
    return out;
}

// A list of mutations as the spec writes them, in its order.
std::vector<AttributeTimestampMutation> attributePlannerMutationList(const JSONValue& list) {
    // Callers must have checked that `list` is an array and not empty. One bad element throws and
    // discards the whole list. The mutations keep their order, and a kind named twice is not
    // merged here.
    std::vector<AttributeTimestampMutation> mutations;
    for (const JSONValue& element : list.asArray()) {
        const JSONObject* object = element.ifObject();
        if (!object || object->empty()) throw Error::invalidTargetName("attribute-mutation-invalid");
        const auto kindMember = object->find("kind");
        const auto secondsMember = object->find("seconds");
        // Kind and seconds are mandatory and must have the right JSON type.
        if (kindMember == object->end() || !kindMember->second.isString() || secondsMember == object->end() ||
            !secondsMember->second.isInteger())
            throw Error::invalidTargetName("attribute-mutation-invalid");
        const auto kind = BatchRenameCore::fromRawValue<AttributeTimestampKind>(kindMember->second.asString());
        if (!kind) throw Error::invalidTargetName("attribute-mutation-invalid");

        // Nanoseconds are optional: a missing member, or one that is not an integer, counts as
        // zero without an error.
        std::int64_t nanoseconds = 0;
        if (const auto found = object->find("nanoseconds"); found != object->end() && found->second.isInteger()) {
            nanoseconds = found->second.asInteger();
            // Must come before the narrowing cast below. 3,000,000,000 does not fit in 32 bits and
            // would turn into another number, so it is refused here.
            if (nanoseconds < std::numeric_limits<std::int32_t>::min() || nanoseconds > std::numeric_limits<std::int32_t>::max())
                throw Error::invalidTargetName("attribute-nanoseconds-invalid");
        }
        const std::int64_t seconds = secondsMember->second.asInteger();
        AttributeTimestampValue value{seconds, static_cast<std::int32_t>(nanoseconds)};
        constexpr std::int64_t oneSecond = 1'000'000'000;
        // Only an invalid value of at most one second either way is normalised, both ends
        // included. 1,500,000,000 fits in 32 bits but lies beyond that, so it is kept as written,
        // and so is a value for which normalized() has no answer.
        if (!value.isValid() && nanoseconds >= -oneSecond && nanoseconds <= oneSecond) {
            if (const auto normalised = AttributeTimestampValue::normalized(seconds, nanoseconds)) value = *normalised;
        }
        mutations.push_back({*kind, value});
    }
    return mutations;
}

} // namespace

AttributeOperationPlannerV1::Environment
AttributeOperationPlannerV1::Environment::standard(std::shared_ptr<const FileIdentityReading> identityReader,
                                                   FileSystemCalling& calls) {
    // The bookmarks and the metadata reader share one identity reader.
    return {std::make_shared<LinuxFileBookmarks>(identityReader), std::make_shared<LinuxSecurityScopeAccessor>(),
            std::make_shared<LinuxAttributeMetadataReader>(identityReader, calls), std::make_shared<LinuxVolumeCapabilityProbe>()};
}

AttributeOperationPlannerV1::AttributeOperationPlannerV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                                                         std::shared_ptr<const FileIdentityReading> identityReader,
                                                         FileAccessCoordinator accessCoordinator, Environment environment)
    : m_itemStore(std::move(itemStore)),
      m_identityReader(std::move(identityReader)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_environment(std::move(environment)) {}

std::vector<AttributeTimestampMutation>
AttributeOperationPlannerV1::parseMutations(const std::optional<JSONObject>& spec) {
    // The shared list is required even when every item has mutations of its own. Spec errors
    // travel as invalidTargetName, and the text tells them apart; code() reports them all as
    // "invalid-target-name".
    const JSONValue* list = member(spec, "mutations");
    if (!list || !list->isArray() || list->asArray().empty()) throw Error::invalidTargetName("attribute-mutations-missing");
    return attributePlannerMutationList(*list);
}

std::map<std::string, std::vector<AttributeTimestampMutation>>
AttributeOperationPlannerV1::parseItemMutations(const std::optional<JSONObject>& spec) {
    std::map<std::string, std::vector<AttributeTimestampMutation>> out;
    const JSONValue* items = member(spec, "itemMutations");
    // Without this member there are no overrides, which is not an error. An empty list for an item
    // is one: it does not mean that the item should stay unchanged.
    if (!items) return out;
    const JSONObject* object = items->ifObject();
    if (!object) throw Error::invalidTargetName("attribute-mutation-invalid");
    for (const auto& [itemID, list] : *object) {
        if (!list.isArray() || list.asArray().empty()) throw Error::invalidTargetName("attribute-mutation-invalid");
        out.emplace(itemID, attributePlannerMutationList(list));
    }
    return out;
}


std::int64_t AttributeOperationPlannerV1::tolerance(const std::optional<JSONObject>& spec) {
    const JSONValue* value = member(spec, "precisionNanoseconds");
    // Zero is accepted. A missing, negative or non-integer value falls back to the default without
    // an error.
    if (value && value->isInteger() && value->asInteger() >= 0) return value->asInteger();
    return defaultToleranceNanoseconds;
}

AttributeRequestedScope AttributeOperationPlannerV1::requestedScope(const std::optional<JSONObject>& spec) {
    const JSONValue* value = member(spec, "requestedScope");
    // Only the exact string "folder" selects folders; a missing member, another type or another
    // spelling means files. The execution adapter calls this on the request's spec, so a change
    // here affects both sides.
    return value && value->isString() && value->asString() == "folder" ? AttributeRequestedScope::folder
                                                                        : AttributeRequestedScope::file;
}

AppOperationPreviewProjectionV1 AttributeOperationPlannerV1::makePreview(const AppOperationPreviewCommandV1& command,
                                                                         const UUID& requestID) {
    if (command.family != AppOperationFamilyV1::attributes) throw Error::operationFamilyUnavailable(command.family);
    const std::optional<JSONObject>& spec = command.operationSpec;
    // The shared mutations are parsed before any source is touched, so a spec without them fails
    // without opening a file.
    std::vector<AttributeTimestampMutation> mutations = parseMutations(spec);
    const std::int64_t toleranceNanoseconds = tolerance(spec);
    const AttributeRequestedScope scope = requestedScope(spec);
    const std::string request = Log::requestText(requestID);
    Log::log(AttributeLogLevel::standard, [&] {
        return "attribute preview started request=" + request + " items=" + std::to_string(command.sources.size()) +
               " scope=" + scopeText(scope) + " mutations=" + Log::mutationsSummary(mutations);
    });

    std::vector<AttributePlanningItem> planningItems;
    planningItems.reserve(command.sources.size());
    std::map<std::string, FileAccessGrant> grants;
    // Planning items are appended in the order of the sources, and the steps after the loop rely
    // on that order. Nothing is skipped: a source either yields an item or ends the preview.
    for (const AppOperationSourceCandidateV1& source : command.sources) {
        const std::string item = Log::itemHash(source.itemID);
        if (!RenamePlanningSupport::isFileURL(source.sourceURL)) {
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute preview rejected non-file URL request=" + request + " item=" + item + " scope=" + scopeText(scope);
            });
            throw Error::sourceIdentityUnverifiable(source.itemID);
        }
        // Taken before the grant, because the grant is made for this identity and the plan records
        // the same one.
        StableFileIdentity identity = m_identityReader->identity(source.sourceURL);
        const std::string object = kindText(identity.kind);
        // Both parts are needed further down, where the batch fields dereference the volume and
        // then the document or resource token without checking again.
        if (!identity.hasStableResourceEvidence() || !identity.volume) {
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute preview identity unverifiable request=" + request + " item=" + item + " object=" + object;
            });
            throw Error::sourceIdentityUnverifiable(source.itemID);
        }
        // Throws the same error as an unverifiable identity, so only the log line tells the two
        // apart.
        if (!attributeScopeMatches(scope, identity.kind)) {
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute preview scope mismatch request=" + request + " item=" + item + " scope=" + scopeText(scope) +
                       " object=" + object;
            });
            throw Error::sourceIdentityUnverifiable(source.itemID);
        }
        // An optional, because the grant is built inside the try block but used after it.
        std::optional<FileAccessGrant> grant;
        try {
            grant.emplace(OperationPlanningSupport::makeGrant(*m_environment.bookmarks, *m_environment.scopeAccessor,
                                                              source.sourceURL, identity));
        } catch (...) {
            // Labelled through the exception_ptr overload, so errors outside std::exception are
            // logged too. The bare throw then passes the original on unchanged.
            const std::string system = AttributeOperationLogWiringV1::errorLabel(std::current_exception());
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute preview grant failed request=" + request + " item=" + item + " object=" + object +
                       " system=" + system;
            });
            throw;
        }
        try {
            // Metadata and capabilities are both read while access is held. Only values leave the
            // callback, not the opened resource.
            planningItems.push_back(m_accessCoordinator.withAccess(
                *grant, {requestID, source.itemID, BatchRenameCore::RenameDiagnosticOperationV1::attributes},
                [&](const AuthorizedFileResource& resource) {
                    AttributeHeldItem heldItem(resource);
                    AttributeObservedState observed = m_environment.metadataReader->read(heldItem);
                    VolumeCapabilities capabilities = m_environment.capabilityProbe->capabilities(resource);
                    return AttributePlanningItem{source.itemID, grant->id(), identity, std::move(observed.metadata),
                                                 std::move(capabilities)};
                }));
        } catch (...) {
            const std::string system = AttributeOperationLogWiringV1::errorLabel(std::current_exception());
            Log::log(AttributeLogLevel::error, [&] {
                return "attribute preview access failed request=" + request + " item=" + item + " object=" + object +
                       " system=" + system;
            });
            throw;
        }
        // Moved only now, since the access above still used the grant. A repeated item identifier
        // would replace the earlier grant.
        grants.insert_or_assign(source.itemID, std::move(*grant));
    }

    AttributePlanCommand planCommand;
    planCommand.requestID = requestID;
    planCommand.entrypoint = BatchRenameCore::OperationEntrypointV1::gui;
    planCommand.items = std::move(planningItems);
    planCommand.mutations = std::move(mutations);
    planCommand.precision = {toleranceNanoseconds};
    // The first pass plans every item with the shared mutations. planCommand is still needed
    // afterwards: its items feed the overrides, the request, the batch items and the preview
    // names.
    AttributePlan built = AttributePlanBuilder::makePlan(planCommand);
    // Items with mutations of their own are planned with those, and the plan sealed again.
    if (const auto own = parseItemMutations(spec); !own.empty()) {
        for (std::size_t index = 0; index < built.items.size(); ++index) {
            // An override whose identifier matches no item is ignored.
            const auto found = own.find(built.items[index].itemID);
            if (found == own.end()) continue;
            AttributePlanCommand single;
            single.requestID = requestID;
            single.entrypoint = planCommand.entrypoint;
            // The planning item is taken by the plan item's index, which is right only while the
            // builder returns the items in the order it was given.
            single.items = {planCommand.items[index]};
            single.mutations = found->second;
            single.precision = planCommand.precision;
            // Planned alone under the same request and precision, so the one resulting item can
            // take the place of the shared one.
            built.items[index] = std::move(AttributePlanBuilder::makePlan(single).items.front());
        }
        // The digest from the first pass no longer matches the replaced items. It must be computed
        // again before the request and the batch items copy it.
        built.planDigest = AttributePlanBuilder::makeDigest(built.requestID, built.precision, built.items);
    }
    // From here on the plan is immutable and shared: each prepared item holds the same object, so
    // the digest stays true to its content.
    auto plan = std::make_shared<const AttributePlan>(std::move(built));

    std::vector<std::string> itemIDs;
    itemIDs.reserve(planCommand.items.size());
    for (const auto& item : planCommand.items) itemIDs.push_back(item.itemID);
    // Takes the spec along because execution reads the scope from it, and the plan digest so that
    // the request is bound to this plan.
    BatchRenameCore::OperationRequestV1 operationRequest(
        requestID, BatchRenameCore::OperationEntrypointV1::gui, std::string(kOperation), std::move(itemIDs),
        BatchRenameCore::OperationModeV1::preview, std::vector<JSONObject>{}, spec, std::nullopt, std::nullopt,
        std::nullopt, plan->planDigest);

    std::vector<BatchRenameCore::BatchPlanItemV1> batchItems;
    batchItems.reserve(planCommand.items.size());
    std::int64_t files = 0, folders = 0, eligibleCount = 0, warningCount = 0, blockedCount = 0;
    // The builder keeps the items' order, so the first plan item of an identifier sits at the
    // position of its first planning item.
    std::map<std::string_view, const AttributePlanItem*> planItems;
    // The keys are views into the plan's own identifiers, which is fine because the constant plan
    // outlives the map. try_emplace keeps the first entry for an identifier.
    for (const AttributePlanItem& item : plan->items) planItems.try_emplace(item.itemID, &item);
    for (const AttributePlanningItem& source : planCommand.items) {
        const auto found = planItems.find(source.itemID);
        // This text is not among those code() carries through, so diagnostics show
        // "preview-state-changed".
        if (found == planItems.end()) throw Error::previewStateChanged("attribute-plan-item-missing");
        const AttributePlanItem& item = *found->second;
        const auto [state, reason] = eligibility(item);
        const std::string object = kindText(source.expectedIdentity.kind);
        // Warnings have a reason as well, so an item that will still run is logged here along with
        // the blocked ones.
        if (reason) {
            // The init-capture copies `state`, since not every compiler lets a lambda capture a
            // structured binding directly.
            Log::log(AttributeLogLevel::error, [&, state = state] {
                return "attribute preview item not executable request=" + request + " item=" + Log::itemHash(source.itemID) +
                       " object=" + object + " eligibility=" + std::string(BatchRenameCore::rawValue(state)) +
                       " fields=" + capabilityList(item) + " volume=" + Log::capabilitiesLabel(source.volumeCapabilities);
            });
        }
        const StableFileIdentity& identity = source.expectedIdentity;
        // The dereferences rely on the identity check made for each source above. The two target
        // references differ only by prefix: item "a" gives "attribute:a" and "attribute-final:a".
        JSONObject fields{
            {"volume_id", JSONValue(identity.volume->rawValue())},
            {"stable_identity", JSONValue((identity.document ? *identity.document : *identity.resource).rawValue())},
            {"source_reference", JSONValue("source:" + source.grantID.lowercaseString())},
            {"target_reference", JSONValue("attribute:" + source.itemID)},
            {"final_target_reference", JSONValue("attribute-final:" + source.itemID)},
            {"attribute_plan_digest", JSONValue(plan->planDigest.rawValue())},
            {"attribute_mutation_count", JSONValue(static_cast<std::int64_t>(item.mutations.size()))}};
        // The member is left out for an eligible item and not written empty, so its presence alone
        // marks an item with a reason.
        if (reason) fields.emplace("ineligibility_reason", JSONValue(*reason));
        batchItems.emplace_back(source.itemID, state, std::move(fields));

        // Packages count as folders. An item of yet another kind enters neither count, so the two
        // need not add up to the number of items.
        if (identity.kind == FileObjectKind::file) ++files;
        if (identity.kind == FileObjectKind::directory || identity.kind == FileObjectKind::package) ++folders;
        switch (state) {
        case PlanItemEligibilityV1::eligible: ++eligibleCount; break;
        case PlanItemEligibilityV1::warning: ++warningCount; break;
        case PlanItemEligibilityV1::blocked:
        // eligibility() does not return capabilityLimited; it is listed so that the switch covers
        // the case, and would count as blocked.
        case PlanItemEligibilityV1::capabilityLimited: ++blockedCount; break;
        }
    }
    // Needs the request intact, which is why the request is moved only in the return statement.
    BatchRenameCore::BatchPlanV1 batchPlan = BatchRenameCore::BatchPlanDigestV1::makePlan(
        operationRequest, std::move(batchItems), BatchRenameCore::ConflictPolicyV1::noOverwrite);

    AttributePreparedPlanStoreV1::ItemMap prepared;
    // Moves the grants out of the map, so they must not be used after this loop. The plan is
    // shared and not copied.
    for (auto& [itemID, grant] : grants) prepared.emplace(itemID, AttributePreparedPlanStoreV1::Item{std::move(grant), plan, {}});
    // Comes after the steps that reject a source or a plan, so a preview that throws there leaves
    // the store as it was.
    m_itemStore->replace(requestID, std::move(prepared));

    Log::log(AttributeLogLevel::standard, [&] {
        return "attribute preview finished request=" + request + " scope=" + scopeText(scope) + " files=" + std::to_string(files) +
               " folders=" + std::to_string(folders) + " eligible=" + std::to_string(eligibleCount) +
               " warning=" + std::to_string(warningCount) + " blocked=" + std::to_string(blockedCount);
    });

    std::map<std::string, std::string> previewNames;
    // Attributes do not alter a file's name, so each item shows the same label in place of a new
    // name.
    for (const auto& item : planCommand.items) previewNames.insert_or_assign(item.itemID, std::string(kPreviewLabel));
    return {std::move(operationRequest), std::move(batchPlan), std::move(previewNames)};
}

} // namespace LQBatchRename

/*
 * Builds, writes, reads and compares operation requests, and decides whether an incoming request
 * is new or repeats a stored one. Reading checks the document through a reader, moves the bulky
 * parts out of it and ends in the same constructor that direct callers use, so both ways meet the
 * same checks. The payload digest is carried and compared as given; nothing here computes it from
 * the other fields.
 */
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <utility>

namespace BatchRenameCore {

namespace {

constexpr std::string_view kOperationRequestSchemaVersion = "schema_version";
constexpr std::string_view kOperationRequestRequestID = "request_id";
constexpr std::string_view kEntrypoint = "entrypoint";
constexpr std::string_view kOperation = "operation";
constexpr std::string_view kSelectionGrantIDs = "selection_grant_ids";
constexpr std::string_view kMode = "mode";
constexpr std::string_view kRulePipeline = "rule_pipeline";
constexpr std::string_view kOperationSpec = "operation_spec";
constexpr std::string_view kRetryOf = "retry_of";
constexpr std::string_view kUndoOf = "undo_of";
constexpr std::string_view kRedoOf = "redo_of";
constexpr std::string_view kPayloadDigest = "payload_digest";

// The four-iterator form of std::equal also compares lengths, so a list that is a prefix of the
// other is unequal. Order counts as well.
bool textsCanonicallyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), UnicodeText::CanonicalEqual{});
}

JSONValue uuidJSON(const UUID& id) { return JSONValue(id.uuidString()); }

// The member's value for moving out; only called for members the reader has already checked.
JSONValue& memberToTake(JSONObject& object, std::string_view key) { return object.find(key)->second; }

} // namespace

OperationRequestV1::OperationRequestV1(UUID requestID, OperationEntrypointV1 entrypoint, std::string operation,
                                       std::vector<std::string> selectionGrantIDs, OperationModeV1 mode,
                                       std::optional<std::vector<JSONObject>> rulePipeline,
                                       std::optional<JSONObject> operationSpec, std::optional<UUID> retryOf,
                                       std::optional<UUID> undoOf, std::optional<UUID> redoOf, DigestV1 payloadDigest)
    : m_requestID(requestID), m_entrypoint(entrypoint), m_operation(std::move(operation)),
      m_selectionGrantIDs(std::make_shared<const std::vector<std::string>>(std::move(selectionGrantIDs))), m_mode(mode), m_rulePipeline(std::move(rulePipeline)),
      m_operationSpec(std::move(operationSpec)), m_retryOf(retryOf), m_undoOf(undoOf), m_redoOf(redoOf),
      m_payloadDigest(std::move(payloadDigest)) {
    // The checks read the members, since the parameters have already been moved from.
    if (m_operation.empty()) throw ProtocolContractError::invalidValue(std::string(kOperation));
    for (const std::string& grantID : *m_selectionGrantIDs) {
        if (grantID.empty()) throw ProtocolContractError::invalidValue(std::string(kSelectionGrantIDs));
    }
}

const std::vector<std::string>& OperationRequestV1::selectionGrantIDs() const {
    // A moved-from request has a null list pointer; it reads as an empty list instead of
    // dereferencing null.
    static const std::vector<std::string> none;
    return m_selectionGrantIDs ? *m_selectionGrantIDs : none;
}

OperationRequestV1 OperationRequestV1::inMode(OperationModeV1 mode) const {
    // Copying the whole request shares the grant list through its pointer, while the rule pipeline
    // and operation spec are copied in full.
    OperationRequestV1 request = *this;
    request.m_mode = mode;
    return request;
}

JSONValue OperationRequestV1::toJSON() const {
    JSONObject object;
    object.emplace(kOperationRequestSchemaVersion, m_schemaVersion);
    object.emplace(kOperationRequestRequestID, uuidJSON(m_requestID));
    object.emplace(kEntrypoint, std::string(rawValue(m_entrypoint)));
    object.emplace(kOperation, m_operation);
    JSONArray grants;
    grants.reserve(selectionGrantIDs().size());
    for (const std::string& grantID : selectionGrantIDs()) grants.emplace_back(grantID);
    object.emplace(kSelectionGrantIDs, std::move(grants));
    object.emplace(kMode, std::string(rawValue(m_mode)));
    // An engaged but empty pipeline is written as an empty array, so it stays distinct from an
    // absent one when read back.
    if (m_rulePipeline) {
        JSONArray rules;
        rules.reserve(m_rulePipeline->size());
        for (const JSONObject& rule : *m_rulePipeline) rules.emplace_back(rule);
        object.emplace(kRulePipeline, std::move(rules));
    }
    if (m_operationSpec) object.emplace(kOperationSpec, *m_operationSpec);
    setIfPresent(object, std::string(kRetryOf), m_retryOf, uuidJSON);
    setIfPresent(object, std::string(kUndoOf), m_undoOf, uuidJSON);
    setIfPresent(object, std::string(kRedoOf), m_redoOf, uuidJSON);
    object.emplace(kPayloadDigest, m_payloadDigest.toJSON());
    return JSONValue(std::move(object));
}

// Copies the whole document and hands the temporary to the rvalue overload, so the caller's
// document stays as it was and both overloads share one parser.
OperationRequestV1 OperationRequestV1::fromJSON(const JSONValue& json) { return fromJSON(JSONValue(json)); }

OperationRequestV1 OperationRequestV1::fromJSON(JSONValue&& json) {
    const JSONObjectReader reader(json);
    reader.rejectUnknownKeys({kOperationRequestSchemaVersion, kOperationRequestRequestID, kEntrypoint, kOperation, kSelectionGrantIDs, kMode,
                              kRulePipeline, kOperationSpec, kRetryOf, kUndoOf, kRedoOf, kPayloadDigest});

    const std::int64_t schemaVersion = reader.requiredInt64(kOperationRequestSchemaVersion);
    // Tested before any other member is read, so a document of another version is reported as such
    // and not as a malformed one.
    if (schemaVersion != ProtocolJSONCodecV1::supportedSchemaVersion)
        throw ProtocolContractError::unsupportedSchemaVersion(schemaVersion);

    // The mutable view used for moving parts out. The reader has already looked up members of this
    // value, so it is known to be an object.
    JSONObject& object = json.asObject();

    const UUID requestID = reader.requiredUUID(kOperationRequestRequestID);
    const auto entrypoint = reader.requiredEnum<OperationEntrypointV1>(kEntrypoint);
    std::string operation = reader.requiredString(kOperation);

    const JSONArray& grantElements = reader.requiredArray(kSelectionGrantIDs);
    // The path is built once and extended with the index, so an error names the very element that
    // is not a string.
    const std::string grantsPath = reader.memberPath(kSelectionGrantIDs);
    std::vector<std::string> selectionGrantIDs;
    selectionGrantIDs.reserve(grantElements.size());
    for (std::size_t i = 0; i < grantElements.size(); ++i)
        selectionGrantIDs.push_back(requireString(grantElements[i], elementPath(grantsPath, i)));

    const auto mode = reader.requiredEnum<OperationModeV1>(kMode);

    std::optional<std::vector<JSONObject>> rulePipeline;
    // The reader's result serves only as a check of presence and kind; the elements are then
    // reached through the mutable object because they are to be moved.
    if (reader.optionalArray(kRulePipeline) != nullptr) {
        JSONArray& ruleElements = memberToTake(object, kRulePipeline).asArray();
        const std::string rulesPath = reader.memberPath(kRulePipeline);
        rulePipeline.emplace();
        rulePipeline->reserve(ruleElements.size());
        for (std::size_t i = 0; i < ruleElements.size(); ++i) {
            // Checked before asObject() so that an element of another kind is reported with its
            // path. Moving empties only the element's contents; the "rule_pipeline" member itself
            // stays in the document, and the reads that follow concern other members.
            requireObject(ruleElements[i], elementPath(rulesPath, i));
            rulePipeline->push_back(std::move(ruleElements[i].asObject()));
        }
    }

    std::optional<JSONObject> operationSpec;
    // A null or absent spec leaves the optional empty, whereas an empty object gives an engaged,
    // empty spec.
    if (reader.optionalObject(kOperationSpec) != nullptr)
        operationSpec = std::move(memberToTake(object, kOperationSpec).asObject());

    std::optional<UUID> retryOf = reader.optionalUUID(kRetryOf);
    std::optional<UUID> undoOf = reader.optionalUUID(kUndoOf);
    std::optional<UUID> redoOf = reader.optionalUUID(kRedoOf);

    DigestV1 payloadDigest = reader.requiredDigest(kPayloadDigest);

    // The constructor's checks on empty texts run only here, so a malformed digest is reported
    // ahead of an empty operation or grant identifier.
    return OperationRequestV1(requestID, entrypoint, std::move(operation), std::move(selectionGrantIDs), mode,
                              std::move(rulePipeline), std::move(operationSpec), retryOf, undoOf, redoOf,
                              std::move(payloadDigest));
}

bool operator==(const OperationRequestV1& a, const OperationRequestV1& b) {
    // Copies of one request share the grant list, so equal pointers settle that field without
    // walking a long list. Different pointers prove nothing, and the texts are then compared.
    // Rules and specs use the equality of their own JSON types.
    return a.m_schemaVersion == b.m_schemaVersion && a.m_requestID == b.m_requestID &&
           a.m_entrypoint == b.m_entrypoint && UnicodeText::canonicallyEqual(a.m_operation, b.m_operation) &&
           (a.m_selectionGrantIDs == b.m_selectionGrantIDs || textsCanonicallyEqual(a.selectionGrantIDs(), b.selectionGrantIDs())) && a.m_mode == b.m_mode &&
           a.m_rulePipeline == b.m_rulePipeline && a.m_operationSpec == b.m_operationSpec &&
           a.m_retryOf == b.m_retryOf && a.m_undoOf == b.m_undoOf && a.m_redoOf == b.m_redoOf &&
           a.m_payloadDigest == b.m_payloadDigest;
}

namespace RequestIntegrityV1 {

// The identifier is compared first, because equal digests under different identifiers still mean
// separate requests. For example, a request and its inMode(execute) copy have the same identifier
// and digest, so the result is attachOrReplay although their modes may differ.
RequestRegistrationDecisionV1 evaluate(const OperationRequestV1& existing, const OperationRequestV1& incoming) {
    if (existing.requestID() != incoming.requestID()) return RequestRegistrationDecisionV1::newRequest;
    if (existing.payloadDigest() == incoming.payloadDigest()) return RequestRegistrationDecisionV1::attachOrReplay;
    // Here both identifiers are equal, so the error's identifier names the stored request as well.
    throw ProtocolContractError::requestDigestIntegrityConflict(incoming.requestID());
}

} // namespace RequestIntegrityV1

} // namespace BatchRenameCore

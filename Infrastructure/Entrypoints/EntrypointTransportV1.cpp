#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONObjectReader.h"

#include <algorithm>
#include <initializer_list>

namespace LQBatchRename {

using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONObjectReader;
using BatchRenameCore::JSONValue;
using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::StableOutcomeIDV1;
using BatchRenameCore::UUID;

namespace {

constexpr std::string_view kSchemaVersion = "schema_version";
constexpr std::string_view kTransport = "transport";
constexpr std::string_view kRequest = "request";
constexpr std::string_view kRequestID = "request_id";
constexpr std::string_view kRequestDigest = "request_digest";
constexpr std::string_view kOutcomeID = "outcome_id";
constexpr std::string_view kDisposition = "disposition";

using Case = EntrypointTransportErrorV1::Case;

// Case names in declaration order.
constexpr std::array<const char*, 12> kCaseNames{
    "unknownFields",
    "requestDigestIntegrityConflict",
    "payloadTooLarge",
    "protocolIncompatible",
    "entrypointMismatch",
    "executeModeForbidden",
    "businessOutcomeUsedAsAcknowledgement",
    "outcomeEntrypointMismatch",
    "rejectedSender",
    "targetAbsent",
    "forwardTimeout",
    "invalidFinderSelection",
};
static_assert(kCaseNames.size() == static_cast<std::size_t>(Case::invalidFinderSelection) + 1);

// The one request entrypoint each transport admits.
constexpr OperationEntrypointV1 admittedEntrypoint(EntrypointTransportKindV1 transport) {
    switch (transport) {
    case EntrypointTransportKindV1::finderService:
        return OperationEntrypointV1::finderService;
    case EntrypointTransportKindV1::singleInstance:
        return OperationEntrypointV1::singleInstance;
    }
    return OperationEntrypointV1::finderService;
}

// Every top-level key outside `allowed` is refused together, sorted, before anything is read.
void rejectUnknownTopLevelKeys(const JSONObjectReader& reader, std::initializer_list<std::string_view> allowed) {
    std::vector<std::string> unknown;
    for (const auto& member : reader.object()) {
        if (std::find(allowed.begin(), allowed.end(), std::string_view(member.first)) == allowed.end())
            unknown.push_back(member.first);
    }
    if (unknown.empty()) return;
    BatchRenameCore::sortMemberNames(unknown);
    throw EntrypointTransportErrorV1::unknownFields(std::move(unknown));
}

void requireSupportedSchemaVersion(const JSONObjectReader& reader) {
    if (reader.requiredInt64(kSchemaVersion) != 1) throw EntrypointTransportErrorV1(Case::protocolIncompatible);
}

} // namespace

EntrypointTransportErrorV1 EntrypointTransportErrorV1::unknownFields(std::vector<std::string> sortedKeys) {
    EntrypointTransportErrorV1 error(Case::unknownFields);
    error.unknownKeys = std::move(sortedKeys);
    return error;
}

EntrypointTransportErrorV1 EntrypointTransportErrorV1::requestDigestIntegrityConflict(const UUID& id) {
    EntrypointTransportErrorV1 error(Case::requestDigestIntegrityConflict);
    error.requestID = id;
    return error;
}

const char* EntrypointTransportErrorV1::what() const noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < kCaseNames.size() ? kCaseNames[index] : "unknown";
}

// MARK: - Envelope

EntrypointTransportEnvelopeV1::EntrypointTransportEnvelopeV1(EntrypointTransportKindV1 transport,
                                                             OperationRequestV1 request)
    : m_transport(transport), m_request(std::move(request)) {
    if (m_request.mode() == OperationModeV1::execute) throw EntrypointTransportErrorV1(Case::executeModeForbidden);
    if (m_request.entrypoint() != admittedEntrypoint(m_transport))
        throw EntrypointTransportErrorV1(Case::entrypointMismatch);
}

JSONValue EntrypointTransportEnvelopeV1::toJSON() const {
    JSONObject object;
    object.emplace(kRequest, m_request.toJSON());
    object.emplace(kSchemaVersion, JSONValue(schemaVersion()));
    object.emplace(kTransport, JSONValue(std::string(BatchRenameCore::rawValue(m_transport))));
    return JSONValue(std::move(object));
}

EntrypointTransportEnvelopeV1 EntrypointTransportEnvelopeV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    rejectUnknownTopLevelKeys(reader, {kSchemaVersion, kTransport, kRequest});
    requireSupportedSchemaVersion(reader);
    const auto transport = reader.requiredEnum<EntrypointTransportKindV1>(kTransport);
    OperationRequestV1 request = OperationRequestV1::fromJSON(reader.required(kRequest));
    return EntrypointTransportEnvelopeV1(transport, std::move(request));
}

// MARK: - Acknowledgement

EntrypointTransportAcknowledgementV1::EntrypointTransportAcknowledgementV1(const OperationRequestV1& request,
                                                                           StableOutcomeIDV1 outcomeID,
                                                                           EntrypointTransportDispositionV1 disposition)
    : m_requestID(request.requestID()),
      m_requestDigest(request.payloadDigest()),
      m_outcomeID(outcomeID),
      m_disposition(disposition) {
    if (!BatchRenameCore::isTransportResult(outcomeID))
        throw EntrypointTransportErrorV1(Case::businessOutcomeUsedAsAcknowledgement);
    const OperationEntrypointV1 entrypoint = request.entrypoint();
    if (entrypoint != OperationEntrypointV1::finderService && entrypoint != OperationEntrypointV1::singleInstance)
        throw EntrypointTransportErrorV1(Case::entrypointMismatch);
    if (BatchRenameCore::definition(outcomeID).entrypointID != BatchRenameCore::outcomeEntrypointID(entrypoint))
        throw EntrypointTransportErrorV1(Case::outcomeEntrypointMismatch);
}

EntrypointTransportAcknowledgementV1::EntrypointTransportAcknowledgementV1(UUID requestID, DigestV1 digest,
                                                                           StableOutcomeIDV1 outcomeID,
                                                                           EntrypointTransportDispositionV1 disposition)
    : m_requestID(requestID), m_requestDigest(std::move(digest)), m_outcomeID(outcomeID), m_disposition(disposition) {}

JSONValue EntrypointTransportAcknowledgementV1::toJSON() const {
    JSONObject object;
    object.emplace(kDisposition, JSONValue(std::string(BatchRenameCore::rawValue(m_disposition))));
    object.emplace(kOutcomeID, JSONValue(std::string(BatchRenameCore::rawValue(m_outcomeID))));
    object.emplace(kRequestDigest, m_requestDigest.toJSON());
    object.emplace(kRequestID, JSONValue(m_requestID.uuidString()));
    object.emplace(kSchemaVersion, JSONValue(schemaVersion()));
    return JSONValue(std::move(object));
}

EntrypointTransportAcknowledgementV1 EntrypointTransportAcknowledgementV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    rejectUnknownTopLevelKeys(reader, {kSchemaVersion, kRequestID, kRequestDigest, kOutcomeID, kDisposition});
    requireSupportedSchemaVersion(reader);
    const auto outcomeID = reader.requiredEnum<StableOutcomeIDV1>(kOutcomeID);
    if (!BatchRenameCore::isTransportResult(outcomeID))
        throw EntrypointTransportErrorV1(Case::businessOutcomeUsedAsAcknowledgement);
    UUID requestID = reader.requiredUUID(kRequestID);
    DigestV1 digest = reader.requiredDigest(kRequestDigest);
    const auto disposition = reader.requiredEnum<EntrypointTransportDispositionV1>(kDisposition);
    return EntrypointTransportAcknowledgementV1(requestID, std::move(digest), outcomeID, disposition);
}

// MARK: - Codec

namespace EntrypointTransportCodecV1 {

namespace {
bool exceedsLimit(std::size_t size) { return size > static_cast<std::size_t>(maximumPayloadBytes); }
} // namespace

std::string encode(const JSONValue& value) {
    std::string bytes = BatchRenameCore::encodeCanonicalJSON(value);
    if (exceedsLimit(bytes.size())) throw EntrypointTransportErrorV1(Case::payloadTooLarge);
    return bytes;
}

JSONValue parse(std::string_view bytes) {
    if (exceedsLimit(bytes.size())) throw EntrypointTransportErrorV1(Case::payloadTooLarge);
    BatchRenameCore::JSONReadLimits limits;
    limits.maxBytes = static_cast<std::size_t>(maximumPayloadBytes);
    return BatchRenameCore::parseJSON(bytes, limits);
}

} // namespace EntrypointTransportCodecV1

} // namespace LQBatchRename

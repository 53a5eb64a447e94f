// Temporary: the entry transport, router and single-instance forwarding as their owner has them
// (Infrastructure/Entrypoints, wt-a 4ce9d2d), so this branch links and its tests run. Deleted at merge.

// ---- EntrypointTransportV1.cpp
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONObjectReader.h"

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

// ---- EntrypointTransportRouterV1.cpp
#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"

#include <cassert>

namespace LQBatchRename {

using BatchRenameCore::StableOutcomeIDV1;
using BatchRenameCore::UUID;

namespace {

StableOutcomeIDV1 forwardedOutcome(EntrypointTransportKindV1 transport) {
    return transport == EntrypointTransportKindV1::finderService ? StableOutcomeIDV1::out009
                                                                 : StableOutcomeIDV1::out024;
}

StableOutcomeIDV1 attachedOutcome(EntrypointTransportKindV1 transport) {
    return transport == EntrypointTransportKindV1::finderService ? StableOutcomeIDV1::out014
                                                                 : StableOutcomeIDV1::out028;
}

} // namespace

EntrypointTransportRouterV1::EntrypointTransportRouterV1(std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver)
    : m_receiver(std::move(receiver)) {
    assert(m_receiver != nullptr);
}

EntrypointTransportAcknowledgementV1 EntrypointTransportRouterV1::forward(const EntrypointTransportEnvelopeV1& envelope) {
    const BatchRenameCore::OperationRequestV1& request = envelope.request();
    const UUID& id = request.requestID();

    std::unique_lock lock(m_mutex);
    // A delivery of an identifier that another delivery is still handing to the receiver waits for
    // that to end: accepted, it is then a repeat; refused, this delivery becomes the first.
    m_accepted.wait(lock, [&] { return !m_accepting.contains(id); });
    if (const auto found = m_registrations.find(id); found != m_registrations.end()) {
        if (found->second.digest != request.payloadDigest())
            throw EntrypointTransportErrorV1::requestDigestIntegrityConflict(id);
        lock.unlock();
        return EntrypointTransportAcknowledgementV1(request, attachedOutcome(envelope.transport()),
                                                    EntrypointTransportDispositionV1::attached);
    }
    m_accepting.insert(id);
    lock.unlock();

    // Whatever ends this delivery without a registration releases the identifier for the next one.
    struct AcceptingClaim {
        EntrypointTransportRouterV1& router;
        const UUID& id;
        bool settled = false;
        ~AcceptingClaim() {
            if (settled) return;
            {
                std::scoped_lock release(router.m_mutex);
                router.m_accepting.erase(id);
            }
            router.m_accepted.notify_all();
        }
    } claim{*this, id};

    m_receiver->acceptForPreview(request);
    EntrypointTransportAcknowledgementV1 acknowledgement(request, forwardedOutcome(envelope.transport()),
                                                         EntrypointTransportDispositionV1::forwarded);
    {
        std::scoped_lock store(m_mutex);
        m_registrations.emplace(id, Registration{request.payloadDigest(), acknowledgement});
        m_accepting.erase(id);
        claim.settled = true;
    }
    m_accepted.notify_all();
    return acknowledgement;
}

} // namespace LQBatchRename

// ---- SingleInstanceForwardingV1.cpp
#include "Infrastructure/Entrypoints/SingleInstanceForwardingV1.h"

#include <cassert>

namespace LQBatchRename {

using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::OutcomeEntrypointIDV1;
using Case = EntrypointTransportErrorV1::Case;

SingleInstanceClientV1::SingleInstanceClientV1(std::shared_ptr<SingleInstanceByteTransportingV1> transport)
    : m_transport(std::move(transport)) {
    assert(m_transport != nullptr);
}

EntrypointTransportAcknowledgementV1 SingleInstanceClientV1::forward(const OperationRequestV1& request) const {
    const EntrypointTransportEnvelopeV1 envelope(EntrypointTransportKindV1::singleInstance, request);
    const std::string requestBytes = EntrypointTransportCodecV1::encode(envelope);
    const std::string replyBytes = m_transport->send(requestBytes);
    EntrypointTransportAcknowledgementV1 acknowledgement =
        EntrypointTransportCodecV1::decode<EntrypointTransportAcknowledgementV1>(replyBytes);
    const bool answersThisRequest = acknowledgement.requestID() == request.requestID() &&
                                    acknowledgement.requestDigest() == request.payloadDigest() &&
                                    BatchRenameCore::definition(acknowledgement.outcomeID()).entrypointID ==
                                        OutcomeEntrypointIDV1::singleInstance;
    if (!answersThisRequest) throw EntrypointTransportErrorV1::requestDigestIntegrityConflict(request.requestID());
    return acknowledgement;
}

SingleInstanceRequestRouterV1::SingleInstanceRequestRouterV1(
    std::shared_ptr<SingleInstancePeerValidatingV1> peerValidator,
    std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver)
    : m_peerValidator(std::move(peerValidator)), m_router(std::move(receiver)) {
    assert(m_peerValidator != nullptr);
}

std::string SingleInstanceRequestRouterV1::receive(const std::string& payload, const SingleInstancePeerEvidenceV1& peer) {
    bool admitted = false;
    try {
        admitted = m_peerValidator->validate(peer);
    } catch (...) {
        // The port never throws; one that does cannot vouch for the sender.
        admitted = false;
    }
    if (!admitted) throw EntrypointTransportErrorV1(Case::rejectedSender);

    const auto envelope = EntrypointTransportCodecV1::decode<EntrypointTransportEnvelopeV1>(payload);
    if (envelope.transport() != EntrypointTransportKindV1::singleInstance)
        throw EntrypointTransportErrorV1(Case::entrypointMismatch);
    try {
        return EntrypointTransportCodecV1::encode(m_router.forward(envelope));
    } catch (const EntrypointTransportErrorV1& error) {
        if (error.kind != Case::requestDigestIntegrityConflict) throw;
        throw EntrypointTransportErrorV1::requestDigestIntegrityConflict(envelope.request().requestID());
    }
}

SingleInstanceTransportConstructionV1::SingleInstanceTransportConstructionV1(
    ClientTransportFactory clientTransportFactory, PeerValidatorFactory peerValidatorFactory)
    : m_clientTransportFactory(std::move(clientTransportFactory)),
      m_peerValidatorFactory(std::move(peerValidatorFactory)) {}

SingleInstanceClientV1 SingleInstanceTransportConstructionV1::makeClient() const {
    std::shared_ptr<SingleInstanceByteTransportingV1> transport = m_clientTransportFactory();
    // A factory that yields nothing leaves no transport in its place.
    if (transport == nullptr) throw EntrypointTransportErrorV1(Case::targetAbsent);
    return SingleInstanceClientV1(std::move(transport));
}

std::unique_ptr<SingleInstanceRequestRouterV1>
SingleInstanceTransportConstructionV1::makeRouter(std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver) const {
    std::shared_ptr<SingleInstancePeerValidatingV1> validator = m_peerValidatorFactory();
    if (validator == nullptr) throw EntrypointTransportErrorV1(Case::targetAbsent);
    return std::make_unique<SingleInstanceRequestRouterV1>(std::move(validator), std::move(receiver));
}

} // namespace LQBatchRename

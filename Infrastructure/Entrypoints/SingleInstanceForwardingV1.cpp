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

#pragma once

#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace LQBatchRename {

// Who sent a single-instance message, as the channel reports it. Only the peer validator reads it.
struct SingleInstancePeerEvidenceV1 {
    std::int32_t processIdentifier = 0;
    std::string auditToken; // the sender's credentials as the channel received them (raw bytes)

    friend bool operator==(const SingleInstancePeerEvidenceV1&, const SingleInstancePeerEvidenceV1&) = default;
};

// Port: carries one encoded request to the running instance and returns its encoded reply.
// May block; failures are thrown and reach the client's caller unchanged. Thread-safe.
class SingleInstanceByteTransportingV1 {
public:
    virtual ~SingleInstanceByteTransportingV1() = default;
    virtual std::string send(const std::string& requestBytes) = 0;
};

// Port: whether the sender of a message may deliver at all. Answers, never throws; may block.
// Thread-safe.
class SingleInstancePeerValidatingV1 {
public:
    virtual ~SingleInstancePeerValidatingV1() = default;
    virtual bool validate(const SingleInstancePeerEvidenceV1& peer) = 0;
};

// The second instance's side: wraps a single-instance preview request in an envelope, sends it
// and accepts only the acknowledgement of that very request. Immutable; callable from any thread.
class SingleInstanceClientV1 {
public:
    explicit SingleInstanceClientV1(std::shared_ptr<SingleInstanceByteTransportingV1> transport);

    const std::shared_ptr<SingleInstanceByteTransportingV1>& transport() const { return m_transport; }

    // executeModeForbidden / entrypointMismatch before anything is sent; payloadTooLarge for an
    // oversized encoding; the transport's errors and the reply's decoding errors unchanged;
    // requestDigestIntegrityConflict (the request's identifier) when the reply names another
    // request, another digest or an outcome that is not a single-instance one. The disposition is
    // not examined: "attached" counts as delivered.
    EntrypointTransportAcknowledgementV1 forward(const BatchRenameCore::OperationRequestV1& request) const;

private:
    std::shared_ptr<SingleInstanceByteTransportingV1> m_transport;
};

// The running instance's side: asks the validator about the sender before reading the payload,
// decodes the envelope strictly, admits only the "single-instance" transport and hands it to its
// own transport router, whose registrations live as long as this router. Thread-safe; deliveries
// run concurrently (the transport router keeps its registrations consistent).
class SingleInstanceRequestRouterV1 {
public:
    SingleInstanceRequestRouterV1(std::shared_ptr<SingleInstancePeerValidatingV1> peerValidator,
                                  std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver);

    // rejectedSender when the validator refuses (the payload is not read); the codec's errors;
    // entrypointMismatch for another transport; the transport router's errors, an integrity
    // conflict always carrying the received request's identifier. Returns the encoded
    // acknowledgement.
    std::string receive(const std::string& payload, const SingleInstancePeerEvidenceV1& peer);

private:
    std::shared_ptr<SingleInstancePeerValidatingV1> m_peerValidator;
    EntrypointTransportRouterV1 m_router;
};

// Makes clients and routers from factories of the two ports. A factory's error passes out
// unchanged and nothing is built. The factories may be called from any thread.
class SingleInstanceTransportConstructionV1 {
public:
    using ClientTransportFactory = std::function<std::shared_ptr<SingleInstanceByteTransportingV1>()>;
    using PeerValidatorFactory = std::function<std::shared_ptr<SingleInstancePeerValidatingV1>()>;

    SingleInstanceTransportConstructionV1(ClientTransportFactory clientTransportFactory,
                                          PeerValidatorFactory peerValidatorFactory);

    SingleInstanceClientV1 makeClient() const;
    // A router over a new validator and a new transport router over `receiver`.
    std::unique_ptr<SingleInstanceRequestRouterV1>
    makeRouter(std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver) const;

private:
    ClientTransportFactory m_clientTransportFactory;
    PeerValidatorFactory m_peerValidatorFactory;
};

} // namespace LQBatchRename

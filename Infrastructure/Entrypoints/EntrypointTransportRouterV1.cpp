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

#pragma once

#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace LQBatchRename {

// Port: where a transport hands a preview request on. Returning means the request was accepted
// for preview; a refusal is thrown. May block; called on the delivering thread.
class EntrypointPreviewRequestReceivingV1 {
public:
    virtual ~EntrypointPreviewRequestReceivingV1() = default;
    virtual void acceptForPreview(const BatchRenameCore::OperationRequestV1& request) = 0;
};

// The receiving end of the entry transport: hands each request identifier to the receiver once
// and answers every delivery. A repeat with the same payload digest is attached to the first
// ("OUT-014" / "OUT-028"); a repeat with another digest is an integrity conflict. Registrations
// live in memory for the router's life. Thread-safe; the lock is never held while the receiver
// runs. A delivery whose identifier is still being accepted waits for that acceptance and is then
// answered as a repeat (or, when the receiver refused, becomes a first delivery itself).
class EntrypointTransportRouterV1 {
public:
    explicit EntrypointTransportRouterV1(std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver);

    // Blocks while the receiver accepts. Receiver errors pass unchanged; nothing is registered then.
    EntrypointTransportAcknowledgementV1 forward(const EntrypointTransportEnvelopeV1& envelope);

private:
    struct Registration {
        BatchRenameCore::DigestV1 digest;
        EntrypointTransportAcknowledgementV1 acknowledgement;
    };
    std::shared_ptr<EntrypointPreviewRequestReceivingV1> m_receiver;
    std::mutex m_mutex;
    std::condition_variable m_accepted;
    std::unordered_map<BatchRenameCore::UUID, Registration> m_registrations;
    std::unordered_set<BatchRenameCore::UUID> m_accepting;
};

} // namespace LQBatchRename

#pragma once

// What stands where this application provides no service behind an entrypoint port: each answers
// every call with the same refusal at once, changes nothing and logs nothing. Thread-safe.

#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"
#include "Infrastructure/Entrypoints/FinderServiceV1.h"
#include "Infrastructure/Entrypoints/SingleInstanceForwardingV1.h"

namespace LQBatchRename {

// Refuses every request with targetAbsent.
class FailClosedEntrypointPreviewReceiverV1 final : public EntrypointPreviewRequestReceivingV1 {
public:
    void acceptForPreview(const BatchRenameCore::OperationRequestV1& request) override;
};

// Fails every send with targetAbsent.
class UnavailableSingleInstanceByteTransportV1 final : public SingleInstanceByteTransportingV1 {
public:
    std::string send(const std::string& requestBytes) override;
};

// Refuses every peer (answers false).
class RejectingSingleInstancePeerValidatorV1 final : public SingleInstancePeerValidatingV1 {
public:
    bool validate(const SingleInstancePeerEvidenceV1& peer) override;
};

// Completes every selection with a refusal before returning: invalidFinderSelection for an empty
// one, targetAbsent otherwise.
class FailClosedFinderServiceSelectionHandlerV1 final : public FinderServiceSelectionHandlingV1 {
public:
    void forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) override;
};

} // namespace LQBatchRename

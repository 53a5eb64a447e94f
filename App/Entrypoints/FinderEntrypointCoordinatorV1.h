#pragma once

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "App/Entrypoints/FinderPreviewRequestBuildingV1.h"
#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"
#include "Infrastructure/Entrypoints/FinderServiceV1.h"

#include <memory>

namespace LQBatchRename {

// A Services selection handler that takes the whole road of the entry transport: builds a
// preview request under a new identifier, wraps it in a "finder-service" envelope, delivers it
// through a transport router of its own over the given receiver, and activates the application
// after a successful delivery only. Concurrent calls are independent and meet only in the router.
class FinderEntrypointCoordinatorV1 final : public FinderServiceSelectionHandlingV1 {
public:
    FinderEntrypointCoordinatorV1(std::shared_ptr<FinderPreviewRequestBuildingV1> requestBuilder,
                                  std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver,
                                  std::shared_ptr<EntrypointApplicationActivatingV1> activator);

    // Works on the calling thread (it blocks while the builder and the receiver work) and
    // completes before returning: invalidFinderSelection for an empty selection (nothing is
    // built); the builder's, the envelope's and the router's errors unchanged (nothing is
    // activated); else the router's acknowledgement.
    void forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) override;

private:
    EntrypointTransportAcknowledgementV1 forward(const std::vector<std::string>& orderedPaths);

    std::shared_ptr<FinderPreviewRequestBuildingV1> m_requestBuilder;
    EntrypointTransportRouterV1 m_router;
    std::shared_ptr<EntrypointApplicationActivatingV1> m_activator;
};

} // namespace LQBatchRename

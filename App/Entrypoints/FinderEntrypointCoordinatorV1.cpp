#include "App/Entrypoints/FinderEntrypointCoordinatorV1.h"

#include <exception>
#include <utility>

namespace LQBatchRename {

FinderEntrypointCoordinatorV1::FinderEntrypointCoordinatorV1(
    std::shared_ptr<FinderPreviewRequestBuildingV1> requestBuilder,
    std::shared_ptr<EntrypointPreviewRequestReceivingV1> receiver,
    std::shared_ptr<EntrypointApplicationActivatingV1> activator)
    : m_requestBuilder(std::move(requestBuilder)), m_router(std::move(receiver)), m_activator(std::move(activator)) {}

EntrypointTransportAcknowledgementV1 FinderEntrypointCoordinatorV1::forward(const std::vector<std::string>& orderedPaths) {
    if (orderedPaths.empty()) {
        throw EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::invalidFinderSelection);
    }
    const auto requestID = BatchRenameCore::UUID::random();
    auto request = m_requestBuilder->buildPreviewRequest(orderedPaths, requestID);
    const EntrypointTransportEnvelopeV1 envelope(EntrypointTransportKindV1::finderService, std::move(request));
    auto acknowledgement = m_router.forward(envelope);
    m_activator->activateMainApplication();
    return acknowledgement;
}

void FinderEntrypointCoordinatorV1::forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) {
    FinderServiceSelectionOutcomeV1 outcome = std::exception_ptr{};
    try {
        outcome = forward(orderedPaths);
    } catch (...) {
        outcome = std::current_exception();
    }
    done(std::move(outcome));
}

} // namespace LQBatchRename

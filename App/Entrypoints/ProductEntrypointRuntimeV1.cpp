#include "App/Entrypoints/ProductEntrypointRuntimeV1.h"

#include "App/Entrypoints/FailClosedEntrypointPlaceholdersV1.h"
#include "Infrastructure/Entrypoints/LinuxServicesApplicationV1.h"

#include <utility>

namespace LQBatchRename {

namespace {

std::shared_ptr<SingleInstanceByteTransportingV1> makeUnavailableTransport() {
    return std::make_shared<UnavailableSingleInstanceByteTransportV1>();
}

std::shared_ptr<SingleInstancePeerValidatingV1> makeRejectingValidator() {
    return std::make_shared<RejectingSingleInstancePeerValidatorV1>();
}

std::shared_ptr<FinderServiceApplicationV1> orDesktopApplication(std::shared_ptr<FinderServiceApplicationV1> application) {
    return application ? std::move(application) : std::make_shared<LinuxServicesApplicationV1>();
}

} // namespace

ProductEntrypointRuntimeV1::ProductEntrypointRuntimeV1(std::shared_ptr<FinderServiceSelectionHandlingV1> finderHandler,
                                                       MainExecutor& mainExecutor,
                                                       std::shared_ptr<FinderServiceApplicationV1> sharedApplication,
                                                       EnvironmentLookupV1 environment)
    : m_finderRegistrar(mainExecutor, orDesktopApplication(std::move(sharedApplication)), std::move(environment)),
      m_finderHandler(finderHandler ? std::move(finderHandler)
                                    : std::make_shared<FailClosedFinderServiceSelectionHandlerV1>()),
      m_singleInstanceConstruction(makeUnavailableTransport, makeRejectingValidator),
      m_singleInstanceClient(makeUnavailableTransport()),
      m_singleInstanceRouter(std::make_shared<SingleInstanceRequestRouterV1>(
          makeRejectingValidator(), std::make_shared<FailClosedEntrypointPreviewReceiverV1>())) {}

void ProductEntrypointRuntimeV1::install(const std::shared_ptr<FinderServiceApplicationV1>& application) {
    m_finderRegistrar.install(m_finderHandler, std::make_shared<DiscardingFinderServiceResultReporterV1>(),
                              application);
}

} // namespace LQBatchRename

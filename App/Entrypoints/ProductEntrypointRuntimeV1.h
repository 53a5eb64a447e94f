#pragma once

#include "Infrastructure/Entrypoints/FinderServiceRegistrarV1.h"
#include "Infrastructure/Entrypoints/FinderServiceV1.h"
#include "Infrastructure/Entrypoints/SingleInstanceForwardingV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <memory>

namespace LQBatchRename {

// The one object through which the composition wires the doors into the application from outside
// its window: the file-manager Services entry and forwarding from a second instance. Every service
// this application does not provide is a fail-closed placeholder: the single-instance transport
// fails every send, its validator refuses every peer, its router's receiver refuses every request
// (whether or not a Services handler is given), and without a handler every selection is refused.
// Built and installed on the main executor.
class ProductEntrypointRuntimeV1 {
public:
    // A null `finderHandler` is replaced by the fail-closed handler. A null `sharedApplication`
    // is this desktop's application, which has no Services menu. An empty `environment` reads the
    // process environment. Never fails.
    ProductEntrypointRuntimeV1(std::shared_ptr<FinderServiceSelectionHandlingV1> finderHandler,
                               MainExecutor& mainExecutor,
                               std::shared_ptr<FinderServiceApplicationV1> sharedApplication = nullptr,
                               EnvironmentLookupV1 environment = {});

    // Runs the registrar's install with the handler and a discarding reporter; `application`
    // null means the shared application. Once per application run, on the main executor.
    void install(const std::shared_ptr<FinderServiceApplicationV1>& application = nullptr);

    bool isFinderServiceInstalled() const { return m_finderRegistrar.isInstalled(); }

    const std::shared_ptr<FinderServiceSelectionHandlingV1>& finderHandler() const { return m_finderHandler; }
    const SingleInstanceTransportConstructionV1& singleInstanceConstruction() const {
        return m_singleInstanceConstruction;
    }
    SingleInstanceClientV1 singleInstanceClient() const { return m_singleInstanceClient; }
    const std::shared_ptr<SingleInstanceRequestRouterV1>& singleInstanceRouter() const {
        return m_singleInstanceRouter;
    }

private:
    FinderServiceRegistrarV1 m_finderRegistrar;
    std::shared_ptr<FinderServiceSelectionHandlingV1> m_finderHandler;
    SingleInstanceTransportConstructionV1 m_singleInstanceConstruction;
    SingleInstanceClientV1 m_singleInstanceClient;
    std::shared_ptr<SingleInstanceRequestRouterV1> m_singleInstanceRouter;
};

} // namespace LQBatchRename

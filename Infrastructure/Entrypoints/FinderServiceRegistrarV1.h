#pragma once

#include "Infrastructure/Entrypoints/FinderServiceV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <chrono>
#include <memory>

namespace LQBatchRename {

// The provider of the Services entry, built only with LQ_BUILD_UNREACHED_CODE: this
// application never keeps one.
class FinderServiceProviderV1;

// Installs or strips the application's Services entry. Used on the main executor only. In this
// application it never keeps a provider: install clears the entry and hides the Services menus.
class FinderServiceRegistrarV1 {
public:
    // When the delayed removal passes run, counted from install.
    static constexpr std::chrono::milliseconds delayedPassDelays[] = {
        std::chrono::milliseconds(100), std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // `sharedApplication` is the application the delayed passes act on and the one install uses
    // when it is given none. An empty `environment` reads the process environment.
    FinderServiceRegistrarV1(MainExecutor& mainExecutor, std::shared_ptr<FinderServiceApplicationV1> sharedApplication,
                             EnvironmentLookupV1 environment = {});

    // Releases the provider and clears the application's Services provider. Unless the process
    // runs with TEST_MODE exactly "1", it then removes the Services menu, has the dynamic Services
    // rebuilt, clears both again, strips the hidden titles from the main menu, and queues three
    // passes (after delayedPassDelays) that repeat the clearing and stripping on the shared
    // application. The handler and the reporter are accepted but not used. Never fails.
    void install(const std::shared_ptr<FinderServiceSelectionHandlingV1>& handler,
                 const std::shared_ptr<FinderServiceResultReportingV1>& reporter,
                 const std::shared_ptr<FinderServiceApplicationV1>& application);

    bool isInstalled() const { return m_provider != nullptr; }

private:
    MainExecutor& m_mainExecutor;
    std::shared_ptr<FinderServiceApplicationV1> m_sharedApplication;
    EnvironmentLookupV1 m_environment;
    std::shared_ptr<FinderServiceProviderV1> m_provider;
};

} // namespace LQBatchRename

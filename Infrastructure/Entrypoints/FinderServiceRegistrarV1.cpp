#include "Infrastructure/Entrypoints/FinderServiceRegistrarV1.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "Infrastructure/Entrypoints/LQBatchRenameApplicationServicesHider.h"

#include <cassert>
#include <cstdlib>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

void clearServices(FinderServiceApplicationV1& application) {
    application.clearServicesProvider();
    application.clearServicesMenu();
    if (ApplicationMenuV1* menu = application.mainMenu()) LQBatchRenameApplicationServicesHider::strip(*menu);
}

} // namespace

FinderServiceRegistrarV1::FinderServiceRegistrarV1(MainExecutor& mainExecutor,
                                                   std::shared_ptr<FinderServiceApplicationV1> sharedApplication,
                                                   EnvironmentLookupV1 environment)
    : m_mainExecutor(mainExecutor),
      m_sharedApplication(std::move(sharedApplication)),
      m_environment(environment ? std::move(environment) : EnvironmentLookupV1(Infrastructure::processEnvironment)) {
    assert(m_sharedApplication != nullptr);
}

void FinderServiceRegistrarV1::install(const std::shared_ptr<FinderServiceSelectionHandlingV1>&,
                                       const std::shared_ptr<FinderServiceResultReportingV1>&,
                                       const std::shared_ptr<FinderServiceApplicationV1>& application) {
    m_provider.reset();
    FinderServiceApplicationV1& target = application ? *application : *m_sharedApplication;
    target.clearServicesProvider();
    if (m_environment("TEST_MODE") == std::optional<std::string>("1")) return;

    target.clearServicesMenu();
    target.updateDynamicServices();
    clearServices(target);
    for (const auto delay : delayedPassDelays) {
        m_mainExecutor.postAfter(delay, [shared = m_sharedApplication] { clearServices(*shared); });
    }
}

} // namespace LQBatchRename

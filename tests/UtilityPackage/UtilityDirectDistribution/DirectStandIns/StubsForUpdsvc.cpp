// Stand-in for the update service, as its header describes construction and the cancel hook,
// until its sources are merged (then this file goes).

#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"

namespace Utility {

struct UtilityUpdateService::Shared {
    Hooks hooks;
    bool directEdition = false;
};

UtilityUpdateService::UtilityUpdateService(UtilityConfiguration configuration, LQBatchRename::MainExecutor&, Hooks hooks,
                                           Environment)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->hooks = std::move(hooks);
    m_shared->directEdition = configuration.distribution.mode == DistributionMode::directDistribution;
}

UtilityUpdateService::~UtilityUpdateService() = default;

UtilityDirectUpdateCancellationDisposition UtilityUpdateService::cancelActiveDirectUpdate() {
    if (!m_shared->directEdition || !m_shared->hooks.cancelDirectUpdate)
        return UtilityDirectUpdateCancellationDisposition::inactive;
    return m_shared->hooks.cancelDirectUpdate();
}

} // namespace Utility

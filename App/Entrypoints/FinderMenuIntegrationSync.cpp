#include "App/Entrypoints/FinderMenuIntegrationSync.h"

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"

namespace LQBatchRename {

FinderMenuIntegrationSync::FinderMenuIntegrationSync(FinderMenuVisibilityObserving& observer, ReadFlag readFlag,
                                                     RunSync runSync)
    : m_observer(observer), m_readFlag(std::move(readFlag)), m_runSync(std::move(runSync)) {}

FinderMenuIntegrationSync::~FinderMenuIntegrationSync() { stop(); }

bool FinderMenuIntegrationSync::start() {
    {
        const bool enabled = m_readFlag();
        std::lock_guard lock(m_mutex);
        m_lastEnabled = enabled;
    }
    const bool observing = m_observer.start([this] { suiteChanged(); });
    m_runSync();
    return observing;
}

void FinderMenuIntegrationSync::stop() { m_observer.stop(); }

void FinderMenuIntegrationSync::suiteChanged() {
    const bool enabled = m_readFlag();
    {
        std::lock_guard lock(m_mutex);
        if (m_lastEnabled == enabled) return;
        m_lastEnabled = enabled;
    }
    m_runSync();
}

} // namespace LQBatchRename

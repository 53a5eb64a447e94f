#include "UtilityPackage/Utility/Logs/ClientActionLogRuntimeFacts.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"

namespace Utility {

ClientActionLogRuntimeFacts RuntimeStateClientActionLogFacts::currentFacts() const {
    ClientActionLogRuntimeFacts facts;
    facts.userId = m_state.userId();
    facts.sessionId = m_state.sessionId();
    facts.versionInfo = m_state.versionInfo();
    facts.systemInfo.insert(m_state.systemInfo().begin(), m_state.systemInfo().end());
    if (const auto& launch = m_state.doLoadInfo()) facts.loadUrlItems = launch->loadUrlItems();
    return facts;
}

} // namespace Utility

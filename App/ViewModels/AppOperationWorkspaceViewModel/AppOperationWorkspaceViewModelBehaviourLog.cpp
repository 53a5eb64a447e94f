#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/LQBatchRenameClientActionLog.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

namespace LQBatchRename {

// One behaviour-log event per finished batch, handed to the sender in a task of its own; nothing
// waits for it. Nothing is sent without a sender, for no items, or when no item was counted.
void AppOperationWorkspaceViewModel::reportOperationClientActionLog(std::int64_t fileNumber,
                                                                    std::int64_t successCount,
                                                                    std::int64_t failCount) {
    if (fileNumber <= 0 || successCount + failCount <= 0 || !m_sendClientActionLog || !*m_sendClientActionLog) return;
    const auto settings = UserDefaultsAppSettingsStore(m_environment.userDefaults).loadIfReadable();
    const bool automaticallyResolveNameConflicts = settings && settings->automaticallyResolveNameConflicts;
    auto event = Utility::UtilityClientActionLogEvent::winProcess(LQBatchRenameClientActionLog::operationExtData(
        m_workspace, automaticallyResolveNameConflicts, fileNumber, successCount, failCount));
    postToMain([send = *m_sendClientActionLog, event = std::move(event)] { send(event); });
}

} // namespace LQBatchRename

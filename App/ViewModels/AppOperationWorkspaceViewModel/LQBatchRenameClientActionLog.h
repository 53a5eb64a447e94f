#pragma once

#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

#include <cstdint>
#include <map>
#include <string>

namespace LQBatchRename {

class MainWorkspaceViewModel;

namespace LQBatchRenameClientActionLog {

// The extension data of the behaviour-log event of one finished batch: the 17 keys below, read
// from the workbench's open feature and its settings at the moment of the call; a key the feature
// does not fill is null. Counts and setting codes only: never a name or a path.
//   file_number, result {success, fail}, function_module, name_method, name_modification,
//   toggle_case, auto_name, number_status, number_site, number_type, suffix_modification,
//   change_suffix, delete_type, time_attribute, export_format, creation_method, creation_type
std::map<std::string, Utility::UtilityClientActionLogExtValue> operationExtData(
    const MainWorkspaceViewModel& workspace, bool automaticallyResolveNameConflicts, std::int64_t fileNumber,
    std::int64_t successCount, std::int64_t failCount);

} // namespace LQBatchRenameClientActionLog
} // namespace LQBatchRename

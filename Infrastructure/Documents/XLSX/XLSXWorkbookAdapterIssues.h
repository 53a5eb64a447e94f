#pragma once

#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"

#include <optional>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The issue the workbook adapter raises for a code: its fixed severity, recoverability and
// message, at the coordinate given (none for problems of the request or the whole workbook).
WorkbookIssue makeWorkbookAdapterIssue(WorkbookIssueCode code, std::optional<WorkbookCoordinate> coordinate = std::nullopt);

// The adapter's message for a code.
std::string_view workbookAdapterMessage(WorkbookIssueCode code);

} // namespace LQBatchRename::Infrastructure

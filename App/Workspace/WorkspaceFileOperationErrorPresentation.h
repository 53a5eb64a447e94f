#pragma once

#include "Infrastructure/FileAccess/WorkspaceFileOperationIssue.h"

#include <exception>
#include <optional>
#include <string_view>

namespace LQBatchRename {

using Infrastructure::WorkspaceFileOperationIssue;

// Sorts an error raised by a file operation into one of the workspace's issues, and gives the
// retry message for it.
namespace WorkspaceFileOperationErrorPresentation {

// The first rule that applies, looking at the error and then at up to four errors nested under
// it (std::nested_exception):
// - an error that names its issue itself (WorkspaceFileOperationErrorClassifiable) gives it;
// - a std::system_error of the generic or system category gives its errno's issue: EPERM and
//   EACCES permissionDenied, ENOENT missingItemOrPath, EBUSY resourceBusy, EEXIST
//   destinationConflict; other codes go on to the nested error;
// - otherwise the nested error decides; without one there is no issue.
std::optional<WorkspaceFileOperationIssue> classifiedIssue(const std::exception& error);
// The recursive step: no issue once `depth` passes 4.
std::optional<WorkspaceFileOperationIssue> classifiedIssue(const std::exception& error, int depth);

// The message of the classified issue; the ioFailure message when there is none.
std::string_view message(const std::exception& error);

} // namespace WorkspaceFileOperationErrorPresentation
} // namespace LQBatchRename

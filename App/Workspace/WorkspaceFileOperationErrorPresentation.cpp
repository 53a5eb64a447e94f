/*
 * Finds the issue behind a failed file operation by testing the error's dynamic type and then
 * unwrapping nested errors one level at a time. message() always has a text to give, because an
 * unclassified error counts as ioFailure.
 */
#include "App/Workspace/WorkspaceFileOperationErrorPresentation.h"

#include <cerrno>
#include <system_error>

namespace LQBatchRename::WorkspaceFileOperationErrorPresentation {

std::optional<WorkspaceFileOperationIssue> classifiedIssue(const std::exception& error) { return classifiedIssue(error, 0); }

std::optional<WorkspaceFileOperationIssue> classifiedIssue(const std::exception& error, int depth) {
    if (depth > 4) return std::nullopt;
    if (const auto* classifiable = dynamic_cast<const Infrastructure::WorkspaceFileOperationErrorClassifiable*>(&error)) {
        return classifiable->workspaceFileOperationIssue();
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_category& category = system->code().category();
        // A code's number means an errno only in these two categories; another category may use
        // the same number for something else.
        if (category == std::generic_category() || category == std::system_category()) {
            switch (system->code().value()) {
            case EPERM:
            case EACCES: return WorkspaceFileOperationIssue::permissionDenied;
            case ENOENT: return WorkspaceFileOperationIssue::missingItemOrPath;
            case EBUSY: return WorkspaceFileOperationIssue::resourceBusy;
            case EEXIST: return WorkspaceFileOperationIssue::destinationConflict;
            default: break;
            }
        }
    }
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested == nullptr || !nested->nested_ptr()) return std::nullopt;
    try {
        // An exception_ptr gives no direct access to its object, so it is thrown again and caught
        // by reference. The recursion runs inside the handler, while that object is still alive.
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& underlying) {
        return classifiedIssue(underlying, depth + 1);
    } catch (...) {
        return std::nullopt;
    }
}

std::string_view message(const std::exception& error) {
    return Infrastructure::message(classifiedIssue(error).value_or(WorkspaceFileOperationIssue::ioFailure));
}

} // namespace LQBatchRename::WorkspaceFileOperationErrorPresentation

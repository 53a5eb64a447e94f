#include "Infrastructure/FileAccess/FileAccessError.h"

namespace LQBatchRename::Infrastructure {

const char* FileAccessError::what() const noexcept {
    switch (kind) {
    case Case::reauthorizationRequired: return "reauthorizationRequired";
    case Case::securityScopeDenied: return "securityScopeDenied";
    case Case::identityChanged: return "identityChanged";
    case Case::identityUnverifiable: return "identityUnverifiable";
    }
    return "identityUnverifiable";
}

std::string_view FileAccessError::code() const noexcept {
    switch (kind) {
    case Case::reauthorizationRequired: return "reauthorization-required";
    case Case::securityScopeDenied: return "security-scope-denied";
    case Case::identityChanged: return "identity-changed";
    case Case::identityUnverifiable: return "identity-unverifiable";
    }
    return "identity-unverifiable";
}

WorkspaceFileOperationIssue FileAccessError::workspaceFileOperationIssue() const noexcept {
    switch (kind) {
    case Case::reauthorizationRequired:
    case Case::securityScopeDenied: return WorkspaceFileOperationIssue::permissionDenied;
    case Case::identityChanged:
    case Case::identityUnverifiable: return WorkspaceFileOperationIssue::sourceChanged;
    }
    return WorkspaceFileOperationIssue::sourceChanged;
}

} // namespace LQBatchRename::Infrastructure

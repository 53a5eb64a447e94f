#pragma once

#include "Infrastructure/FileAccess/WorkspaceFileOperationIssue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <string_view>

namespace LQBatchRename::Infrastructure {

// The access coordinator's own refusals, each naming the grant concerned.
struct FileAccessError : BatchRenameCore::LQError, WorkspaceFileOperationErrorClassifiable {
    enum class Case {
        reauthorizationRequired, // the bookmark is stale and stale resolution is not allowed
        securityScopeDenied,     // access refused and the item unreadable, or its identity unreadable for lack of permission
        identityChanged,         // another item lies at the resolved location
        identityUnverifiable,    // the identity could not be read, or the comparison did not decide
    };
    Case kind = Case::identityUnverifiable;
    BatchRenameCore::UUID grantID;

    FileAccessError(Case k, const BatchRenameCore::UUID& id) : kind(k), grantID(id) {}

    static FileAccessError reauthorizationRequired(const BatchRenameCore::UUID& id) { return {Case::reauthorizationRequired, id}; }
    static FileAccessError securityScopeDenied(const BatchRenameCore::UUID& id) { return {Case::securityScopeDenied, id}; }
    static FileAccessError identityChanged(const BatchRenameCore::UUID& id) { return {Case::identityChanged, id}; }
    static FileAccessError identityUnverifiable(const BatchRenameCore::UUID& id) { return {Case::identityUnverifiable, id}; }

    const char* what() const noexcept override;
    // "reauthorization-required", "security-scope-denied", "identity-changed", "identity-unverifiable".
    std::string_view code() const noexcept;
    // The code an execution adapter reports for an item whose access failed: the code, except
    // "source-identity-changed" for another item at the resolved location.
    std::string_view itemFailureCode() const noexcept;
    // permissionDenied for the first two cases, sourceChanged for the others.
    WorkspaceFileOperationIssue workspaceFileOperationIssue() const noexcept override;

    friend bool operator==(const FileAccessError& a, const FileAccessError& b) {
        return a.kind == b.kind && a.grantID == b.grantID;
    }
};

} // namespace LQBatchRename::Infrastructure

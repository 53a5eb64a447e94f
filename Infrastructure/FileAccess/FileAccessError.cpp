/*
 * Gives the four access refusals their texts and their meaning for a workspace operation. One
 * table supplies both the name behind what() and the code, and a switch folds the four cases into
 * two issues.
 */
#include "Infrastructure/FileAccess/FileAccessError.h"

#include "Packages/Support/EnumRawValue.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

using Case = FileAccessError::Case;

// A new case needs a row here, which serves both lookups, and a label in the switch below, where
// it would otherwise end as sourceChanged.
constexpr std::array kSpellings{
    BatchRenameCore::CaseSpelling{Case::reauthorizationRequired, "reauthorizationRequired", "reauthorization-required"},
    BatchRenameCore::CaseSpelling{Case::securityScopeDenied, "securityScopeDenied", "security-scope-denied"},
    BatchRenameCore::CaseSpelling{Case::identityChanged, "identityChanged", "identity-changed"},
    BatchRenameCore::CaseSpelling{Case::identityUnverifiable, "identityUnverifiable", "identity-unverifiable"},
};
static_assert(BatchRenameCore::isOneToOne(kSpellings));

} // namespace

const char* FileAccessError::what() const noexcept { return BatchRenameCore::caseName(kSpellings, kind).data(); }

std::string_view FileAccessError::code() const noexcept { return BatchRenameCore::caseCode(kSpellings, kind); }

std::string_view FileAccessError::itemFailureCode() const noexcept {
    // Only identityChanged is renamed; identityUnverifiable, for example, still reports
    // "identity-unverifiable".
    return kind == Case::identityChanged ? "source-identity-changed" : code();
}

WorkspaceFileOperationIssue FileAccessError::workspaceFileOperationIssue() const noexcept {
    switch (kind) {
    case Case::reauthorizationRequired:
    case Case::securityScopeDenied: return WorkspaceFileOperationIssue::permissionDenied;
    case Case::identityChanged:
    case Case::identityUnverifiable: return WorkspaceFileOperationIssue::sourceChanged;
    }
    // Reached only if kind holds a value outside the four enumerators, so that every path returns
    // an issue.
    return WorkspaceFileOperationIssue::sourceChanged;
}

} // namespace LQBatchRename::Infrastructure

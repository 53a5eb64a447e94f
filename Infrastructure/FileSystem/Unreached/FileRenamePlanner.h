#pragma once

#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Packages/Support/LQError.h"

#include <optional>
#include <string>

namespace BatchRenameCore {
struct ConflictDecision;
}

namespace LQBatchRename::Infrastructure {

// Why the planner refused to plan a rename. No payload; no message text.
struct FileRenamePlanningError : BatchRenameCore::LQError {
    enum class Case {
        itemMismatch,                         // the conflict decision belongs to another item
        sourceIdentityUnverifiable,           // no volume token, or neither a resource nor a document token
        targetVolumeUnverifiable,             // no target volume token
        crossVolumeRequiresRegisteredStaging, // a move onto another volume without a staging file
        stagedRenameRequiresRegisteredStaging,
        unexpectedStagingForDirectRename,     // a staging file for a no-op or a same-volume direct rename
        invalidStagingLocation,               // staging is the source or the target, or not in the target's folder
        unsafeStagingReference,               // empty identifiers or a relative path that could leave its folder
        nameNotValidUTF8,                     // a path that is not UTF-8: refused, never rewritten
    };
    Case kind = Case::itemMismatch;

    explicit FileRenamePlanningError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    // Stable kebab-case code ("item-mismatch", ..., "name-not-valid-utf8").
    const char* code() const noexcept;
    friend bool operator==(const FileRenamePlanningError&, const FileRenamePlanningError&) = default;
};

// Decides the transfer mode of one file rename and builds its plan. Reads nothing from the disk
// and changes nothing: it works on the identity captured when the source was opened and on the
// target volume token the caller supplies. Either a complete plan or one FileRenamePlanningError.
class FileRenamePlanner {
public:
    FileRenamePlanner() = default;

    // Only `conflictDecision.itemID` and `.kind` are read. The plan has no request identifier.
    FileRenameExecutionPlan plan(const std::string& itemID, const AuthorizedFileResource& source,
                                 const std::string& targetURL,
                                 const std::optional<StableIdentityToken>& targetVolumeIdentity,
                                 const BatchRenameCore::ConflictDecision& conflictDecision,
                                 const BatchRenameCore::DigestV1& expectedContentDigest,
                                 const std::optional<FileRenameStagingDescriptor>& staging) const;

private:
    // The staging check: location first (not the source, not the target, in the target's
    // folder; compared as standardised paths), then the identifiers and the relative path.
    static void validate(const FileRenameStagingDescriptor& staging, const std::string& sourceURL,
                         const std::string& targetURL);
};

} // namespace LQBatchRename::Infrastructure

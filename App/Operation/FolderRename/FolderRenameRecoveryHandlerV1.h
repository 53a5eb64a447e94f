#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/FolderRename/FolderRenameLivePathV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {

namespace Infrastructure {
class FileIdentityReading;
class FileSystemCalling;
class NoOverwriteFileSystemEffecting;
}

// Both ports of the core's guarded undo for one folder undo: what is at an object reference now,
// and the reverse rename (or the removal of a verified copy), never replacing anything.
//
// The references of a request name its folders at their renamed places ("target") and their old
// places ("source"). A place that no longer exists because a folder above it was renamed in the
// same request is rewritten through the recorded renames of the request's committed folders;
// those stay as recorded throughout the undo, whether or not a folder was already put back.
class FolderRenameUndoBridge final : public BatchRenameCore::RecoveryObjectInspectingV1,
                                     public BatchRenameCore::UndoMutationApplyingV1 {
public:
    enum class Location { source, target };

    struct Binding {
        std::string itemID;
        FolderRenamePreparedItemStoreV1::Item item;
        Location location = Location::target;
    };

    FolderRenameUndoBridge(std::map<std::string, Binding, std::less<>> bindings,
                           FolderRenamePreparedItemStoreV1::ItemMap siblings,
                           std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                           Infrastructure::FileSystemCalling& calls,
                           std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect);

    // Nothing when the reference is unknown or no folder with a readable identity is there;
    // throws the identity reader's or the copy digest's error, and the error of looking at the
    // place (a folder that could not be looked at is never reported missing).
    std::optional<BatchRenameCore::RecoveryObjectSnapshotV1> snapshot(const std::string& reference) override;
    // A copy is removed by the verified copy removal; when what it takes aside is not the copy
    // as committed, throws UndoApplicationRefusalV1 with what was found (identity-changed,
    // content-changed, or content-unverifiable for a copy holding entries the tree digest leaves
    // out). Throws AppOperationRuntimeErrorV1::undoUnavailable(journal ID) for every other
    // refusal, or the error of the identity read, digest, move or removal.
    void apply(const BatchRenameCore::UndoAuthorizationV1& authorization) override;

    // Where the binding's folder is looked for now.
    std::string resolvedURL(const Binding& binding) const;

private:
    std::map<std::string, Binding, std::less<>> m_bindings;
    FolderRenamePreparedItemStoreV1::ItemMap m_siblings;
    // Built from `m_siblings` by the first inspection (which precedes every change), so that a
    // path that cannot be resolved fails that inspection, not the whole undo.
    const FolderRenameLivePathV1::RelocationIndex& relocations() const;
    mutable std::optional<FolderRenameLivePathV1::RelocationIndex> m_relocations;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileSystemCalling* m_calls;
    std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> m_renameEffect;
};

// Guarded undo of an executed folder-rename request: each renamed folder is put back under its
// old name, deepest first, but only while it is exactly what the rename left (same volume, same
// identity, same content evidence, at its renamed place). Everything else is reported per
// folder and left alone. The prepared items are read once and never changed.
class FolderRenameRecoveryHandlerV1 final : public AppOperationUndoHandlingV1 {
public:
    // A null `identityReader` is the Linux reader; the folders are looked at through `calls` and
    // moved back through `renameEffect` (never null).
    FolderRenameRecoveryHandlerV1(std::shared_ptr<FolderRenamePreparedItemStoreV1> itemStore,
                                  std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                  Infrastructure::FileSystemCalling& calls,
                                  std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect);

    // Throws AppOperationRuntimeErrorV1::undoUnavailable(request ID) for another operation, a
    // missing or malformed journal reference, or when no folder can be undone; errors of the
    // record constructors and of the guarded undo unchanged.
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                           const BatchRenameCore::BatchPlanV1& originalPlan,
                                           const BatchRenameCore::ResultEnvelopeV1& result) override;

private:
    std::shared_ptr<FolderRenamePreparedItemStoreV1> m_itemStore;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileSystemCalling* m_calls;
    std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> m_renameEffect;
};

} // namespace LQBatchRename

#pragma once

#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileIdentityReading;
class FileSystemCalling;
class NoOverwriteFileSystemEffecting;
} // namespace Infrastructure

// The file rename family's side of the core's guarded undo and fresh redo: observes the object
// behind a reference, moves a renamed file back (or removes a verified copy), and digests the
// state of a set of references. Lives for one undo or one redo; keeps no state between calls.
//
// A reference is an item's final target reference (the object is looked for at the kept item's
// `targetURL`) or its source reference (at its `sourceURL`).
class FileRenameUndoBridge final : public BatchRenameCore::RecoveryObjectInspectingV1,
                                   public BatchRenameCore::UndoMutationApplyingV1,
                                   public BatchRenameCore::RedoStateCapturingV1 {
public:
    // A kept item and which of its references it is found under. An item's two references share
    // the one kept item.
    struct ReferencedItem {
        std::shared_ptr<const FileRenamePreparedItemStoreV1::KeptItem> item; // never null
        bool isFinalTarget = false; // the final target reference, else the source reference
    };
    using ItemsByReference = std::map<std::string, ReferencedItem, std::less<>>;

    // Looks, reads and removes through `calls`; moves back through `renameEffect` (never null).
    FileRenameUndoBridge(ItemsByReference items, std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                         Infrastructure::FileSystemCalling& calls,
                         std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect);

    // Nothing when the reference is unknown, nothing exists at its location (a symbolic link is
    // seen as itself, never followed), or the identity there has no volume or no resource
    // evidence. A failing identity read, content digest or folder listing is thrown.
    std::optional<BatchRenameCore::RecoveryObjectSnapshotV1> snapshot(const std::string& reference) override;

    // A rename back: in place and move-to-folder items are moved from `targetURL` to `sourceURL`
    // without overwriting; a copy-to-folder item's copy is removed by the verified copy removal
    // (taken aside, proven by identity and content through the held folder descriptor, and kept
    // when it holds entries the tree digest leaves out). A copy found not to be the batch's own
    // throws UndoApplicationRefusalV1 with what was found (identity-changed, content-changed,
    // content-unverifiable); every other refusal throws
    // AppOperationRuntimeErrorV1::undoUnavailable(journalID); errors of the system pass through.
    void apply(const BatchRenameCore::UndoAuthorizationV1& authorization) override;

    // SHA-256 over one line per reference (sorted by NFC code points): "reference|volume|identity|
    // content digest", or "missing:" + reference; lines joined by "\n".
    BatchRenameCore::DigestV1 captureDigest(const std::vector<std::string>& references) override;

    const ItemsByReference& items() const { return m_items; }

private:
    void removeVerifiedCopy(const FileRenamePreparedItemStoreV1::KeptItem& item,
                            const Infrastructure::StableFileIdentity& committed, const BatchRenameCore::UUID& journalID) const;

    ItemsByReference m_items;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileSystemCalling* m_calls;
    std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> m_renameEffect;
};

} // namespace LQBatchRename

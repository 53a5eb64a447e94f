#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"

#include <optional>
#include <string>

namespace BatchRenameCore {
enum class GuardedUndoItemStateV1;
}

namespace LQBatchRename::Infrastructure {

// Why a copy was not removed. The object is back under its name, unless that name was taken in
// the meantime: then it stays under `strandedName` in the same folder, and nothing was removed.
struct CopyRemovalRefusalV1 : BatchRenameCore::LQError {
    enum class Case {
        identityChanged,   // "target-identity-changed": another object, or another kind of object
        contentChanged,    // "target-content-changed": its content digest is not the copy's
        unverifiedEntries, // "target-holds-unverified-entries": it holds entries the digest leaves out,
                           // or a folder on another mount (another file system or a bind mount)
    };
    Case kind = Case::identityChanged;
    std::optional<std::string> strandedName;

    CopyRemovalRefusalV1() = default;
    explicit CopyRemovalRefusalV1(Case k) : kind(k) {}
    std::string code() const;
    // What a guarded undo reports for the refusal: identityChanged, contentChanged or
    // contentUnverifiable.
    BatchRenameCore::GuardedUndoItemStateV1 undoItemState() const;
    const char* what() const noexcept override;
    friend bool operator==(const CopyRemovalRefusalV1&, const CopyRemovalRefusalV1&) = default;
};

// Removal of a copy this system made, and of nothing else: the one routine every undo of a copy
// uses.
//
// The entry `name` of the held folder `folderFD` must still be the copy by identity. It is first
// taken out of its name — renamed, never replacing anything (renameat2 RENAME_NOREPLACE), to a
// hidden name in the same folder — so nothing put at the name in the meantime can be what gets
// removed. What was taken aside is then proven to be the copy: the same object by identity, a
// folder or a regular file as expected, with the expected content digest, read through
// descriptors only, and (for a folder) holding no entry that the tree digest leaves out, since
// such an entry could be a file of the user added after the copy that the digest cannot vouch
// for, and no folder that lies on another mount. Only then is it removed, through held folder descriptors, never following a link and
// never descending into another mount.
//
// A refusal puts the object back under its name (no replace) and throws CopyRemovalRefusalV1.
// Errors of the system (std::system_error with the errno) and of the identity reader are thrown
// as they are; when they come after the object was taken aside it is first put back the same
// way. An error while removing leaves what was not yet removed under the hidden name.
namespace VerifiedCopyRemovalV1 {

inline constexpr const char* asidePrefix = ".lqbatchrename-undo-";

void remove(FileSystemCalling& calls, const FileIdentityReading& reader, int folderFD, const std::string& name,
            const StableFileIdentity& expectedIdentity, const BatchRenameCore::DigestV1& expectedContentDigest,
            bool isDirectory);

} // namespace VerifiedCopyRemovalV1

} // namespace LQBatchRename::Infrastructure

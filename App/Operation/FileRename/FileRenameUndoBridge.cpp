/*
 * Carries out the file side of undo and redo for kept rename items. A reference is looked up in
 * the item map, which yields a kept item and tells which of its two paths to inspect; `snapshot`
 * turns the object there into identity and content evidence, and `captureDigest` folds such
 * snapshots into one digest. `apply` goes the other way and changes the disk, moving the object
 * back or handing a copy to `removeVerifiedCopy`. Absence is an empty snapshot, a refused undo is
 * a typed exception, and a failed system call is a `system_error`.
 */
#include "App/Operation/FileRename/FileRenameUndoBridge.h"

#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <system_error>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::DigestV1;
using BatchRenameCore::RecoveryObjectSnapshotV1;
using namespace Infrastructure;

namespace {

[[noreturn]] void fileRenameUndoBridgeRefuse(const BatchRenameCore::UUID& journalID) {
    throw AppOperationRuntimeErrorV1::undoUnavailable(journalID);
}

// The error number is a parameter, so it is read at the call, before building the exception can
// change `errno`.
[[noreturn]] void fileRenameUndoBridgeThrowErrno(int error, const char* what) {
    throw std::system_error(error, std::system_category(), what);
}

// Whether the open folder has no entry at all.
bool isEmptyFolder(FileSystemCalling& calls, const std::string& path) {
    // With O_NOFOLLOW and O_DIRECTORY, a link or file that has taken the folder's place fails to
    // open instead of being listed.
    ScopedDescriptor folder(calls, calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder.valid()) fileRenameUndoBridgeThrowErrno(errno, "open folder");
    std::vector<std::string> names;
    if (calls.listDirectory(folder.get(), names) != 0) fileRenameUndoBridgeThrowErrno(errno, "list folder");
    return names.empty();
}

// A symbolic link stands for its own text, never for what it points to; its identity is the
// link's, so the guard sees another object rather than an unreadable one.
DigestV1 linkDigest(FileSystemCalling& calls, const std::string& path) {
    std::string text(4096, '\0');
    const ssize_t length = calls.readLinkAt(AT_FDCWD, path.c_str(), text.data(), text.size());
    if (length < 0) fileRenameUndoBridgeThrowErrno(errno, "read link");
    // readlink writes no terminating zero, so the returned length sets the end: a link to "a/b"
    // returns 3, and the text hashed is "symbolic-link:a/b".
    text.resize(static_cast<std::size_t>(length));
    return DigestV1::sha256("symbolic-link:" + text);
}

} // namespace

FileRenameUndoBridge::FileRenameUndoBridge(ItemsByReference items, std::shared_ptr<const FileIdentityReading> identityReader,
                                           FileSystemCalling& calls,
                                           std::shared_ptr<const NoOverwriteFileSystemEffecting> renameEffect)
    : m_items(std::move(items)), m_identityReader(std::move(identityReader)), m_calls(&calls),
      m_renameEffect(std::move(renameEffect)) {
    assert(m_renameEffect);
    if (!m_identityReader) m_identityReader = std::make_shared<LinuxFileIdentityReader>();
}

std::optional<RecoveryObjectSnapshotV1> FileRenameUndoBridge::snapshot(const std::string& reference) {
    const auto found = m_items.find(reference);
    if (found == m_items.end()) return std::nullopt;
    const FileRenamePreparedItemStoreV1::KeptItem& item = *found->second.item;
    // One kept item serves both references, so only the flag decides whether the new or the old
    // path is inspected.
    const std::string& location = found->second.isFinalTarget ? item.targetURL : item.sourceURL;

    // Never follows a symbolic link: a link left at the location is inspected as the link.
    struct stat st {};
    if (m_calls->statAt(AT_FDCWD, location.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // ENOTDIR means a parent in the path is no longer a folder, so the object is as absent as
        // with ENOENT. Other errors, such as EACCES, are thrown, because an object that cannot be
        // inspected must not pass for a missing one.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fileRenameUndoBridgeThrowErrno(errno, "inspect");
    }
    const bool isDirectory = S_ISDIR(st.st_mode);

    const StableFileIdentity identity = m_identityReader->identity(location);
    // The volume is dereferenced below, so this test has to come before the snapshot is built.
    if (!identity.volume || !identity.hasStableResourceEvidence()) return std::nullopt;

    // The type comes from the stat above, which did not follow links, so a link to a folder takes
    // the link branch. Whatever is neither folder nor link is digested as a file.
    DigestV1 content = isDirectory                ? LinuxDirectoryContentDigestV1::digest(location, *m_calls)
                       : S_ISLNK(st.st_mode) ? linkDigest(*m_calls, location)
                                             : LinuxFileContentDigestV1::digest(location, *m_calls);
    // Stays unset for anything but a folder, which keeps "not a folder" apart from "folder with
    // entries" (false).
    std::optional<bool> isDirectoryEmpty;
    if (isDirectory) isDirectoryEmpty = isEmptyFolder(*m_calls, location);

    return RecoveryObjectSnapshotV1(reference, identity.volume->rawValue(), renameIdentityText(identity), std::move(content),
                                    isDirectory, isDirectoryEmpty);
}

void FileRenameUndoBridge::apply(const BatchRenameCore::UndoAuthorizationV1& authorization) {
    const BatchRenameCore::UUID& journalID = authorization.journalID;
    const auto* rename = authorization.mutation.ifRename();
    if (rename == nullptr) fileRenameUndoBridgeRefuse(journalID);

    const auto current = m_items.find(rename->currentReference);
    // Both references must be known, but the item, and with it both paths, is taken from the
    // current reference.
    if (current == m_items.end() || !m_items.contains(rename->restoredReference)) fileRenameUndoBridgeRefuse(journalID);
    const FileRenamePreparedItemStoreV1::KeptItem& item = *current->second.item;
    // The committed identity is what the move and the copy removal hold the object against;
    // without one, nothing is touched.
    const std::optional<StableFileIdentity> committed = item.committedIdentity();
    if (!committed) fileRenameUndoBridgeRefuse(journalID);

    // A copied item is undone by removing its copy, so no move request is built and `sourceURL` is
    // not used.
    if (item.processingMode == FileProcessingModeV1::copyToFolder) {
        removeVerifiedCopy(item, *committed, journalID);
        return;
    }

    // The batch's direction is reversed: if it renamed a.txt to b.txt, `targetURL` (b.txt) is the
    // object to move and `sourceURL` (a.txt) the destination. With `noOverwrite`, a file that has
    // since taken the old name is not replaced.
    NoOverwriteMoveRequest request{
        AuthorizedFileResource{item.grantID, item.targetURL, *committed},
        item.sourceURL,
        *committed,
        ConflictPolicy::noOverwrite,
        std::nullopt,
        std::nullopt,
        std::nullopt,
    };
    const NoOverwriteMoveOutcome outcome = m_renameEffect->move(request);
    // A move that landed is done, even when the identity at the old name could not be proven
    // afterwards: reporting it as not undone would hide where the file is.
    if (!outcome.landed()) fileRenameUndoBridgeRefuse(journalID);
}

// Removes the copy a copy-to-folder item made, and nothing else: the folder holding it is opened
// once (not following a link) and the copy is taken aside, proven and removed through that
// descriptor by the one copy removal every undo uses. A refusal names what the copy failed.
void FileRenameUndoBridge::removeVerifiedCopy(const FileRenamePreparedItemStoreV1::KeptItem& item,
                                              const StableFileIdentity& committed,
                                              const BatchRenameCore::UUID& journalID) const {
    FileSystemCalling& calls = *m_calls;
    const std::string parent = ProcessingPaths::parent(item.targetURL);
    const std::string name = ProcessingPaths::lastComponent(item.targetURL);
    // These names would denote the folder itself or its parent rather than an entry in it, so they
    // are refused before anything is opened.
    if (name.empty() || name == "." || name == "..") fileRenameUndoBridgeRefuse(journalID);

    ScopedDescriptor folder(calls, calls.openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder.valid()) fileRenameUndoBridgeThrowErrno(errno, "open copy folder");
    try {
        // The last argument is true for every source kind except a plain file.
        VerifiedCopyRemovalV1::remove(calls, *m_identityReader, folder.get(), name, committed,
                                      item.expectedContentDigest(), item.sourceKind != FileObjectKind::file);
    } catch (const CopyRemovalRefusalV1& refusal) {
        // Only a refusal by the copy check is translated, keeping its item state; other exceptions
        // leave unchanged.
        throw BatchRenameCore::UndoApplicationRefusalV1(refusal.undoItemState());
    }
}

DigestV1 FileRenameUndoBridge::captureDigest(const std::vector<std::string>& references) {
    std::vector<std::string> sorted = references;
    // Sorting a copy makes the digest independent of the caller's order: {"b", "a"} and {"a", "b"}
    // give the same text. Duplicates are not dropped, so each one adds its own line.
    std::sort(sorted.begin(), sorted.end(), BatchRenameCore::UnicodeText::CanonicalLess{});

    std::string text;
    bool first = true;
    for (const std::string& reference : sorted) {
        if (!first) text += '\n';
        first = false;
        // If a snapshot throws, the whole capture fails, so no digest ever stands for a state that
        // was only partly read.
        if (const auto snap = snapshot(reference)) {
            text += reference + "|" + snap->volumeID() + "|" + snap->stableIdentity() + "|" + snap->contentDigest().rawValue();
        } else {
            // An absent object still adds a line, so its later appearance changes the digest.
            text += "missing:" + reference;
        }
    }
    return DigestV1::sha256(text);
}

} // namespace LQBatchRename

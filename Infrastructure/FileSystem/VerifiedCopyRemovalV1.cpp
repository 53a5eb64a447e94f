/*
 * Deletes a copied file or folder after proving it is still the object and content the caller
 * expects. The entry is first renamed to a random name in the same folder and checked there for
 * identity, type and digest, and a folder also for left-out entries and other mounts. If a check
 * refuses or throws, a rename back is tried that replaces nothing; otherwise the entry is removed.
 * Refusals carry a case with a code and an undo state, while failed system calls made here while
 * checking become std::system_error.
 */
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileTreeRemoval.h"
#include "Infrastructure/FileSystem/FolderDescent.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;
using VerifiedCopyRemovalCase = CopyRemovalRefusalV1::Case;

namespace {

// A new refusal case needs a row here and also a branch in undoItemState(), which does not read
// this table.
constexpr std::array kVerifiedCopyRemovalSpellings{
    BatchRenameCore::CaseSpelling{VerifiedCopyRemovalCase::identityChanged, "identityChanged", "target-identity-changed"},
    BatchRenameCore::CaseSpelling{VerifiedCopyRemovalCase::contentChanged, "contentChanged", "target-content-changed"},
    BatchRenameCore::CaseSpelling{VerifiedCopyRemovalCase::unverifiedEntries, "unverifiedEntries", "target-holds-unverified-entries"},
};
static_assert(BatchRenameCore::isOneToOne(kVerifiedCopyRemovalSpellings));

} // namespace

std::string CopyRemovalRefusalV1::code() const {
    return std::string(BatchRenameCore::caseCode(kVerifiedCopyRemovalSpellings, kind));
}

BatchRenameCore::GuardedUndoItemStateV1 CopyRemovalRefusalV1::undoItemState() const {
    using State = BatchRenameCore::GuardedUndoItemStateV1;
    switch (kind) {
    case VerifiedCopyRemovalCase::identityChanged: return State::identityChanged;
    case VerifiedCopyRemovalCase::contentChanged: return State::contentChanged;
    case VerifiedCopyRemovalCase::unverifiedEntries: return State::contentUnverifiable;
    }
    // Reached only when `kind` holds a value outside the three enumerators.
    return State::identityChanged;
}

const char* CopyRemovalRefusalV1::what() const noexcept {
    // Relies on caseName pointing into the table's literals, which are null-terminated and live as
    // long as the program; a temporary string would dangle.
    return BatchRenameCore::caseName(kVerifiedCopyRemovalSpellings, kind).data();
}

namespace {

[[noreturn]] void verifiedCopyRemovalThrowErrno(int number, const char* operation) {
    throw std::system_error(number, std::system_category(), operation);
}

// Inode numbers repeat across file systems, so the device has to match as well.
bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a folder below the open folder `directoryFD` lies on a mount other than `mount`. Walks
// with its own stack and a bounded number of descriptors, however deep the tree.
bool reachesAnotherMount(FileSystemCalling& calls, int directoryFD, std::uint64_t mount) {
    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    FolderDescent descent(calls, directoryFD);
    std::vector<Level> levels(1);
    if (calls.listDirectory(directoryFD, levels.back().names) != 0) verifiedCopyRemovalThrowErrno(errno, "readdir");
    // `levels.back()` lists the folder that `descent` currently stands in, so both must move
    // together. For root/a/b the stack grows to three levels and leave() runs twice; popping the
    // root level ends the loop without a leave.
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            if (!levels.empty() && descent.leave() != 0) verifiedCopyRemovalThrowErrno(errno, "openat");
            continue;
        }
        // Taken out and counted before the push_back below, which may reallocate `levels` and
        // invalidate `level`.
        const std::string name = std::move(level.names[level.next++]);
        const int folderFD = descent.current();
        struct stat st {};
        if (calls.statAt(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) verifiedCopyRemovalThrowErrno(errno, "fstatat");
        if (!S_ISDIR(st.st_mode)) continue;
        int fd = calls.openAt(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) verifiedCopyRemovalThrowErrno(errno, "openat");
        ScopedDescriptor child(calls, fd);
        std::uint64_t childMount = 0;
        if (calls.mountIdentity(child.get(), &childMount) != 0) verifiedCopyRemovalThrowErrno(errno, "statx");
        // st_dev would not be enough here: a bind mount of the same file system shares it with the
        // surrounding folder.
        if (childMount != mount) return true;
        Level inner;
        if (calls.listDirectory(child.get(), inner.names) != 0) verifiedCopyRemovalThrowErrno(errno, "readdir");
        // `child` is handed over here, so its mount check and listing have to come first.
        if (descent.enter(std::move(child), name) != 0) verifiedCopyRemovalThrowErrno(errno, "fstat");
        levels.push_back(std::move(inner));
    }
    return false;
}

// The refusal, if any, for what lies under `aside`.
std::optional<VerifiedCopyRemovalCase> verify(FileSystemCalling& calls, const FileIdentityReading& reader, int folderFD,
                           const std::string& aside, const StableFileIdentity& expectedIdentity,
                           const DigestV1& expectedContentDigest, bool isDirectory) {
    // Repeats the check made before the rename, since another object could have taken the name in
    // between.
    if (expectedIdentity.compare(reader.identityAt(folderFD, aside), IdentityComparisonPolicy::sameResource) !=
        FileIdentityComparison::same) {
        return VerifiedCopyRemovalCase::identityChanged;
    }
    struct stat taken {};
    if (calls.statAt(folderFD, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) verifiedCopyRemovalThrowErrno(errno, "fstatat");
    if (isDirectory ? !S_ISDIR(taken.st_mode) : !S_ISREG(taken.st_mode)) return VerifiedCopyRemovalCase::identityChanged;

    if (isDirectory) {
        std::size_t leftOut = 0;
        if (LinuxDirectoryContentDigestV1::digestAt(folderFD, aside, calls, &leftOut) != expectedContentDigest) {
            return VerifiedCopyRemovalCase::contentChanged;
        }
        // An equal digest with `leftOut` at 2 is still refused, because removal would also delete
        // what the digest did not cover. A differing digest is reported as contentChanged whatever
        // the count.
        if (leftOut > 0) return VerifiedCopyRemovalCase::unverifiedEntries;
        // The reference is the containing folder's mount, so an entry that is itself a mount point
        // is refused too.
        std::uint64_t mount = 0;
        if (calls.mountIdentity(folderFD, &mount) != 0) verifiedCopyRemovalThrowErrno(errno, "statx");
        int fd = calls.openAt(folderFD, aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) verifiedCopyRemovalThrowErrno(errno, "openat");
        ScopedDescriptor root(calls, fd);
        std::uint64_t rootMount = 0;
        if (calls.mountIdentity(root.get(), &rootMount) != 0) verifiedCopyRemovalThrowErrno(errno, "statx");
        if (rootMount != mount || reachesAnotherMount(calls, root.get(), mount)) return VerifiedCopyRemovalCase::unverifiedEntries;
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from hanging should a FIFO now hold the name; O_NOFOLLOW makes a
    // symbolic link fail the open, which throws instead of refusing.
    int fd = calls.openAt(folderFD, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) verifiedCopyRemovalThrowErrno(errno, "openat");
    ScopedDescriptor file(calls, fd);
    struct stat opened {};
    if (calls.statAt(file.get(), "", &opened, AT_EMPTY_PATH) != 0) verifiedCopyRemovalThrowErrno(errno, "fstat");
    // Ties the descriptor to the entry examined above, so the digest is read from that same inode.
    if (!sameObject(taken, opened)) return VerifiedCopyRemovalCase::identityChanged;
    if (LinuxFileContentDigestV1::digestOpenFile(file.get(), calls) != expectedContentDigest) return VerifiedCopyRemovalCase::contentChanged;
    return std::nullopt;
}

} // namespace

void VerifiedCopyRemovalV1::remove(FileSystemCalling& calls, const FileIdentityReading& reader, int folderFD,
                                   const std::string& name, const StableFileIdentity& expectedIdentity,
                                   const DigestV1& expectedContentDigest, bool isDirectory) {
    // Must be a single component inside `folderFD`: "a/b", ".." or an empty name ends in EINVAL
    // before anything is touched.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) verifiedCopyRemovalThrowErrno(EINVAL, "name");
    // Something else already there is left where it is, not even taken aside.
    if (expectedIdentity.compare(reader.identityAt(folderFD, name), IdentityComparisonPolicy::sameResource) !=
        FileIdentityComparison::same) {
        throw CopyRemovalRefusalV1(VerifiedCopyRemovalCase::identityChanged);
    }

    const std::string aside = asidePrefix + BatchRenameCore::UUID::random().lowercaseString();
    // From here on, whatever newly appears under `name` is neither verified nor deleted. Should
    // the aside name exist already, the rename fails instead of overwriting it.
    if (calls.renameAt2(folderFD, name.c_str(), folderFD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        verifiedCopyRemovalThrowErrno(errno, "renameat2");
    }
    // Back under its name, never replacing what took the name meanwhile; false when it stays aside.
    const auto putBack = [&] {
        return calls.renameAt2(folderFD, aside.c_str(), folderFD, name.c_str(), RENAME_NOREPLACE) == 0;
    };

    std::optional<VerifiedCopyRemovalCase> refusal;
    try {
        refusal = verify(calls, reader, folderFD, aside, expectedIdentity, expectedContentDigest, isDirectory);
    } catch (...) {
        // The result is ignored so that the caller gets the original exception, even if the entry
        // stays aside.
        putBack();
        throw;
    }
    if (refusal) {
        CopyRemovalRefusalV1 error(*refusal);
        // Set only when the entry could not go back, so the caller can tell where it now lies.
        if (!putBack()) error.strandedName = aside;
        throw error;
    }
    // No put-back follows a failure here, as part of a tree may already be gone.
    FileTreeRemoval::removeEntry(calls, folderFD, aside);
}

} // namespace LQBatchRename::Infrastructure

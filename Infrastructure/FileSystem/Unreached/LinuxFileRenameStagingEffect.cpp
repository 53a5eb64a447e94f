/*
 * Performs the disk steps of a rename that passes through a staging file: filling it by move or
 * copy, inspecting it, committing it without overwriting, reclaiming a leftover and removing the
 * source. Entries are reached through an open folder descriptor, and an extended attribute marks a
 * file as ours. After a commit, m_committedMarks remembers where the marked file went so that
 * reclaiming can take the mark off, and m_unsyncedFolders holds back removeSource until the commit
 * is durable. Expected failures are returned as outcomes, others are thrown.
 */
#include "Infrastructure/FileSystem/Unreached/LinuxFileRenameStagingEffect.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <memory>
#include <utility>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;
using Outcome = FileRenameEffectOutcome;
using ErrorCase = FileRenameStagingError::Case;

// Keeps the raw errno next to the case, since ioFailure gathers everything that has no case of its
// own.
FileRenameStagingError FileRenameStagingError::fromErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR: return {ErrorCase::pathMissing, errnoValue};
    case EBUSY: return {ErrorCase::resourceBusy, errnoValue};
    default: return {ErrorCase::ioFailure, errnoValue};
    }
}

namespace {

// Here the codes are not derived from the case names: invalidLocation, for instance, has the code
// staging-location-invalid. The static_assert below checks the rows at compile time.
constexpr std::array kLinuxFileRenameStagingEffectSpellings{
    BatchRenameCore::CaseSpelling{ErrorCase::pathMissing, "pathMissing", "rename-path-missing"},
    BatchRenameCore::CaseSpelling{ErrorCase::resourceBusy, "resourceBusy", "rename-resource-busy"},
    BatchRenameCore::CaseSpelling{ErrorCase::ioFailure, "ioFailure", "rename-io-failure"},
    BatchRenameCore::CaseSpelling{ErrorCase::invalidLocation, "invalidLocation", "staging-location-invalid"},
    BatchRenameCore::CaseSpelling{ErrorCase::authorizationMismatch, "authorizationMismatch", "staging-authorization-mismatch"},
};
static_assert(BatchRenameCore::isOneToOne(kLinuxFileRenameStagingEffectSpellings));

} // namespace

const char* FileRenameStagingError::what() const noexcept {
    return BatchRenameCore::caseName(kLinuxFileRenameStagingEffectSpellings, kind).data();
}

const char* FileRenameStagingError::code() const noexcept {
    return BatchRenameCore::caseCode(kLinuxFileRenameStagingEffectSpellings, kind).data();
}

// Maps the failures a caller can act on. Nothing is returned for the rest, such as ENOENT or EIO,
// and outcomeOrThrow then throws. EINVAL counts as a missing capability because renameat2 reports
// it when a file system does not support the no-replace flag.
std::optional<FileRenameEffectOutcome> LinuxFileRenameStagingEffect::outcomeForErrno(int errnoValue) {
    switch (errnoValue) {
    case EEXIST:
    case ENOTEMPTY: return Outcome::targetOccupied;
    case EPERM:
    case EACCES: return Outcome::permissionDenied;
    case EROFS: return Outcome::readOnlyVolume;
    case ENOSPC:
    case EDQUOT: return Outcome::diskFull;
    case EXDEV:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS: return Outcome::capabilityLimited;
    default: return std::nullopt;
    }
}

namespace {

// The outcome of a failed call, or its error thrown.
Outcome outcomeOrThrow(int errnoValue) {
    // EEXIST, for example, returns targetOccupied, while ENOENT has no outcome and is thrown as
    // pathMissing.
    if (const auto outcome = LinuxFileRenameStagingEffect::outcomeForErrno(errnoValue)) return *outcome;
    throw FileRenameStagingError::fromErrno(errnoValue);
}

void requireUTF8(const std::string& path) {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(path)) throw FileNameEncodingError{};
}

// An inode number is unique only within its device, so both have to match.
bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The identity read; nothing when the entry vanished in between.
std::optional<StableFileIdentity> linuxFileRenameStagingEffectReadIdentity(const FileIdentityReading& reader, int folderFD, const std::string& name) {
    // Only ENOENT becomes an empty result; any other error passes on unchanged, so a failed read
    // is not mistaken for a missing entry.
    try {
        return reader.identityAt(folderFD, name);
    } catch (const std::system_error& error) {
        if (error.code().value() == ENOENT) return std::nullopt;
        throw;
    }
}

// Why the source may not be touched: it cannot be read as the expected resource, or it is another
// one. Nothing when it still is the resource the caller planned with.
std::optional<Outcome> sourceIdentityRefusal(const FileIdentityReading& reader, int folderFD, const std::string& name,
                                             const StableFileIdentity& expected) {
    std::optional<StableFileIdentity> current;
    try {
        // A read that fails for whatever reason refuses the source instead of throwing, so a file
        // that could not be identified is not acted on.
        current = linuxFileRenameStagingEffectReadIdentity(reader, folderFD, name);
    } catch (const std::exception&) {
        return Outcome::sourceIdentityUnverifiable;
    }
    // A vanished source counts as unverifiable, not as changed: there is nothing left to compare.
    if (!current) return Outcome::sourceIdentityUnverifiable;
    switch (expected.compare(*current, IdentityComparisonPolicy::sameResource)) {
    case FileIdentityComparison::same: return std::nullopt;
    case FileIdentityComparison::different: return Outcome::sourceIdentityChanged;
    case FileIdentityComparison::unverifiable: return Outcome::sourceIdentityUnverifiable;
    }
    // Reached only for a value outside the three cases, and refuses like a failed read.
    return Outcome::sourceIdentityUnverifiable;
}

// Returning a snapshot tells the caller that the name is taken, unlike the empty result, which
// means nothing is there.
FileRenameArtifactSnapshot foreignSnapshot(StableFileIdentity identity) {
    // Something that is not a regular file of ours: no mark, so every check against it fails.
    return FileRenameArtifactSnapshot{"", DigestV1::sha256(""), std::move(identity)};
}

// 1 << 20 is 1,048,576 bytes. A file of 2.5 times that size takes at least three reads, and one
// more that returns 0 and ends the copy.
constexpr std::size_t kCopyChunk = 1 << 20;

} // namespace

// One directory entry, as an open folder and a name inside it. Working through the descriptor
// keeps later calls in the same folder even if its path is renamed meanwhile. A failed open is
// recorded instead of thrown, because callers differ: inspect takes ENOENT as nothing there,
// createStaging as an error.
struct LinuxFileRenameStagingEffect::Location {
    ScopedDescriptor folder;
    std::string folderPath;
    std::string name;
    int openErrno = 0; // set when the folder could not be opened

    bool isOpen() const { return folder.valid(); }
};

LinuxFileRenameStagingEffect::LinuxFileRenameStagingEffect(std::shared_ptr<const FileIdentityReading> identityReader,
                                                           FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)), m_calls(calls) {}

// Splits at the last slash: /a/b/c.txt gives the folder /a/b and the name c.txt, and /c.txt gives
// the folder / and the same name. A path that ends in a slash has an empty name and is refused.
LinuxFileRenameStagingEffect::Location LinuxFileRenameStagingEffect::openLocation(const std::string& path) const {
    const auto slash = path.rfind('/');
    // A relative path would depend on the process's current directory, so only absolute ones are
    // accepted.
    if (path.empty() || path.front() != '/' || slash == std::string::npos) throw FileRenameStagingError(ErrorCase::invalidLocation);
    Location location;
    location.name = path.substr(slash + 1);
    // The names . and .. lead to a folder rather than to an entry in this one.
    if (location.name.empty() || location.name == "." || location.name == "..")
        throw FileRenameStagingError(ErrorCase::invalidLocation);
    location.folderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    // O_NOFOLLOW applies to the last component of the folder path only; links further up are still
    // followed.
    const int fd = m_calls.openAt(AT_FDCWD, location.folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0)
        location.openErrno = errno;
    else
        location.folder = ScopedDescriptor(m_calls, fd);
    return location;
}

// --- creation --------------------------------------------------------------------------------

FileRenameEffectOutcome LinuxFileRenameStagingEffect::createStaging(const FileRenameStagingRequest& request) {
    requireUTF8(request.source.url);
    requireUTF8(request.staging.url);
    // Both folders are opened before anything changes, so a missing staging folder is found while
    // the source is still untouched.
    Location source = openLocation(request.source.url);
    if (!source.isOpen()) return outcomeOrThrow(source.openErrno);
    Location staging = openLocation(request.staging.url);
    if (!staging.isOpen()) return outcomeOrThrow(staging.openErrno);

    // Comes before any change: a source that is no longer the planned one must be neither marked
    // nor copied.
    if (const auto refused = sourceIdentityRefusal(*m_identityReader, source.folder.get(), source.name,
                                                   request.expectedSourceIdentity))
        return *refused;

    // This result is the reference for the rest of the step. Both branches compare the file they
    // open with it, and the copy takes its owner, mode and times from it.
    struct stat sourceStat {};
    if (m_calls.statAt(source.folder.get(), source.name.c_str(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
        return outcomeOrThrow(errno);
    // Only regular files carry a mark and a content digest.
    if (!S_ISREG(sourceStat.st_mode)) return Outcome::capabilityLimited;

    // Any origin other than atomicMove is handled as a copy.
    return request.origin == FileRenameStagingOrigin::atomicMove
               ? moveIntoStaging(request, source, staging, sourceStat)
               : copyIntoStaging(request, source, staging, sourceStat);
}

FileRenameEffectOutcome LinuxFileRenameStagingEffect::moveIntoStaging(const FileRenameStagingRequest& request,
                                                                      Location& source, Location& staging,
                                                                      const struct stat& sourceStat) {
    // The name may lead elsewhere by now: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open
    // from hanging on a named pipe.
    const int fd = m_calls.openAt(source.folder.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return outcomeOrThrow(errno);
    ScopedDescriptor file(m_calls, fd);
    struct stat opened {};
    // With an empty path and AT_EMPTY_PATH the call describes the open descriptor itself, not
    // whatever the name leads to now.
    if (m_calls.statAt(file.get(), "", &opened, AT_EMPTY_PATH) != 0) return outcomeOrThrow(errno);
    if (!sameInode(opened, sourceStat)) return Outcome::sourceIdentityChanged;

    // Marked before it moves, so the staging name never holds an unmarked file of ours.
    if (m_calls.setAttribute(file.get(), ownershipAttribute, request.staging.ownershipIdentity) != 0)
        return outcomeOrThrow(errno);
    // RENAME_NOREPLACE makes the check for an occupied name and the move one step in the kernel.
    // An existing staging entry gives EEXIST and so targetOccupied; a staging folder on another
    // file system gives EXDEV and so capabilityLimited.
    if (m_calls.renameAt2(source.folder.get(), source.name.c_str(), staging.folder.get(), staging.name.c_str(),
                          RENAME_NOREPLACE) != 0) {
        // Saved first, because taking the mark off again may overwrite errno.
        const int error = errno;
        ::fremovexattr(file.get(), ownershipAttribute); // the source stays as it was
        return outcomeOrThrow(error);
    }
    // Landed: a failed folder sync is not a failure of the move.
    m_calls.fsync(staging.folder.get());
    // A move changes two folders, unless both names are in the same one; then the sync above has
    // covered it.
    if (source.folderPath != staging.folderPath) m_calls.fsync(source.folder.get());
    return Outcome::succeeded;
}

// Builds the copy in a fixed order: mark, data, user attributes, owner, mode, times, then the
// sync. An early return leaves a staging file that may be incomplete but, once marked, can still
// be recognised.
FileRenameEffectOutcome LinuxFileRenameStagingEffect::copyIntoStaging(const FileRenameStagingRequest& request,
                                                                      Location& source, Location& staging,
                                                                      const struct stat& sourceStat) {
    const int in = m_calls.openAt(source.folder.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (in < 0) return outcomeOrThrow(errno);
    ScopedDescriptor input(m_calls, in);
    struct stat opened {};
    if (m_calls.statAt(input.get(), "", &opened, AT_EMPTY_PATH) != 0) return outcomeOrThrow(errno);
    // Without this check the copy could take its bytes from one file and its owner, mode and times
    // from another.
    if (!sameInode(opened, sourceStat)) return Outcome::sourceIdentityChanged;

    // O_EXCL refuses any existing entry, which comes back as targetOccupied. Mode 0600 keeps the
    // unfinished copy private to its owner until the source's mode is set further down.
    const int out = m_calls.openAt(staging.folder.get(), staging.name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out < 0) return outcomeOrThrow(errno);
    ScopedDescriptor output(m_calls, out);
    // From here on the staging file exists. It is never removed here: only the journal's cleanup
    // authorization reclaims it, whatever happens next.
    if (m_calls.setAttribute(output.get(), ownershipAttribute, request.staging.ownershipIdentity) != 0)
        return outcomeOrThrow(errno);

    const std::unique_ptr<char[]> buffer(new char[kCopyChunk]); // filled by read, never zeroed
    for (;;) {
        const ssize_t got = m_calls.read(input.get(), buffer.get(), kCopyChunk);
        if (got < 0) {
            // EINTR means a signal arrived before any data was read, so the same read is simply
            // repeated.
            if (errno == EINTR) continue;
            return outcomeOrThrow(errno);
        }
        if (got == 0) break;
        std::size_t written = 0;
        // A write may take fewer bytes than offered. If 1,048,576 were read and the first write
        // takes 400,000, the next one starts at offset 400,000 with 648,576 left.
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t put = m_calls.write(output.get(), buffer.get() + written, static_cast<std::size_t>(got) - written);
            if (put < 0) {
                if (errno == EINTR) continue;
                return outcomeOrThrow(errno);
            }
            written += static_cast<std::size_t>(put);
        }
    }

    // Has to precede the change of mode: once the copy is read-only, as with 0400, an owner
    // without root rights may no longer set user attributes on it.
    copyUserAttributes(input.get(), output.get());
    // The owner only where allowed (root); then the mode (chown may clear set-id bits); times last.
    if (m_calls.changeOwnerAt(output.get(), "", sourceStat.st_uid, sourceStat.st_gid, AT_EMPTY_PATH) != 0 &&
        errno != EPERM)
        return outcomeOrThrow(errno);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (m_calls.changeMode(output.get(), sourceStat.st_mode & 07777) != 0) return outcomeOrThrow(errno);
    // Access time first, then modification time, as the call expects. Set any earlier, the
    // modification time would be overwritten by the writes.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (m_calls.setTimesAt(output.get(), nullptr, times, 0) != 0) return outcomeOrThrow(errno);
    // The copy's data must be durable before anything relies on it; its folder entry is synced
    // again when the copy is committed.
    if (m_calls.fsync(output.get()) != 0) return outcomeOrThrow(errno);
    m_calls.fsync(staging.folder.get());
    return Outcome::succeeded;
}

// Failures leave as FileRenameStagingError and not as an outcome, so createStaging can throw even
// after the staging file exists.
void LinuxFileRenameStagingEffect::copyUserAttributes(int sourceFD, int targetFD) const {
    std::string names;
    if (m_calls.listAttributes(sourceFD, names) != 0) {
        // A source file system without extended attributes has nothing to carry over, so the copy
        // goes on.
        if (errno == ENOTSUP || errno == EOPNOTSUPP) return;
        throw FileRenameStagingError::fromErrno(errno);
    }
    // The list is a run of names, each closed by a null character: user.a, null, user.b, null
    // gives two rounds. The view points into names, which must stay unchanged during the loop.
    std::string_view rest(names);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string name(rest.substr(0, end));
        // A last name without its closing null takes the whole rest, so the loop still ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Only the user namespace travels; the mark is the staging file's own.
        if (name.rfind("user.", 0) != 0 || name == ownershipAttribute) continue;
        std::string value;
        if (m_calls.getAttribute(sourceFD, name.c_str(), value) != 0) {
            if (errno == ENODATA) continue; // removed in between
            throw FileRenameStagingError::fromErrno(errno);
        }
        if (m_calls.setAttribute(targetFD, name.c_str(), value) != 0) throw FileRenameStagingError::fromErrno(errno);
    }
}

// --- inspection ------------------------------------------------------------------------------

std::optional<FileRenameArtifactSnapshot> LinuxFileRenameStagingEffect::inspect(const std::string& path) const {
    requireUTF8(path);
    Location location = openLocation(path);
    if (!location.isOpen()) {
        // Without the folder there can be no file, so this is an answer and not an error. Other
        // reasons, such as missing permission, say nothing about the file and are thrown.
        if (location.openErrno == ENOENT) return std::nullopt;
        throw FileRenameStagingError::fromErrno(location.openErrno);
    }
    struct stat entry {};
    if (m_calls.statAt(location.folder.get(), location.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileRenameStagingError::fromErrno(errno);
    }
    // Read through the name before the file is opened, so every snapshot below, a foreign one
    // included, can carry an identity.
    const std::optional<StableFileIdentity> identity = linuxFileRenameStagingEffectReadIdentity(*m_identityReader, location.folder.get(), location.name);
    if (!identity) return std::nullopt;
    if (!S_ISREG(entry.st_mode)) return foreignSnapshot(*identity);

    const int fd = m_calls.openAt(location.folder.get(), location.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) return foreignSnapshot(*identity); // replaced by a link in between
        throw FileRenameStagingError::fromErrno(errno);
    }
    ScopedDescriptor file(m_calls, fd);
    struct stat opened {};
    if (m_calls.statAt(file.get(), "", &opened, AT_EMPTY_PATH) != 0) throw FileRenameStagingError::fromErrno(errno);
    // The entry was exchanged between the look and the open, so mark and content would belong to
    // another file than the identity.
    if (!sameInode(opened, entry)) return foreignSnapshot(*identity);

    std::string mark;
    // A file without a mark, or on a file system without attributes, still gets a full snapshot
    // with an empty mark; only a real read failure is thrown.
    if (m_calls.getAttribute(file.get(), ownershipAttribute, mark) != 0) {
        if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) throw FileRenameStagingError::fromErrno(errno);
        mark.clear();
    }
    // Read through the same descriptor as the mark, so both describe one file even if the name is
    // reused meanwhile.
    DigestV1 digest = LinuxFileContentDigestV1::digestOpenFile(file.get(), m_calls);
    return FileRenameArtifactSnapshot{std::move(mark), std::move(digest), *identity};
}

std::optional<FileRenameArtifactSnapshot> LinuxFileRenameStagingEffect::inspectStaging(const FileRenameStagingRequest& request) {
    return inspect(request.staging.url);
}

// The mark is stored with the file and moves along in the commit, so it can still be found under
// the target name until it is removed.
std::optional<FileRenameArtifactSnapshot> LinuxFileRenameStagingEffect::inspectFinal(
    const FileRenameStagingCommitRequest& request) {
    return inspect(request.targetURL);
}

// --- commit ----------------------------------------------------------------------------------

FileRenameEffectOutcome LinuxFileRenameStagingEffect::commitStagingNoOverwrite(const FileRenameStagingCommitRequest& request) {
    requireUTF8(request.staging.url);
    requireUTF8(request.targetURL);
    Location staging = openLocation(request.staging.url);
    if (!staging.isOpen()) return outcomeOrThrow(staging.openErrno);
    Location target = openLocation(request.targetURL);
    if (!target.isOpen()) return outcomeOrThrow(target.openErrno);

    // This rename is the point of commit. Before it nothing has changed; after it the result is
    // succeeded whatever the syncs report. An entry already at the target stays as it is and gives
    // targetOccupied.
    if (m_calls.renameAt2(staging.folder.get(), staging.name.c_str(), target.folder.get(), target.name.c_str(),
                          RENAME_NOREPLACE) != 0)
        return outcomeOrThrow(errno);

    // The result is kept because only this folder holds the new name; until it is durable, a crash
    // could lose the entry.
    const bool synced = m_calls.fsync(target.folder.get()) == 0;
    if (staging.folderPath != target.folderPath) m_calls.fsync(staging.folder.get());
    // Taken only now, so the lock is not held during the disk calls above.
    std::scoped_lock lock(m_mutex);
    // The staging name is empty from here on, and this entry is the only link from the ownership
    // identity to the file that bears its mark.
    m_committedMarks[request.staging.ownershipIdentity] = request.targetURL;
    // Landed all the same; only the removal of a source waits until this folder is durable.
    if (!synced) m_unsyncedFolders.insert(target.folderPath);
    return Outcome::succeeded;
}

// --- reclaim and removal ---------------------------------------------------------------------

FileRenameEffectOutcome LinuxFileRenameStagingEffect::reclaimStaging(
    const FileRenameStagingRequest& request, const BatchRenameCore::JournalCleanupAuthorizationV1& authorization) {
    const FileRenameStagingDescriptor& descriptor = request.staging;
    // All four values must match, or the authorization was given for something else. That is
    // thrown rather than returned, and before the disk is touched.
    if (authorization.artifactID != descriptor.artifactID || authorization.capturedIdentity != descriptor.ownershipIdentity ||
        authorization.relativePath != descriptor.relativePath ||
        authorization.kind != BatchRenameCore::JournalArtifactKindV1::stagingFile)
        throw FileRenameStagingError(ErrorCase::authorizationMismatch);
    requireUTF8(descriptor.url);

    // A staging file that is already gone counts as success, so reclaiming can be repeated. After
    // a commit this is the normal way through: the staging name is free, and what is left to do is
    // to take the mark off the file at its target.
    const auto nothingRemains = [&] {
        removeMarkFromCommittedFile(descriptor.ownershipIdentity);
        return Outcome::succeeded;
    };

    Location location = openLocation(descriptor.url);
    if (!location.isOpen()) {
        if (location.openErrno == ENOENT) return nothingRemains();
        return outcomeOrThrow(location.openErrno);
    }
    struct stat entry {};
    if (m_calls.statAt(location.folder.get(), location.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return nothingRemains();
        return outcomeOrThrow(errno);
    }
    // Whatever is not provably the authorised file is not ours to remove.
    if (!S_ISREG(entry.st_mode)) return Outcome::targetOccupied;
    const int fd = m_calls.openAt(location.folder.get(), location.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ENOENT) return nothingRemains();
        if (errno == ELOOP) return Outcome::targetOccupied;
        return outcomeOrThrow(errno);
    }
    ScopedDescriptor file(m_calls, fd);
    struct stat opened {};
    if (m_calls.statAt(file.get(), "", &opened, AT_EMPTY_PATH) != 0) return outcomeOrThrow(errno);
    // Another file took the name between the look and the open, so the checks that follow would
    // say nothing about the entry first seen.
    if (!sameInode(opened, entry)) return Outcome::targetOccupied;
    std::string mark;
    if (m_calls.getAttribute(file.get(), ownershipAttribute, mark) != 0) {
        // Without a mark, or without support for one, ownership cannot be shown, so the file is
        // left alone.
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return Outcome::targetOccupied;
        return outcomeOrThrow(errno);
    }
    // A mark of another identity belongs to a different staging step, whose file must stay.
    if (mark != authorization.capturedIdentity) return Outcome::targetOccupied;
    const DigestV1 digest = LinuxFileContentDigestV1::digestOpenFile(file.get(), m_calls);
    // The digest is compared only if the authorization carries one; otherwise the mark alone
    // decides.
    if (authorization.expectedContentDigest && digest != *authorization.expectedContentDigest)
        return Outcome::targetOccupied;

    // The name must still lead to the inode just checked.
    struct stat again {};
    // Reading the whole file for its digest can take long, so the name is looked up once more just
    // before the removal.
    if (m_calls.statAt(location.folder.get(), location.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return nothingRemains();
        return outcomeOrThrow(errno);
    }
    if (!sameInode(again, opened)) return Outcome::targetOccupied;
    if (m_calls.unlinkAt(location.folder.get(), location.name.c_str(), 0) != 0) {
        // Someone else removed the entry first, which leaves the state that was asked for.
        if (errno == ENOENT) return nothingRemains();
        return outcomeOrThrow(errno);
    }
    m_calls.fsync(location.folder.get());
    return nothingRemains();
}

// Looks the target up under the lock and works on the disk without it. The entry is erased before
// the attempt, so a mark that cannot be removed now is not tried again. An unknown identity, as
// after a staging file that was never committed, does nothing.
void LinuxFileRenameStagingEffect::removeMarkFromCommittedFile(const std::string& ownershipIdentity) {
    std::string target;
    {
        std::scoped_lock lock(m_mutex);
        const auto found = m_committedMarks.find(ownershipIdentity);
        if (found == m_committedMarks.end()) return;
        target = found->second;
        m_committedMarks.erase(found);
    }
    // Best effort: a mark left behind is a stray attribute, never a risk to the file.
    try {
        Location location = openLocation(target);
        if (!location.isOpen()) return;
        const int fd = m_calls.openAt(location.folder.get(), location.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (fd < 0) return;
        ScopedDescriptor file(m_calls, fd);
        std::string mark;
        // The target may hold a different file by now, so only a mark with this very identity is
        // removed.
        if (m_calls.getAttribute(file.get(), ownershipAttribute, mark) == 0 && mark == ownershipIdentity)
            ::fremovexattr(file.get(), ownershipAttribute);
    } catch (const std::exception&) {
    }
}

// Tries every folder whose sync failed after a commit and returns true only if all are durable
// now, which includes having none to sync.
bool LinuxFileRenameStagingEffect::syncPendingFolders() {
    std::set<std::string> pending;
    {
        std::scoped_lock lock(m_mutex);
        // Working on a copy lets the slow syncs run without the lock, and lets the loop erase from
        // the set without disturbing its own walk.
        pending = m_unsyncedFolders;
    }
    bool allSynced = true;
    for (const std::string& folder : pending) {
        const int fd = m_calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        ScopedDescriptor descriptor;
        if (fd >= 0) descriptor = ScopedDescriptor(m_calls, fd);
        // A folder that cannot be opened or synced stays in the set for the next call, while the
        // others still get their turn.
        if (fd < 0 || m_calls.fsync(descriptor.get()) != 0) {
            allSynced = false;
            continue;
        }
        std::scoped_lock lock(m_mutex);
        m_unsyncedFolders.erase(folder);
    }
    return allSynced;
}

// One unsynced folder blocks the removal of any source, not just of the one committed into it. The
// source is then untouched, and a later call tries the sync again.
FileRenameEffectOutcome LinuxFileRenameStagingEffect::removeSource(const FileRenameSourceRemovalRequest& request) {
    // The copy must be durable at its target before its only other copy goes.
    if (!syncPendingFolders()) return Outcome::capabilityLimited;
    requireUTF8(request.source.url);
    Location location = openLocation(request.source.url);
    if (!location.isOpen()) {
        // A missing source is not reported as success, because nothing shows that the planned file
        // was the one removed.
        if (location.openErrno == ENOENT) return Outcome::sourceIdentityUnverifiable;
        return outcomeOrThrow(location.openErrno);
    }
    // Taken before the identity is read and compared with a second look after it, so an entry
    // exchanged during that read is noticed.
    struct stat entry {};
    if (m_calls.statAt(location.folder.get(), location.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Outcome::sourceIdentityUnverifiable;
        return outcomeOrThrow(errno);
    }
    if (const auto refused = sourceIdentityRefusal(*m_identityReader, location.folder.get(), location.name,
                                                   request.expectedSourceIdentity))
        return *refused;
    if (!S_ISREG(entry.st_mode)) return Outcome::capabilityLimited;

    struct stat again {};
    if (m_calls.statAt(location.folder.get(), location.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Outcome::sourceIdentityUnverifiable;
        return outcomeOrThrow(errno);
    }
    // The identity just confirmed may belong to another file than the one the name leads to now,
    // so the source is kept.
    if (!sameInode(again, entry)) return Outcome::sourceIdentityChanged;
    if (m_calls.unlinkAt(location.folder.get(), location.name.c_str(), 0) != 0) return outcomeOrThrow(errno);
    // Its result does not change the outcome, because the source entry is already gone.
    m_calls.fsync(location.folder.get());
    return Outcome::succeeded;
}

} // namespace LQBatchRename::Infrastructure

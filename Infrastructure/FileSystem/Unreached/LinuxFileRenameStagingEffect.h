#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/FileRenameStaging.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/LQError.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// A failure of the staging effect that has no outcome of its own. Carries the errno, when one
// caused it, and a stable code.
struct FileRenameStagingError : BatchRenameCore::LQError {
    enum class Case {
        pathMissing,           // ENOENT / ENOTDIR: "rename-path-missing"
        resourceBusy,          // EBUSY: "rename-resource-busy"
        ioFailure,             // any other errno: "rename-io-failure"
        invalidLocation,       // a path that is not absolute or has no plain last name: "staging-location-invalid"
        authorizationMismatch, // a cleanup authorization for another artifact: "staging-authorization-mismatch"
    };
    Case kind = Case::ioFailure;
    int errnoValue = 0;

    FileRenameStagingError(Case k, int e = 0) : kind(k), errnoValue(e) {}
    static FileRenameStagingError fromErrno(int errnoValue);
    const char* what() const noexcept override;
    const char* code() const noexcept;
    friend bool operator==(const FileRenameStagingError&, const FileRenameStagingError&) = default;
};

// Journal-owned staging files on Linux. Everything happens relative to parent-folder descriptors
// opened with O_DIRECTORY|O_NOFOLLOW; no symbolic link is ever followed, renamed through or
// removed in place of a file; nothing is ever replaced (renameat2 with RENAME_NOREPLACE, files
// created with O_EXCL).
//
// The ownership mark is the extended attribute `ownershipAttribute` holding the descriptor's
// `ownershipIdentity`. For a move it is set on the source just before the source is renamed
// into the staging name (and taken off again if that rename is refused), so a staging file never
// exists unmarked; a copy is created empty with O_EXCL, marked, then filled and synced. A file
// system without user extended attributes answers `capabilityLimited` before anything moves.
//
// Reclaim and source removal unlink only a regular file that was just proven to be the one
// meant (the mark and digest the journal authorised, or the expected source identity), through
// unlinkat on its folder's descriptor after checking that the name still refers to that inode.
// Anything else at the location is left untouched and reported (`targetOccupied`).
//
// Once a rename or copy has landed, a failed folder sync does not turn it into a failure; the
// source of a cross-volume move is removed only after the target's folder has been synced.
//
// Errnos map to outcomes by name: EEXIST/ENOTEMPTY target occupied, EPERM/EACCES permission
// denied, EROFS read-only, ENOSPC/EDQUOT disk full, EXDEV/EINVAL/EOPNOTSUPP/ENOSYS capability
// limited; any other errno is thrown as FileRenameStagingError. Paths that are not UTF-8 are
// refused with FileNameEncodingError before anything is touched.
class LinuxFileRenameStagingEffect final : public FileRenameStagingEffecting {
public:
    static constexpr const char* ownershipAttribute = "user.lqbatchrename.staging-owner";

    explicit LinuxFileRenameStagingEffect(std::shared_ptr<const FileIdentityReading> identityReader,
                                          FileSystemCalling& calls);

    FileRenameEffectOutcome createStaging(const FileRenameStagingRequest& request) override;
    std::optional<FileRenameArtifactSnapshot> inspectStaging(const FileRenameStagingRequest& request) override;
    FileRenameEffectOutcome commitStagingNoOverwrite(const FileRenameStagingCommitRequest& request) override;
    std::optional<FileRenameArtifactSnapshot> inspectFinal(const FileRenameStagingCommitRequest& request) override;
    FileRenameEffectOutcome reclaimStaging(const FileRenameStagingRequest& request,
                                           const BatchRenameCore::JournalCleanupAuthorizationV1& authorization) override;
    FileRenameEffectOutcome removeSource(const FileRenameSourceRemovalRequest& request) override;

    // The outcome an errno maps to; nothing when it has none (the caller throws).
    static std::optional<FileRenameEffectOutcome> outcomeForErrno(int errnoValue);

private:
    struct Location;
    Location openLocation(const std::string& path) const;
    std::optional<FileRenameArtifactSnapshot> inspect(const std::string& path) const;
    FileRenameEffectOutcome moveIntoStaging(const FileRenameStagingRequest& request, Location& source,
                                            Location& staging, const struct stat& sourceStat);
    FileRenameEffectOutcome copyIntoStaging(const FileRenameStagingRequest& request, Location& source,
                                            Location& staging, const struct stat& sourceStat);
    void copyUserAttributes(int sourceFD, int targetFD) const;
    void removeMarkFromCommittedFile(const std::string& ownershipIdentity);
    bool syncPendingFolders();

    std::shared_ptr<const FileIdentityReading> m_identityReader;
    FileSystemCalling& m_calls;

    std::mutex m_mutex;
    // Committed staging files whose mark is still on the final file: mark -> target path.
    std::map<std::string, std::string> m_committedMarks;
    // Folders that received a committed file but could not be synced yet.
    std::set<std::string> m_unsyncedFolders;
};

} // namespace LQBatchRename::Infrastructure

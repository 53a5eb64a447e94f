#pragma once

#include "Features/Creation/CreationContentBytesV1.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictOrdinalResume.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UUID.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LQBatchRename {

// Where a created file lives on its volume.
struct CreatedEntryIdentityV1 {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const CreatedEntryIdentityV1&, const CreatedEntryIdentityV1&) = default;
};

namespace Infrastructure {
class FileIdentityReading;
} // namespace Infrastructure

// The only part of batch creation that touches the disk: creates one folder or one file inside
// a folder the user granted, never in place of anything, and answers the artifact.
//
// The granted folder is re-opened through the effect's own access coordinator for every item
// and then held as an O_PATH|O_DIRECTORY descriptor, opened one component at a time without
// following a symbolic link (HeldFolder.h), whose identity must still be the one the preview
// registered. Everything after that happens relative to that descriptor (or to the
// descriptor of the one folder directly inside it that a destination may name, opened without
// following a symbolic link): folders with mkdirat, files through a hidden temporary file
// ".lqbatchrename-create-<lower-case uuid>" opened O_CREAT|O_EXCL|O_NOFOLLOW (mode 0644 under
// the umask), written, fsync'd and published with renameat2(RENAME_NOREPLACE); then the folder
// is fsync'd and the new item's identity read back with fstatat. A symbolic link swapped in for
// the folder, its subfolder or a target name mid-batch is never followed, so nothing is ever
// created outside the granted folder.
//
// Completed items are remembered by idempotency key, so asking again for the same item returns
// the first artifact (disposition `replayed`) without touching the disk. Registrations and
// completions live in memory for the life of the instance.
//
// Under automatic rename, a planned name found taken (the plan went stale) sends the item looking
// for the next free numbered variant of its requested name. Each request remembers, per folder
// and name, the ordinal where its last search stopped, and the next item resumes there: the
// variants below it were found taken, and the effect itself never frees one (the clean-up of a
// failed item removes only the name the search stopped at). So a request of N items meeting one
// taken series costs O(N) probes, not O(N²), with the answers of a search from "(1)". The
// ordinals of the most recent `cachedRequestLimit` requests are kept; an item of a dropped
// request (or one without a request ID) searches from "(1)".
//
// One instance per runtime, shared by the creation planner (registrations) and the creation
// execution adapter (perform). Its two tables are guarded by one lock that is never held while
// the disk, the coordinator, the diagnostics or the log are called; two items of different
// requests may run at once, and the exclusive create keeps them from overwriting each other.
class FoundationCreationEffectV1 final : public CreationEffectingV1 {
public:
    // What the effect reaches the disk with. standard(calls): the Linux identity reader and `calls`.
    struct Environment {
        std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader;
        // Not owned; must outlive the effect. Never null.
        Infrastructure::FileSystemCalling* calls = nullptr;

        static Environment standard(Infrastructure::FileSystemCalling& calls);
    };

    static constexpr std::string_view temporaryNamePrefix = ".lqbatchrename-create-";
    // Numbered names tried after the planned one before an item fails with `conflict`.
    static constexpr std::int64_t maximumNumberedAttempts = 100'000;
    static constexpr mode_t fileMode = 0644;
    static constexpr mode_t folderMode = 0777;
    // Requests whose resume points are kept: only requests still running need theirs.
    static constexpr std::size_t cachedRequestLimit = 8;

    // The application's effect: its own coordinator (Linux adapters, stale bookmarks accepted)
    // and the standard environment over `calls`.
    FoundationCreationEffectV1(BatchRenameCore::RenameDiagnosticsV1 diagnostics, Infrastructure::FileSystemCalling& calls);
    FoundationCreationEffectV1(BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                               Infrastructure::FileAccessCoordinator accessCoordinator, Environment environment);

    FoundationCreationEffectV1(const FoundationCreationEffectV1&) = delete;
    FoundationCreationEffectV1& operator=(const FoundationCreationEffectV1&) = delete;

    // Stores the destination folder the planner opened, with its grant, under the lower-cased
    // grant identifier, replacing an earlier registration under that key. Checks nothing.
    void registerTarget(const Infrastructure::AuthorizedFileResource& target, const Infrastructure::FileAccessGrant& grant);

    // Creates (or replays) one item. Throws CreationEffectErrorV1 only.
    CreatedArtifactV1 perform(const CreationEffectRequestV1& request) override;

    // The absolute path, standardized, with every symbolic link resolved (a missing tail kept as
    // written), read through `calls`. Two locations are the same place when their canonical paths
    // are equal.
    static std::string canonicalURL(std::string_view path, Infrastructure::FileSystemCalling& calls);

    // ".lqbatchrename-create-" and a new random UUID in lower case (58 characters).
    static std::string temporaryName();

    // Writes `content` as the new file `name` of the open folder `folderFD`: a temporary file
    // (O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW, 0644) written whole, fsync'd, then renamed to `name`
    // with RENAME_NOREPLACE. After any failure that follows the open, the temporary file is
    // closed and removed before the error is thrown. Throws CreationEffectErrorV1: open EEXIST,
    // publish EEXIST -> conflict; open or publish EPERM/EACCES/EROFS -> permissionDenied;
    // ENOSPC/EDQUOT at any step -> diskFull; anything else -> rejected.
    // Returns the device and inode of the file it published.
    static CreatedEntryIdentityV1 writeExclusively(const CreationContentBytesV1& content, int folderFD,
                                                   const std::string& name,
                                                   const std::optional<BatchRenameCore::UUID>& requestID,
                                                   std::string_view itemID, Infrastructure::FileSystemCalling& calls);

    // EEXIST -> conflict; EACCES/EPERM/EROFS -> permissionDenied; ENOSPC/EDQUOT -> diskFull;
    // anything else -> rejected. Never targetGrantStale or idempotencyConflict.
    static CreationEffectErrorV1 creationError(int errnoValue);
    // The same for an error: a std::system_error of the generic or system category by its errno,
    // a CreationEffectErrorV1 as it is, anything else rejected.
    static CreationEffectErrorV1 creationError(const std::exception& error);

    // How many items this instance has completed (for tests and diagnostics).
    std::size_t completedCount() const;

private:
    // One registered destination: the folder as the planner saw it, and the grant that re-opens it.
    struct RegisteredTarget {
        Infrastructure::AuthorizedFileResource resource;
        Infrastructure::FileAccessGrant grant;
    };
    // What a replay is compared with.
    struct CompletedCreation {
        std::string operationFingerprint;
        std::optional<std::string> contentDigest;
        CreatedArtifactV1 artifact;
    };
    struct ItemContext;

    // The stages of perform, in order.
    std::optional<CreatedArtifactV1> replayCompleted(const ItemContext& context) const;
    void findRegisteredTarget(ItemContext& context) const;
    void resolveWorkingFolder(ItemContext& context) const;
    CreatedArtifactV1 performWithinGrant(const ItemContext& context);
    CreatedArtifactV1 performInLiveFolder(const ItemContext& context, const Infrastructure::AuthorizedFileResource& live);
    [[noreturn]] void failAccess(const ItemContext& context) const;
    CreatedArtifactV1 performAuthorized(const ItemContext& context, int folderFD, const std::string& workingPath);
    // The name it created; for a file also the device and inode it published there.
    std::string allocateAndCreate(const ItemContext& context, int folderFD, const std::string& workingPath,
                                  std::int64_t& collisions, std::optional<CreatedEntryIdentityV1>& createdFile);
    bool isNameTaken(const ItemContext& context, int folderFD, const std::string& candidate,
                     const std::string& workingPath) const;
    bool makeFolder(const ItemContext& context, int folderFD, const std::string& candidate,
                    const std::string& workingPath) const;
    bool writeFile(const ItemContext& context, int folderFD, const std::string& candidate,
                   std::optional<CreatedEntryIdentityV1>& createdFile) const;
    void syncCreated(const ItemContext& context, int folderFD, const std::string& created,
                     const std::optional<CreatedEntryIdentityV1>& createdFile, const std::string& dest) const;
    std::string readCreatedIdentity(const ItemContext& context, int folderFD, const std::string& created,
                                    const std::optional<CreatedEntryIdentityV1>& createdFile,
                                    const std::string& dest) const;
    // Where the request's numbered search for `memo` resumes (1 when unknown), and recording it.
    std::int64_t firstOrdinal(const BatchRenameCore::UUID& requestID, const std::string& memo) const;
    void resumeAt(const BatchRenameCore::UUID& requestID, std::string memo, std::int64_t ordinal);
    // Opens the folder the item is created in, below the live root descriptor.
    Infrastructure::ScopedDescriptor openWorkingFolder(const ItemContext& context, int rootFD,
                                                       const std::string& childName, const std::string& workingPath) const;
    void emitItemFailure(const ItemContext& context, CreationFailureCodeV1 code) const;
    void emit(const ItemContext& context, BatchRenameCore::RenameDiagnosticStageV1 stage,
              BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, std::optional<std::string> errorCode) const;
    [[noreturn]] void failStale(const ItemContext& context) const;

    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    Environment m_environment;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const RegisteredTarget>> m_targets;
    std::unordered_map<std::string, CompletedCreation> m_completed;
    // Resume points of the numbered search, per recent request (oldest first in m_ordinalOrder).
    std::unordered_map<BatchRenameCore::UUID, BatchRenameCore::ConflictOrdinalResume> m_ordinals;
    std::deque<BatchRenameCore::UUID> m_ordinalOrder;
};

// Removes an item the effect has just created when it cannot be confirmed, unless it is a folder
// into which something was put in the meantime. Never throws; reports through the creation log.
namespace CreationFailedOutputCleanupV1 {
// `name` is one component inside the open folder `folderFD`; a symbolic link is never followed.
// With `expected`, a file is removed only while the name still holds that device and inode, so
// an entry put there by someone else in the meantime is never removed.
void removeIfUnpopulated(int folderFD, const std::string& name, CreationOutputKindV1 kind,
                         const std::optional<BatchRenameCore::UUID>& requestID, std::string_view itemID,
                         Infrastructure::FileSystemCalling& calls,
                         const std::optional<CreatedEntryIdentityV1>& expected = std::nullopt);
} // namespace CreationFailedOutputCleanupV1

} // namespace LQBatchRename

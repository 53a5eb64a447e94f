/*
 * Creates one requested file or folder inside a folder the user has granted, without replacing an
 * existing entry. A target must be registered before an item can use it; each item then passes
 * through the replay check, target lookup, destination check, grant access, creation, folder sync
 * and identity read-back, in that order. One context object carries an item's data through these
 * steps, and the work on disk goes through held folder descriptors rather than paths. Registered
 * targets, completed items and numbering positions are shared between calls under one mutex, which
 * is held for short map operations and not during file work. Failures leave as typed effect
 * errors, and an entry that cannot be confirmed is cleaned up first.
 */
#include "App/Operation/Creation/FoundationCreationEffectV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/HeldFolder.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cassert>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using EffectError = CreationEffectErrorV1;
using Level = CreationLogLevelV1;
namespace CreationLog = CreationOperationLog;
namespace Paths = ProcessingPaths;

namespace {

using Clock = std::chrono::steady_clock;

// Changes the 26 ASCII capitals and leaves other bytes as they are, so the result does not depend
// on the locale and UTF-8 text survives. Grant IDs are stored and looked up through this function,
// so "AB-1F" and "ab-1f" reach the same target.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A request without an ID is written as "none", so the log field is present in both cases.
std::string requestText(const std::optional<UUID>& requestID) { return requestID ? requestID->uuidString() : "none"; }

std::string foundationCreationEffectLabel(std::string_view text) { return CreationLog::opaqueLabel(text); }

std::string foundationCreationEffectKindText(CreationOutputKindV1 kind) { return std::string(BatchRenameCore::rawValue(kind)); }

std::string policyText(CreationWritePolicyV1 policy) { return std::string(BatchRenameCore::rawValue(policy)); }

std::string objectText(FileObjectKind kind) { return std::string(BatchRenameCore::rawValue(kind)); }

// A package is a directory on disk that is classed differently, so it is accepted as a destination
// like a plain directory.
bool foundationCreationEffectIsFolderKind(FileObjectKind kind) { return kind == FileObjectKind::directory || kind == FileObjectKind::package; }

// An exhausted quota (EDQUOT) counts as a full disk, because in both cases the write fails for
// lack of space and not for lack of rights.
bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// A read-only file system (EROFS) is grouped with missing rights, so the item fails as
// permissionDenied rather than as a general rejection.
bool isPermission(int error) { return error == EPERM || error == EACCES || error == EROFS; }

// One path component that stays inside the folder it is created in.
bool isSingleComponent(std::string_view name) {
    // The NUL test matters because names are handed to the system through c_str(): a name of "a",
    // NUL, "b" would reach the kernel as "a", a different name from the one that was checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Takes a callable instead of a finished string and hands it to the logger. The callers' lambdas
// capture locals by reference, so they must be run before this call returns.
template <class MakeMessage>
void foundationCreationEffectLog(Level level, MakeMessage&& makeMessage) {
    CreationLog::logger().logWith(level, std::forward<MakeMessage>(makeMessage));
}

// The key of a request's numbered search under automatic rename: the numbered variants depend on
// the folder, the requested name and the kind. Empty when the search is not remembered.
std::string numberingMemo(const CreationEffectRequestV1& request, const std::string& workingPath) {
    std::string memo;
    // Without automatic rename no numbered names are tried, and without a request ID there is no
    // request to file the position under. In both cases the key stays empty and the search starts
    // at 1.
    if (request.writePolicy == CreationWritePolicyV1::automaticRename && request.requestID) {
        // NUL ends each field because it cannot occur in a Linux path. Plain joining would let "a"
        // followed by "bc" and "ab" followed by "c" form the same key.
        memo.append(lowercasedASCII(request.targetGrantID)).push_back('\0');
        memo.append(workingPath).push_back('\0');
        memo.append(request.requestedName).push_back('\0');
        memo.append(foundationCreationEffectKindText(request.kind));
    }
    return memo;
}

// fsync of an open folder (the descriptor may be O_PATH: the folder is opened again for reading).
// 0 or the errno.
int syncFolder(FileSystemCalling& calls, int folderFD) {
    // fsync on an O_PATH descriptor fails with EBADF, hence the second, readable descriptor.
    // Opening "." relative to the held folder reaches that same folder even if its path has been
    // renamed or replaced.
    const int fd = calls.openAt(folderFD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    ScopedDescriptor folder(calls, fd);
    // The errno value is copied into the return value before the scoped descriptor closes, so the
    // close cannot overwrite it.
    if (calls.fsync(fd) != 0) return errno;
    return 0;
}

// Writes the whole of `content` to `fd`, straight from the shared buffer; large contents in pieces,
// so no call is asked for more than the system writes at once. Nothing, or the errno of the write
// that failed (0 for a write that wrote nothing).
std::optional<int> writeContent(FileSystemCalling& calls, int fd, const CreationContentBytesV1& content) {
    // The piece size is 16,777,216 bytes. A content of 40,000,000 bytes is asked for as
    // 16,777,216, again 16,777,216, and then 6,445,568, provided each write takes all it is given.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    const std::uint8_t* next = content.data();
    std::size_t remaining = content.size();
    // Empty content skips the loop and counts as success, which leaves an empty file.
    while (remaining > 0) {
        // A write that returns 0 does not set errno. Clearing it first keeps an older error from
        // being reported as the cause.
        errno = 0;
        const ssize_t written = calls.write(fd, next, remaining < kPiece ? remaining : kPiece);
        if (written < 1) {
            const int error = errno;
            // An interrupted call that returned -1 has written nothing, so the same piece is tried
            // again from the same position.
            if (written < 0 && error == EINTR) continue;
            return error;
        }
        // A write may take less than it was asked for. If 1,000 bytes of a piece were written, the
        // next call starts 1,000 bytes further on, so no byte is skipped or written twice.
        next += written;
        remaining -= static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// Why the clean-up leaves `name` (the line it logs), or nothing when it is the effect's own
// output and unpopulated: a folder for a folder item, a regular file otherwise (with `expected`,
// still that device and inode), and a folder only while empty.
const char* reasonToKeep(FileSystemCalling& calls, int folderFD, const std::string& name, const struct stat& st,
                         bool wantFolder, const std::optional<CreatedEntryIdentityV1>& expected) {
    // The status passed in must come from a lookup that does not follow links. A link then matches
    // neither test and is left alone, instead of being judged by what it points to.
    if (wantFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return "creation identity cleanup skipped foreign item";
    // A regular file under the right name may still be someone else's, so device and inode are
    // compared when they are known. Folders skip this comparison and are judged by type and
    // emptiness.
    if (expected && !wantFolder && (st.st_dev != expected->device || st.st_ino != expected->inode)) {
        return "creation identity cleanup skipped foreign item";
    }
    if (wantFolder) {
        const int fd = calls.openAt(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0) {
            ScopedDescriptor folder(calls, fd);
            std::vector<std::string> entries;
            // When the folder cannot be opened or listed, no reason to keep it is given. The
            // removal with AT_REMOVEDIR still refuses a folder that has entries, so its contents
            // are not lost.
            if (calls.listDirectory(fd, entries) == 0 && !entries.empty()) {
                return "creation identity cleanup skipped nonempty directory";
            }
        }
    }
    return nullptr;
}

} // namespace

// State of one item during a single perform call. It refers to the caller's request without
// copying it, so it must not outlive that call. It is filled in steps: perform sets the first
// fields, findRegisteredTarget sets the target and its path, and resolveWorkingFolder sets the
// last two. Later steps read it as const.
struct FoundationCreationEffectV1::ItemContext {
    const CreationEffectRequestV1& request;
    // Start of the whole item, not of the current step; each event reports the time passed since
    // then.
    Clock::time_point startedAt;
    RenameDiagnosticOperationV1 operation;
    std::string requestLabel;
    std::string itemLabel;
    // Empty when the request carries no content. Replay compares it as an optional, so two
    // requests without content match, while one with and one without do not.
    std::optional<std::string> contentDigest;
    // Null until findRegisteredTarget succeeds. Shared ownership keeps this target alive for the
    // item even if the same grant is registered again in the meantime.
    std::shared_ptr<const RegisteredTarget> target;
    std::string registeredPath; // the registered folder, standardized, for the log
    bool inRoot = true;         // created in the granted folder itself, else in `childName` inside it
    std::string childName;
};

// Stores the address of the given calls object without owning it, so that object must outlive
// every effect built from this environment.
FoundationCreationEffectV1::Environment FoundationCreationEffectV1::Environment::standard(FileSystemCalling& calls) {
    return {std::make_shared<LinuxFileIdentityReader>(), &calls};
}

// The diagnostics are copied into both arguments on purpose: the order in which arguments are
// evaluated is not fixed, so moving them into one could leave the other with an emptied object.
FoundationCreationEffectV1::FoundationCreationEffectV1(BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                                       FileSystemCalling& calls)
    : FoundationCreationEffectV1(diagnostics, FileAccessCoordinator::linuxAdapters(diagnostics), Environment::standard(calls)) {}

FoundationCreationEffectV1::FoundationCreationEffectV1(BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                                       FileAccessCoordinator accessCoordinator, Environment environment)
    : m_diagnostics(std::move(diagnostics)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_environment(std::move(environment)) {
    // The calls pointer has no fallback and is dereferenced throughout the item's work, so passing
    // null breaks a precondition. A missing identity reader, in contrast, is replaced by the Linux
    // one.
    assert(m_environment.calls);
    if (!m_environment.identityReader) m_environment.identityReader = std::make_shared<LinuxFileIdentityReader>();
}

// The granted folder and the requested destination both pass through here before they are
// compared, so two spellings of one folder have to agree in their resolved form.
std::string FoundationCreationEffectV1::canonicalURL(std::string_view path, FileSystemCalling& calls) {
    return CanonicalFileURLV1::resolvingAllLinks(path, calls);
}

// A fresh random UUID for each file keeps parallel writers in the same folder apart. The shared
// prefix makes such names recognisable.
std::string FoundationCreationEffectV1::temporaryName() {
    return std::string(temporaryNamePrefix) + UUID::random().lowercaseString();
}

// Counts distinct idempotency keys, not calls: a replay adds nothing, and a failed item is not
// recorded.
std::size_t FoundationCreationEffectV1::completedCount() const {
    std::scoped_lock lock(m_mutex);
    return m_completed.size();
}

// Has to run before the first item that uses this grant; otherwise that item fails as
// targetGrantStale. Registering the same grant ID again replaces the earlier target for later
// items, while items already running keep the one they looked up.
void FoundationCreationEffectV1::registerTarget(const AuthorizedFileResource& target, const FileAccessGrant& grant) {
    const std::string key = lowercasedASCII(target.grantID.lowercaseString());
    // Built before the lock is taken, so the copying of target and grant does not hold up other
    // threads. The object is const because several items may read it at once without a lock.
    auto registered = std::make_shared<const RegisteredTarget>(RegisteredTarget{target, grant});
    {
        std::scoped_lock lock(m_mutex);
        m_targets.insert_or_assign(key, std::move(registered));
    }
    foundationCreationEffectLog(Level::notice, [&] {
        return "creation target grant registered grant=" + foundationCreationEffectLabel(key) +
               " grantKind=" + std::string(BatchRenameCore::rawValue(grant.kind())) +
               " object=" + objectText(target.identity.kind) + " dest=" + foundationCreationEffectLabel(Paths::standardized(target.url));
    });
}

// MARK: - Events

void FoundationCreationEffectV1::emit(const ItemContext& context, RenameDiagnosticStageV1 stage,
                                      RenameDiagnosticOutcomeV1 outcome, std::optional<std::string> errorCode) const {
    // Measured with the steady clock, so a change of the system time during the item does not
    // distort the duration. The value is cut to whole milliseconds, for example 1.9 ms becomes 1.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - context.startedAt).count();
    std::optional<BatchRenameCore::RenameDiagnosticErrorCodeV1> code;
    if (errorCode) code = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode);
    m_diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = stage,
         .requestID = context.request.requestID,
         .itemID = BatchRenameCore::RenameDiagnosticItemIDV1::fromStableID(context.request.itemID),
         .operation = context.operation,
         .outcome = outcome,
         .errorCode = std::move(code),
         .elapsedMilliseconds = elapsed < 0 ? 0 : static_cast<std::int64_t>(elapsed)}));
}

// Sends the failure event and returns, so the caller still has to throw the matching error itself.
void FoundationCreationEffectV1::emitItemFailure(const ItemContext& context, CreationFailureCodeV1 code) const {
    emit(context, RenameDiagnosticStageV1::creationItemFailed, RenameDiagnosticOutcomeV1::failed,
         std::string(BatchRenameCore::rawValue(code)));
}

// Does not return: it reports the failure and then throws. Code after a call may therefore rely on
// the condition that was checked, such as a target that is not null.
void FoundationCreationEffectV1::failStale(const ItemContext& context) const {
    emitItemFailure(context, CreationFailureCodeV1::targetGrantStale);
    throw EffectError::targetGrantStale();
}

// MARK: - Performing one item

CreatedArtifactV1 FoundationCreationEffectV1::perform(const CreationEffectRequestV1& request) {
    // The digest is computed once here, because the replay check, the completed record and the
    // returned artifact all need the same value.
    ItemContext context{
        .request = request,
        .startedAt = Clock::now(),
        .operation = request.kind == CreationOutputKindV1::directory ? RenameDiagnosticOperationV1::createFolders
                                                                      : RenameDiagnosticOperationV1::createFiles,
        .requestLabel = requestText(request.requestID),
        .itemLabel = foundationCreationEffectLabel(request.itemID),
        .contentDigest = request.contentBytes ? std::optional<std::string>(request.contentBytes->sha256Hex()) : std::nullopt,
        .target = nullptr,
        .registeredPath = {},
        .inRoot = true,
        .childName = {},
    };
    // Replay comes before the target lookup, so a repeated request for a finished item gets its
    // artifact without touching the disk or needing a grant that is still valid.
    if (std::optional<CreatedArtifactV1> replayed = replayCompleted(context)) return std::move(*replayed);
    findRegisteredTarget(context);
    resolveWorkingFolder(context);

    foundationCreationEffectLog(Level::notice, [&] {
        return "creation target access execute request=" + context.requestLabel + " item=" + context.itemLabel +
               " grantKind=" + std::string(BatchRenameCore::rawValue(context.target->grant.kind())) +
               " dest=" + foundationCreationEffectLabel(context.registeredPath);
    });
    return performWithinGrant(context);
}

// Replay: the artifact of an item completed before under the same idempotency key, when it asks
// for the same operation and content; a different one under that key is refused.
std::optional<CreatedArtifactV1> FoundationCreationEffectV1::replayCompleted(const ItemContext& context) const {
    const CreationEffectRequestV1& request = context.request;
    // The record is copied out under the lock and examined afterwards, so logging and events run
    // without blocking other items.
    std::optional<CompletedCreation> earlier;
    {
        std::scoped_lock lock(m_mutex);
        if (const auto found = m_completed.find(request.idempotencyKey); found != m_completed.end()) earlier = found->second;
    }
    if (!earlier) return std::nullopt;
    // Both parts must match. The same key with a different operation, or with the same operation
    // but other bytes, is a conflict and not a replay; otherwise the caller would be told that
    // content exists which was not written.
    if (earlier->operationFingerprint == request.operationFingerprint && earlier->contentDigest == context.contentDigest) {
        foundationCreationEffectLog(Level::notice, [&] {
            return "creation item replayed request=" + context.requestLabel + " item=" + context.itemLabel +
                   " kind=" + foundationCreationEffectKindText(request.kind) + " name=" + foundationCreationEffectLabel(earlier->artifact.finalName);
        });
        // The disposition is changed on a copy. The stored record keeps its "created" value, and
        // later replays start from it again.
        CreatedArtifactV1 artifact = earlier->artifact;
        artifact.disposition = CreationEffectDispositionV1::replayed;
        return artifact;
    }
    foundationCreationEffectLog(Level::error, [&] {
        return "creation idempotency conflict request=" + context.requestLabel + " item=" + context.itemLabel +
               " name=" + foundationCreationEffectLabel(request.finalName) + " kind=" + foundationCreationEffectKindText(request.kind);
    });
    emitItemFailure(context, CreationFailureCodeV1::idempotencyConflict);
    throw EffectError::idempotencyConflict();
}

// Registered destination: the folder the planner registered under the request's grant.
void FoundationCreationEffectV1::findRegisteredTarget(ItemContext& context) const {
    const CreationEffectRequestV1& request = context.request;
    {
        std::scoped_lock lock(m_mutex);
        // The key is lowercased exactly as in registerTarget; without that, a grant ID in capitals
        // would not be found.
        if (const auto found = m_targets.find(lowercasedASCII(request.targetGrantID)); found != m_targets.end()) {
            context.target = found->second;
        }
    }
    if (!context.target) {
        foundationCreationEffectLog(Level::error, [&] {
            return "creation target grant missing request=" + context.requestLabel + " item=" + context.itemLabel +
                   " name=" + foundationCreationEffectLabel(request.finalName) + " grant=" + foundationCreationEffectLabel(request.targetGrantID);
        });
        failStale(context);
    }
    const RegisteredTarget& target = *context.target;
    context.registeredPath = Paths::standardized(target.resource.url);
    const std::string& registeredPath = context.registeredPath;
    // Checks the kind recorded at registration, before any access is opened. The live folder is
    // checked again in performInLiveFolder, since it may have changed since then.
    if (!foundationCreationEffectIsFolderKind(target.resource.identity.kind)) {
        foundationCreationEffectLog(Level::error, [&] {
            return "creation target grant invalid kind request=" + context.requestLabel + " item=" + context.itemLabel +
                   " name=" + foundationCreationEffectLabel(request.finalName) + " dest=" + foundationCreationEffectLabel(registeredPath) +
                   " object=" + objectText(target.resource.identity.kind);
        });
        failStale(context);
    }
}

// The destination: the granted folder itself or one folder directly inside it.
void FoundationCreationEffectV1::resolveWorkingFolder(ItemContext& context) const {
    const CreationEffectRequestV1& request = context.request;
    const RegisteredTarget& target = *context.target;
    const std::string authorizedRoot = canonicalURL(target.resource.url, *m_environment.calls);
    // A request without a destination path means the granted folder itself.
    const std::string destination = request.destinationPath ? canonicalURL(*request.destinationPath, *m_environment.calls) : authorizedRoot;
    const bool inRoot = destination == authorizedRoot;
    // With the root at /srv/out, a destination of /srv/out is accepted as the root and /srv/out/a
    // as its child "a". /srv/out/a/b is refused because its parent is /srv/out/a, and /srv/other
    // is refused because its parent is /srv.
    if (!inRoot && (destination.empty() || destination.front() != '/' || Paths::parent(destination) != authorizedRoot)) {
        foundationCreationEffectLog(Level::error, [&] {
            return "creation destination escaped authorized parent request=" + context.requestLabel +
                   " item=" + context.itemLabel + " dest=" + foundationCreationEffectLabel(destination) + " grantSource=" + foundationCreationEffectLabel(authorizedRoot);
        });
        failStale(context);
    }
    context.inRoot = inRoot;
    // Only the last component is kept. The child is later opened relative to the held root
    // descriptor, so the full destination path is not walked again.
    context.childName = inRoot ? std::string() : Paths::lastComponent(destination);
}

// The item created inside the access the grant opens; a stale grant and every failure of the
// access are reported and thrown as the item's failure.
CreatedArtifactV1 FoundationCreationEffectV1::performWithinGrant(const ItemContext& context) {
    const CreationEffectRequestV1& request = context.request;
    const RegisteredTarget& target = *context.target;
    try {
        // The work runs inside the callback because the folder is reachable through the grant for
        // that time. The descriptors are opened and closed within it and do not escape with the
        // artifact.
        return m_accessCoordinator.withAccess(
            target.grant, {request.requestID, request.itemID, context.operation},
            [&](const AuthorizedFileResource& live) { return performInLiveFolder(context, live); });
    } catch (const EffectError& error) {
        // Other effect errors, such as conflict or diskFull, describe the item itself and pass
        // through unchanged. Neither handler here returns normally, since failStale and failAccess
        // both end in a throw.
        if (error.kind != EffectError::Case::targetGrantStale) throw;
        foundationCreationEffectLog(Level::error, [&] {
            return std::string("creation target grant stale") + " request=" + context.requestLabel +
                   " item=" + context.itemLabel + " name=" + foundationCreationEffectLabel(request.finalName) +
                   " dest=" + foundationCreationEffectLabel(context.registeredPath) + " object=" + objectText(target.resource.identity.kind);
        });
        failStale(context);
    } catch (...) {
        failAccess(context);
    }
}

// Inside the access: the live folder is held by its descriptor, whose identity must still be the
// registered one; the item is created in it or in its working folder.
CreatedArtifactV1 FoundationCreationEffectV1::performInLiveFolder(const ItemContext& context,
                                                                  const AuthorizedFileResource& live) {
    const RegisteredTarget& target = *context.target;
    FileSystemCalling& calls = *m_environment.calls;
    using Infrastructure::FileIdentityComparison;
    using Infrastructure::IdentityComparisonPolicy;
    // First comparison, using the identity the access has just delivered. It rejects a folder that
    // was deleted and made anew at the same path before anything is opened.
    if (!foundationCreationEffectIsFolderKind(live.identity.kind) ||
        target.resource.identity.compare(live.identity, IdentityComparisonPolicy::sameResource) !=
            FileIdentityComparison::same) {
        throw EffectError::targetGrantStale();
    }
    // From here on the folder is held by its descriptor, whose identity must still be the
    // registered one: a path swapped for a link after the check changes nothing.
    const std::string liveRoot = canonicalURL(live.url, *m_environment.calls);
    ScopedDescriptor root = HeldFolder::open(calls, liveRoot);
    if (!root.valid()) throw EffectError::targetGrantStale();
    bool registered = false;
    try {
        // The identity is read through the open descriptor with ".", so it describes the folder
        // that will be written to and not whatever the path names by now. A read that throws
        // leaves the flag false.
        registered = HeldFolder::holds(*m_environment.identityReader, root.get(), ".", target.resource.identity);
    } catch (const std::exception&) {
        // A folder whose identity cannot be read is not known to be the registered one.
    }
    if (!registered) throw EffectError::targetGrantStale();
    if (context.inRoot) return performAuthorized(context, root.get(), liveRoot);
    const std::string workingPath = Paths::appending(liveRoot, context.childName);
    // The scoped descriptor must live until performAuthorized returns, because that method borrows
    // the raw number without owning it.
    ScopedDescriptor working = openWorkingFolder(context, root.get(), context.childName, workingPath);
    return performAuthorized(context, working.get(), workingPath);
}

// Access failures of the coordinator, and anything else that ended the work inside the grant (a
// numbered name that does not fit, an unreadable folder): a denied security scope fails the item
// as permissionDenied, everything else as targetGrantStale. Called inside the catch handler.
void FoundationCreationEffectV1::failAccess(const ItemContext& context) const {
    const CreationEffectRequestV1& request = context.request;
    const RegisteredTarget& target = *context.target;
    EffectError mapped = EffectError::targetGrantStale();
    try {
        // Throws the current exception again inside a nested try, so its type can be examined
        // without passing it as a parameter. Calling this method with no exception in flight would
        // terminate the program.
        throw;
    } catch (const FileAccessError& accessError) {
        if (accessError.kind == FileAccessError::Case::securityScopeDenied) mapped = EffectError::permissionDenied();
    } catch (...) {
    }
    // After the nested handlers end, the outer exception is the current one again, so the label
    // describes the original cause and not the mapped error.
    const std::string errorLabel = CreationLog::nsErrorLabel(std::current_exception());
    foundationCreationEffectLog(Level::error, [&] {
        return "creation target access failed request=" + context.requestLabel + " item=" + context.itemLabel +
               " name=" + foundationCreationEffectLabel(request.finalName) + " dest=" + foundationCreationEffectLabel(context.registeredPath) +
               " object=" + objectText(target.resource.identity.kind) + " mapped=" + mapped.what() +
               " error=" + errorLabel;
    });
    emitItemFailure(context, mapped.failureCode());
    throw mapped;
}

// Returns an owned descriptor for the folder directly under the root, making the folder first when
// it is missing. Each lookup is relative to rootFD; workingPath serves the log alone.
ScopedDescriptor FoundationCreationEffectV1::openWorkingFolder(const ItemContext& context, int rootFD,
                                                               const std::string& childName,
                                                               const std::string& workingPath) const {
    FileSystemCalling& calls = *m_environment.calls;
    const auto line = [&](Level level, const char* what, const std::string& extra = {}) {
        foundationCreationEffectLog(level, [&] {
            return std::string(what) + " request=" + context.requestLabel + " item=" + context.itemLabel +
                   " dest=" + foundationCreationEffectLabel(workingPath) + extra;
        });
    };
    // At most twice: a folder another creator made between the check and mkdirat is looked at again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        if (calls.statAt(rootFD, childName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                line(Level::error, "creation deferred destination is symbolic link");
                failStale(context);
            }
            if (!S_ISDIR(st.st_mode)) {
                line(Level::error, "creation deferred destination became non-directory");
                failStale(context);
            }
            break;
        }
        // errno is saved at once, because logging and later system calls may change it. Only
        // ENOENT leads to creation; another lookup error, such as EACCES, goes straight to the
        // failure branch.
        int error = errno;
        if (error == ENOENT) {
            if (calls.makeDirectoryAt(rootFD, childName.c_str(), folderMode) == 0) {
                // The new folder's entry lives in its parent, so the parent is synced. Without
                // this a crash could lose the folder along with the files created in it.
                error = syncFolder(calls, rootFD);
                if (error == 0) {
                    line(Level::notice, "creation deferred destination created");
                    break;
                }
            } else {
                error = errno;
                // If another creator wins on the first round, the second round examines what it
                // made: a directory is accepted, a link or a file is refused. A second EEXIST is
                // reported as a conflict instead of looping on.
                if (error == EEXIST && attempt == 0) continue;
            }
        }
        line(Level::error, "creation deferred destination create failed", " error=POSIX " + CreationLog::posixLabel(error));
        throw creationError(error);
    }
    // O_PATH suffices for calls relative to this folder and does not require read permission on
    // it. O_NOFOLLOW with O_DIRECTORY repeats the checks above at the moment of opening.
    const int fd = calls.openAt(rootFD, childName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        // Replaced by a link or by something that is not a folder since the check.
        line(Level::error, "creation deferred destination became non-directory");
        failStale(context);
    }
    return ScopedDescriptor(calls, fd);
}

// Runs the steps that must keep their order: create, sync the folder, read the identity, record,
// report. A failure in the first three leaves no completed record, so a later request under the
// same key tries again instead of replaying. The folder descriptor is borrowed and stays open for
// the caller.
CreatedArtifactV1 FoundationCreationEffectV1::performAuthorized(const ItemContext& context, int folderFD,
                                                                const std::string& workingPath) {
    const CreationEffectRequestV1& request = context.request;
    const std::string dest = foundationCreationEffectLabel(workingPath);
    foundationCreationEffectLog(Level::notice, [&] {
        return "creation effect begin request=" + context.requestLabel + " item=" + context.itemLabel +
               " kind=" + foundationCreationEffectKindText(request.kind) + " dest=" + dest + " requested=" + foundationCreationEffectLabel(request.requestedName) +
               " planned=" + foundationCreationEffectLabel(request.finalName) + " policy=" + policyText(request.writePolicy);
    });

    std::int64_t collisions = 0;
    // Set for files by the writer. For folders it stays empty, and the clean-up then goes by type
    // and emptiness.
    std::optional<CreatedEntryIdentityV1> createdFile;
    const std::string created = allocateAndCreate(context, folderFD, workingPath, collisions, createdFile);
    syncCreated(context, folderFD, created, createdFile, dest);
    const std::string stableIdentity = readCreatedIdentity(context, folderFD, created, createdFile, dest);

    // The artifact carries the name really used, which can differ from the planned one after
    // automatic rename.
    CreatedArtifactV1 artifact{stableIdentity, created, request.kind, context.contentDigest,
                               CreationEffectDispositionV1::created};
    {
        // Recorded after the sync and the identity check, so a replay cannot hand out an artifact
        // that was later cleaned up by them.
        std::scoped_lock lock(m_mutex);
        m_completed.insert_or_assign(request.idempotencyKey,
                                     CompletedCreation{request.operationFingerprint, context.contentDigest, artifact});
    }
    foundationCreationEffectLog(Level::notice, [&] {
        return std::string("creation ") + (request.kind == CreationOutputKindV1::directory ? "directory" : "file") +
               " succeeded request=" + context.requestLabel + " item=" + context.itemLabel +
               " kind=" + foundationCreationEffectKindText(request.kind) + " dest=" + dest + " name=" + foundationCreationEffectLabel(created) +
               " collisionsSkipped=" + std::to_string(collisions);
    });
    emit(context, RenameDiagnosticStageV1::creationCommitted, RenameDiagnosticOutcomeV1::succeeded, std::nullopt);
    return artifact;
}

// The new entry is durable before the item is reported: the folder is fsync'd, and when that
// fails the entry is cleaned up and the item fails by the sync's errno.
void FoundationCreationEffectV1::syncCreated(const ItemContext& context, int folderFD, const std::string& created,
                                             const std::optional<CreatedEntryIdentityV1>& createdFile,
                                             const std::string& dest) const {
    const CreationEffectRequestV1& request = context.request;
    FileSystemCalling& calls = *m_environment.calls;
    // The error is held in a local, so the system calls made by the clean-up cannot change what is
    // thrown. ENOSPC, for example, still ends as diskFull, and EIO as rejected.
    if (const int error = syncFolder(calls, folderFD); error != 0) {
        foundationCreationEffectLog(Level::error, [&] {
            return "creation folder sync failed request=" + context.requestLabel + " item=" + context.itemLabel +
                   " name=" + foundationCreationEffectLabel(created) + " dest=" + dest + " posix=" + CreationLog::posixLabel(error);
        });
        CreationFailedOutputCleanupV1::removeIfUnpopulated(folderFD, created, request.kind, request.requestID,
                                                           request.itemID, calls, createdFile);
        throw creationError(error);
    }
}

// The stable identity of the new entry, read back; an entry without one is cleaned up and the
// item is rejected.
std::string FoundationCreationEffectV1::readCreatedIdentity(const ItemContext& context, int folderFD,
                                                            const std::string& created,
                                                            const std::optional<CreatedEntryIdentityV1>& createdFile,
                                                            const std::string& dest) const {
    const CreationEffectRequestV1& request = context.request;
    FileSystemCalling& calls = *m_environment.calls;
    // Ends in a throw. The std::string return type merely lets both failure paths be written as a
    // return statement.
    const auto removeAndReject = [&]() -> std::string {
        CreationFailedOutputCleanupV1::removeIfUnpopulated(folderFD, created, request.kind, request.requestID,
                                                           request.itemID, calls, createdFile);
        throw EffectError::rejected();
    };

    StableFileIdentity identity;
    try {
        // Read by name relative to the held folder, so the lookup cannot wander to another folder.
        identity = m_environment.identityReader->identityAt(folderFD, created);
    } catch (const std::exception& error) {
        emit(context, RenameDiagnosticStageV1::creationIdentityVerificationFailed, RenameDiagnosticOutcomeV1::failed,
             CreationLog::stableErrorCode(error));
        const std::string errorLabel = CreationLog::nsErrorLabel(error);
        foundationCreationEffectLog(Level::error, [&] {
            return "creation identity read failed request=" + context.requestLabel + " item=" + context.itemLabel +
                   " kind=" + foundationCreationEffectKindText(request.kind) + " name=" + foundationCreationEffectLabel(created) + " dest=" + dest + " error=" + errorLabel;
        });
        return removeAndReject();
    }
    // The document identity is preferred and the resource identity is the fallback. The reference
    // points into the local identity object, which lives until the token has been turned into
    // text.
    const std::optional<StableIdentityToken>& token = identity.document ? identity.document : identity.resource;
    if (!token) {
        emit(context, RenameDiagnosticStageV1::creationIdentityVerificationFailed, RenameDiagnosticOutcomeV1::failed,
             "effect-failed");
        foundationCreationEffectLog(Level::error, [&] {
            return "creation identity unverifiable after write request=" + context.requestLabel +
                   " item=" + context.itemLabel + " kind=" + foundationCreationEffectKindText(request.kind) + " name=" + foundationCreationEffectLabel(created) +
                   " dest=" + dest;
        });
        return removeAndReject();
    }
    return token->rawValue();
}

// Returns 1 for a request with no remembered position, either because it has none yet or because
// it was dropped from the cache. A low value is harmless, since each candidate name is still
// checked before use.
std::int64_t FoundationCreationEffectV1::firstOrdinal(const UUID& requestID, const std::string& memo) const {
    std::scoped_lock lock(m_mutex);
    const auto found = m_ordinals.find(requestID);
    return found == m_ordinals.end() ? 1 : found->second.first(memo);
}

// Stores where a request's numbering got to. The map holds the positions and the queue holds the
// order in which requests arrived; both must change together, or the limit would be applied to the
// wrong requests.
void FoundationCreationEffectV1::resumeAt(const UUID& requestID, std::string memo, std::int64_t ordinal) {
    std::scoped_lock lock(m_mutex);
    auto found = m_ordinals.find(requestID);
    if (found == m_ordinals.end()) {
        // At the limit the request that entered first is dropped, even if it was updated recently.
        // It then searches from 1 again, which costs extra lookups but gives the same names. The
        // limit must be at least 1, because front() needs a queue that is not empty.
        if (m_ordinalOrder.size() >= cachedRequestLimit) {
            m_ordinals.erase(m_ordinalOrder.front());
            m_ordinalOrder.pop_front();
        }
        m_ordinalOrder.push_back(requestID);
        found = m_ordinals.try_emplace(requestID).first;
    }
    found->second.resumeAt(std::move(memo), ordinal);
}

// Tries the planned name first and then numbered names until one is created, and returns the name
// used. Collisions counts names found taken, both by the lookup and by losing a race during
// creation. Under a policy other than automatic rename, a taken name throws on the first round, so
// the numbering is not reached.
std::string FoundationCreationEffectV1::allocateAndCreate(const ItemContext& context, int folderFD,
                                                          const std::string& workingPath, std::int64_t& collisions,
                                                          std::optional<CreatedEntryIdentityV1>& createdFile) {
    const CreationEffectRequestV1& request = context.request;
    const bool isFolder = request.kind == CreationOutputKindV1::directory;

    std::string memo = numberingMemo(request, workingPath);
    // A non-empty memo implies that the request has an ID, which is why the optional can be
    // dereferenced here without a test.
    const std::int64_t resumeFrom = memo.empty() ? 1 : firstOrdinal(*request.requestID, memo);
    // Every numbered attempt that ends the search (created, or failed for another reason than a
    // taken name) is where the next item of the request resumes: the ones before it were taken.
    std::int64_t reached = 0;
    // Saves the position on each way out, including exceptions. It is declared after memo and
    // reached, so it is destroyed before them and its references are still valid. It reads reached
    // by reference to see the final value.
    struct Remember {
        FoundationCreationEffectV1& effect;
        const CreationEffectRequestV1& request;
        std::string& memo;
        const std::int64_t& reached;
        const std::int64_t from;
        ~Remember() {
            // Nothing is saved when the search got no further than its start. If number 1 was
            // created from a start of 1, the next item finds 1 taken, moves on to 2, and that
            // position is saved.
            if (memo.empty() || reached <= from) return;
            // Destructors are noexcept by default, so an exception leaving this one, such as a
            // failed allocation, would end the program.
            try {
                effect.resumeAt(*request.requestID, std::move(memo), reached);
            } catch (...) {
                // Unrecorded, the next item only searches from further back.
            }
        }
    } remember{*this, request, memo, reached, resumeFrom};

    // Attempt 0 is the planned name, followed by a jump to the resume position. With a resume
    // position of 4, the order is 0, 4, 5. If 5 is free, two collisions are counted and 5 is
    // saved, so the next item tries 0, 5, 6. The resume position must be at least 1, because 0
    // would lead back to the planned name.
    for (std::int64_t attempt = 0; attempt <= maximumNumberedAttempts; attempt = attempt == 0 ? resumeFrom : attempt + 1) {
        if (attempt > 0) reached = attempt;
        const std::string candidate =
            attempt == 0 ? request.finalName
                         : CreationPlannerV1::suffixedName(request.requestedName, request.kind, attempt, request.itemID);
        // Never a path: a name with a slash or a dot-dot would leave the held folder.
        if (!isSingleComponent(candidate)) throw EffectError::rejected();

        // This check avoids writing a whole temporary file for a name already known to be taken.
        // It does not reserve the name; the creation below decides.
        if (isNameTaken(context, folderFD, candidate, workingPath)) {
            ++collisions;
            continue;
        }
        emit(context, RenameDiagnosticStageV1::creationWriteStarted, RenameDiagnosticOutcomeV1::started, std::nullopt);
        const bool made = isFolder ? makeFolder(context, folderFD, candidate, workingPath)
                                   : writeFile(context, folderFD, candidate, createdFile);
        if (made) return candidate;
        // The name was free at the check and taken by the time of creation. It counts as one more
        // collision, and the search goes on with the next number.
        ++collisions;
    }
    // One past the limit is saved, so the next item with the same key tries its planned name and
    // then stops, instead of walking through all the numbers again.
    reached = maximumNumberedAttempts + 1;
    foundationCreationEffectLog(Level::error, [&] {
        return "creation allocation exhausted request=" + context.requestLabel + " item=" + context.itemLabel +
               " kind=" + foundationCreationEffectKindText(request.kind) + " requested=" + foundationCreationEffectLabel(request.requestedName) +
               " dest=" + foundationCreationEffectLabel(workingPath) + " collisionsSkipped=" + std::to_string(collisions);
    });
    emitItemFailure(context, CreationFailureCodeV1::conflict);
    throw EffectError::conflict();
}

// Whether `candidate` is taken in the folder. Taken under no-overwrite, the item fails with
// conflict; under automatic rename the search goes on to the next numbered name.
bool FoundationCreationEffectV1::isNameTaken(const ItemContext& context, int folderFD, const std::string& candidate,
                                             const std::string& workingPath) const {
    const CreationEffectRequestV1& request = context.request;
    FileSystemCalling& calls = *m_environment.calls;
    const bool automatic = request.writePolicy == CreationWritePolicyV1::automaticRename;
    struct stat st {};
    // A link is looked up as itself, so even a link with no target counts as taken. A failed
    // lookup counts as free whatever its reason, and the creation call that follows then reports
    // the real error.
    if (calls.statAt(folderFD, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // The event is "accepted" when the search can go on with another name and "failed" when the
    // collision ends the item.
    emit(context, RenameDiagnosticStageV1::creationConflictDetected,
         automatic ? RenameDiagnosticOutcomeV1::accepted : RenameDiagnosticOutcomeV1::failed, "conflict");
    if (!automatic) {
        foundationCreationEffectLog(Level::error, [&] {
            return "creation conflict request=" + context.requestLabel + " item=" + context.itemLabel +
                   " kind=" + foundationCreationEffectKindText(request.kind) + " dest=" + foundationCreationEffectLabel(workingPath) +
                   " name=" + foundationCreationEffectLabel(candidate) + " policy=" + policyText(request.writePolicy);
        });
        throw EffectError::conflict();
    }
    return true;
}

// Makes the folder `candidate`: true when made, false when the name was taken first under
// automatic rename; any other failure is thrown as the item's error.
bool FoundationCreationEffectV1::makeFolder(const ItemContext& context, int folderFD, const std::string& candidate,
                                            const std::string& workingPath) const {
    const CreationEffectRequestV1& request = context.request;
    FileSystemCalling& calls = *m_environment.calls;
    const bool automatic = request.writePolicy == CreationWritePolicyV1::automaticRename;
    // mkdirat checks and creates in one step and fails with EEXIST for an existing entry, so a
    // folder made by someone else in between is not taken for the item's own.
    if (calls.makeDirectoryAt(folderFD, candidate.c_str(), folderMode) == 0) return true;
    // Saved before the classification, events and logging, because the log line below still needs
    // the original number.
    const int error = errno;
    const EffectError classified = creationError(error);
    if (automatic && classified.kind == EffectError::Case::conflict) {
        emit(context, RenameDiagnosticStageV1::creationConflictDetected, RenameDiagnosticOutcomeV1::accepted,
             "conflict");
        return false;
    }
    foundationCreationEffectLog(Level::error, [&] {
        return "creation mkdir/write failed request=" + context.requestLabel + " item=" + context.itemLabel +
               " kind=" + foundationCreationEffectKindText(request.kind) + " dest=" + foundationCreationEffectLabel(workingPath) + " name=" + foundationCreationEffectLabel(candidate) +
               " policy=" + policyText(request.writePolicy) + " mapped=" + classified.what() +
               " system=POSIX " + CreationLog::posixLabel(error);
    });
    throw classified;
}

// Writes the file `candidate` with the request's content: true when published, false when the
// name was taken first under automatic rename; any other failure is thrown.
bool FoundationCreationEffectV1::writeFile(const ItemContext& context, int folderFD, const std::string& candidate,
                                           std::optional<CreatedEntryIdentityV1>& createdFile) const {
    const CreationEffectRequestV1& request = context.request;
    FileSystemCalling& calls = *m_environment.calls;
    const bool automatic = request.writePolicy == CreationWritePolicyV1::automaticRename;
    // A request without content gets an empty file through the same writer. The shared constant
    // lets the reference below bind without copying the request's bytes.
    static const CreationContentBytesV1 noContent;
    const CreationContentBytesV1& content = request.contentBytes ? *request.contentBytes : noContent;
    try {
        // Assigned only when the writer returns, so after a lost race createdFile remains empty
        // and does not describe a file that was removed.
        createdFile = writeExclusively(content, folderFD, candidate, request.requestID, request.itemID, calls);
        return true;
    } catch (const EffectError& error) {
        if (!automatic || error.kind != EffectError::Case::conflict) throw;
        return false;
    }
}

// MARK: - Exclusive writer and error classification

CreatedEntryIdentityV1 FoundationCreationEffectV1::writeExclusively(const CreationContentBytesV1& content, int folderFD,
                                                                    const std::string& name,
                                                                    const std::optional<UUID>& requestID,
                                                                    std::string_view itemID, FileSystemCalling& calls) {
    const auto line = [&](const char* what, int error) {
        foundationCreationEffectLog(Level::error, [&] {
            return std::string(what) + " request=" + requestText(requestID) + " item=" + foundationCreationEffectLabel(itemID) +
                   " name=" + foundationCreationEffectLabel(name) + " posix=" + CreationLog::posixLabel(error);
        });
    };
    // The content goes to a temporary name in the same folder and is renamed at the end. Readers
    // therefore see either no file or the complete one, and the rename stays within one file
    // system. The caller must sync the folder afterwards to make the new name itself durable.
    const std::string temporary = temporaryName();
    // O_EXCL with O_CREAT refuses an existing entry, links included, so the descriptor belongs to
    // a file made by this call.
    const int fd = calls.openAt(folderFD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) throw EffectError::conflict();
        line("creation exclusive open failed", error);
        if (isPermission(error)) throw EffectError::permissionDenied();
        if (isDiskFull(error)) throw EffectError::diskFull();
        throw EffectError::rejected();
    }
    ScopedDescriptor file(calls, fd);
    // Every failure from here on closes the file and removes it before its error is thrown.
    const auto fail = [&](const char* what, int error, EffectError thrown) {
        line(what, error);
        file.reset();
        calls.unlinkAt(folderFD, temporary.c_str(), 0);
        throw thrown;
    };

    if (const std::optional<int> error = writeContent(calls, fd, content)) {
        fail("creation exclusive write failed", *error, isDiskFull(*error) ? EffectError::diskFull() : EffectError::rejected());
    }
    // Flushed before the rename, so a crash cannot leave the final name on a file whose bytes had
    // not reached the disk. Some space errors first appear here, hence the second test for a full
    // disk.
    if (calls.fsync(fd) != 0) {
        const int error = errno;
        fail("creation temporary flush failed", error, isDiskFull(error) ? EffectError::diskFull() : EffectError::rejected());
    }
    struct stat written {};
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself. Device and inode stay the
    // same through the rename, so they are taken before publishing, when no lookup by name could
    // find another file.
    if (calls.statAt(fd, "", &written, AT_EMPTY_PATH) != 0) {
        const int error = errno;
        fail("creation temporary identity read failed", error, EffectError::rejected());
    }
    // RENAME_NOREPLACE makes the existence check part of the rename: a file that appeared
    // meanwhile is kept and EEXIST becomes a conflict. A file system without support for the flag
    // answers EINVAL, and the item is rejected.
    if (calls.renameAt2(folderFD, temporary.c_str(), folderFD, name.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        fail("creation atomic publish failed", error, creationError(error));
    }
    file.reset();
    return CreatedEntryIdentityV1{written.st_dev, written.st_ino};
}

// Sorts an errno into the four outcomes an item can report: EEXIST becomes conflict, EROFS
// permissionDenied, EDQUOT diskFull, and others, such as EIO or 0, rejected. makeFolder relies on
// the conflict result to decide whether to try another name.
EffectError FoundationCreationEffectV1::creationError(int errnoValue) {
    if (errnoValue == EEXIST) return EffectError::conflict();
    if (isPermission(errnoValue)) return EffectError::permissionDenied();
    if (isDiskFull(errnoValue)) return EffectError::diskFull();
    return EffectError::rejected();
}

// An error that is already an effect error keeps its kind. Otherwise an errno found in the
// exception is classified by the other overload, and an exception without one becomes rejected.
EffectError FoundationCreationEffectV1::creationError(const std::exception& error) {
    if (const auto* effectError = dynamic_cast<const EffectError*>(&error)) return *effectError;
    if (const auto code = CreationLog::posixCode(error)) return creationError(*code);
    return EffectError::rejected();
}

// MARK: - Failed-output clean-up

void CreationFailedOutputCleanupV1::removeIfUnpopulated(int folderFD, const std::string& name, CreationOutputKindV1 kind,
                                                        const std::optional<UUID>& requestID, std::string_view itemID,
                                                        FileSystemCalling& calls,
                                                        const std::optional<CreatedEntryIdentityV1>& expected) {
    const auto line = [&](Level level, const char* what, const std::string& extra = {}) {
        foundationCreationEffectLog(level, [&] {
            return std::string(what) + " request=" + requestText(requestID) + " item=" + foundationCreationEffectLabel(itemID) +
                   " name=" + foundationCreationEffectLabel(name) + extra;
        });
    };
    // The callers throw their own error right after this clean-up. An exception escaping from here
    // would take its place and hide why the item failed.
    try {
        struct stat st {};
        // If the entry cannot be looked up, for instance because it is already gone, the clean-up
        // ends without a log line.
        if (calls.statAt(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        const bool wantFolder = kind == CreationOutputKindV1::directory;
        // Only what the effect itself made, and a folder only while nothing was put into it.
        if (const char* reason = reasonToKeep(calls, folderFD, name, st, wantFolder, expected)) {
            line(Level::error, reason);
            return;
        }
        // AT_REMOVEDIR makes the call behave like rmdir, which fails on a folder that is not
        // empty. An entry added after the check above is therefore kept, and the failure is
        // logged.
        if (calls.unlinkAt(folderFD, name.c_str(), wantFolder ? AT_REMOVEDIR : 0) == 0) {
            line(Level::notice, "creation identity cleanup completed");
        } else {
            const int error = errno;
            line(Level::error, "creation identity cleanup failed", " error=POSIX " + CreationLog::posixLabel(error));
        }
    } catch (...) {
        // The clean-up reports and swallows its own failures.
    }
}

} // namespace LQBatchRename

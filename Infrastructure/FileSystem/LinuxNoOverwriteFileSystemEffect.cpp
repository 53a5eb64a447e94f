#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/Support/SecureRandom.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using LinuxNoOverwriteFileSystemEffectCase = NoOverwriteMoveOutcome::Case;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kStagePreflight = "rename-preflight";
constexpr std::string_view kStageRename = "renameat2-noreplace";
constexpr std::string_view kStageVerify = "verify-after-rename";


// A path split into the folder that holds the name and the name. The name is one component
// that the kernel can rename: not empty, ".", ".." and without NUL.
struct LinuxNoOverwriteFileSystemEffectSplitPath {
    std::string parent;
    std::string name;
    bool valid = false;
};

LinuxNoOverwriteFileSystemEffectSplitPath linuxNoOverwriteFileSystemEffectSplit(const std::string& path) {
    if (path.find('\0') != std::string::npos) return {};
    std::string name = ProcessingPaths::lastComponent(path);
    const bool valid = !name.empty();
    return LinuxNoOverwriteFileSystemEffectSplitPath{ProcessingPaths::parent(path), std::move(name), valid};
}

ScopedDescriptor openFolder(FileSystemCalling& calls, const std::string& path) {
    return ScopedDescriptor(calls, calls.openAt(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

int renameNoReplace(FileSystemCalling& calls, int fromFD, const std::string& from, int toFD, const std::string& to) {
    if (calls.renameAt2(fromFD, from.c_str(), toFD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

std::int64_t elapsedMilliseconds(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Why the kernel refuses to rename a regular file whoever asks: its immutable or its append-only
// attribute (each cleared a different way); none for anything else.
std::optional<NoOverwriteMoveOutcome::Case> lockOfRegularFile(FileSystemCalling& calls, int folderFD,
                                                               const std::string& name) {
    struct stat st {};
    if (calls.statAt(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const ScopedDescriptor file(
        calls, calls.openAt(folderFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!file.valid()) return std::nullopt;
    int flags = 0;
    if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
    if ((flags & FS_IMMUTABLE_FL) != 0) return NoOverwriteMoveOutcome::Case::sourceLocked;
    if ((flags & FS_APPEND_FL) != 0) return NoOverwriteMoveOutcome::Case::sourceAppendOnly;
    return std::nullopt;
}

// Whether the target folder lies inside the source folder, by walking ".." from the target
// folder's descriptor up to the root of its file system.
bool targetInsideSource(FileSystemCalling& calls, int sourceFolderFD, const std::string& sourceName, int targetFolderFD) {
    struct stat source {};
    if (calls.statAt(sourceFolderFD, sourceName.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(source.st_mode)) {
        return false;
    }
    ScopedDescriptor current(calls, calls.openAt(targetFolderFD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    for (int depth = 0; current.valid() && depth < 4096; ++depth) {
        struct stat here {};
        if (calls.statAt(current.get(), "", &here, AT_EMPTY_PATH) != 0) return false;
        if (here.st_dev == source.st_dev && here.st_ino == source.st_ino) return true;
        ScopedDescriptor up(calls, calls.openAt(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        struct stat above {};
        if (!up.valid() || calls.statAt(up.get(), "", &above, AT_EMPTY_PATH) != 0) return false;
        if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) return false; // mount root or "/"
        current = std::move(up);
    }
    return false;
}

std::string intermediateName() { return ".lqbatchrename-case-" + BatchRenameCore::secureRandomHex(8); }

} // namespace

LinuxNoOverwriteFileSystemEffect::LinuxNoOverwriteFileSystemEffect(
    FileSystemCalling& calls, std::shared_ptr<const FileIdentityReading> identityReader,
    BatchRenameCore::RenameDiagnosticsV1 diagnostics, std::shared_ptr<const VolumeCapabilityProbing> caseProbe)
    : m_calls(&calls), m_identityReader(std::move(identityReader)),
      m_diagnostics(std::move(diagnostics)),
      m_caseProbe(caseProbe ? std::move(caseProbe) : std::make_shared<LinuxVolumeCapabilityProbe>()) {}

std::string LinuxNoOverwriteFileSystemEffect::errorCode(std::int32_t errnoValue) {
    switch (errnoValue) {
    case EPERM: case EACCES: return "permission-denied";
    case ENOENT: case ENOTDIR: return "rename-path-missing";
    case EBUSY: return "rename-resource-busy";
    case EEXIST: case ENOTEMPTY: return "target-occupied";
    case EXDEV: return "cross-volume-unsupported";
    case ENOSPC: case EDQUOT: return "disk-full";
    case EROFS: return "read-only-volume";
    case EOPNOTSUPP: case ENOSYS: case EINVAL: return "capability-limited";
    default: return "rename-io-failure";
    }
}

NoOverwriteMoveOutcome LinuxNoOverwriteFileSystemEffect::outcome(std::int32_t errnoValue) {
    switch (errnoValue) {
    case EPERM: case EACCES: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::permissionDenied);
    case EEXIST: case ENOTEMPTY: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::targetOccupied);
    case EXDEV: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::crossVolumeUnsupported);
    case ENOSPC: case EDQUOT: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::diskFull);
    case EROFS: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::readOnlyVolume);
    case EOPNOTSUPP: case ENOSYS: case EINVAL: return NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::capabilityLimited);
    default: return NoOverwriteMoveOutcome::operationFailed(errorCode(errnoValue));
    }
}

namespace {

// Everything one move reports, bound to its request.
class MoveReport {
public:
    MoveReport(const NoOverwriteMoveRequest& request, const BatchRenameCore::RenameDiagnosticsV1& diagnostics,
               std::string_view mode)
        : m_request(request), m_diagnostics(diagnostics), m_mode(mode), m_start(Clock::now()) {}

    void event(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome, std::optional<std::string_view> code,
               std::optional<std::int32_t> rawErrno, bool timed = true) const {
        if (m_diagnostics.isDisabled()) return;
        RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = m_request.requestID;
        if (m_request.itemID) fields.itemID = RenameDiagnosticItemIDV1::fromStableID(*m_request.itemID);
        fields.operation = m_request.operation;
        fields.outcome = outcome;
        if (code) fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(*code);
        if (timed) fields.elapsedMilliseconds = elapsedMilliseconds(m_start);
        fields.rawErrno = rawErrno;
        m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
    }

    // One failure-context line and one failure event.
    void failure(std::string_view stage, std::string_view code, std::optional<std::int32_t> rawErrno,
                 bool published) const {
        RenameFailureContextV1::record(m_request.source.url, m_request.targetURL, m_request.requestID,
                                       m_request.itemID, stage, code, rawErrno, m_mode, published);
        event(RenameDiagnosticStageV1::fileSystemRenameFailed, RenameDiagnosticOutcomeV1::failed, code, rawErrno);
    }

    // A preflight or verification failure: its stage and published flag follow from the code.
    NoOverwriteMoveOutcome checked(NoOverwriteMoveOutcome outcome, std::optional<std::int32_t> rawErrno = {}) const {
        const std::string code = outcome.code();
        const bool post = code.starts_with("post-");
        failure(post ? kStageVerify : kStagePreflight, code, rawErrno, post);
        return outcome;
    }

private:
    const NoOverwriteMoveRequest& m_request;
    const BatchRenameCore::RenameDiagnosticsV1& m_diagnostics;
    std::string_view m_mode;
    Clock::time_point m_start;
};

} // namespace

NoOverwriteMoveOutcome LinuxNoOverwriteFileSystemEffect::move(const NoOverwriteMoveRequest& request) const {
    const LinuxNoOverwriteFileSystemEffectSplitPath source = linuxNoOverwriteFileSystemEffectSplit(request.source.url);
    const LinuxNoOverwriteFileSystemEffectSplitPath target = linuxNoOverwriteFileSystemEffectSplit(request.targetURL);
    const std::string_view mode = source.parent == target.parent ? "in-place" : "move-to-folder";
    const MoveReport report(request, m_diagnostics, mode);

    // The source's identity, read relative to its folder's descriptor. Failing to read it is the
    // one error that leaves the move as an error.
    FileSystemCalling& calls = *m_calls;
    ScopedDescriptor sourceFolder;
    StableFileIdentity sourceIdentity;
    try {
        if (!source.valid) throw std::system_error(EINVAL, std::system_category(), "source path");
        sourceFolder = openFolder(calls, source.parent);
        if (!sourceFolder.valid()) throw std::system_error(errno, std::system_category(), "source folder");
        sourceIdentity = m_identityReader->identityAt(sourceFolder.get(), source.name);
    } catch (const std::exception& error) {
        report.failure(kStagePreflight, "source-identity-unverifiable", RenameDiagnosticEventV1::nativeErrno(error),
                       false);
        throw;
    }
    switch (request.expectedSourceIdentity.compare(sourceIdentity, IdentityComparisonPolicy::sameResource)) {
    case FileIdentityComparison::same: break;
    case FileIdentityComparison::different:
        return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::sourceIdentityChanged));
    case FileIdentityComparison::unverifiable:
        return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::sourceIdentityUnverifiable));
    }

    // The target: a name the kernel can create, in a folder that is not a symbolic link.
    if (!target.valid) {
        // A path the kernel cannot rename to is a fault of the request, not a missing capability.
        return report.checked(NoOverwriteMoveOutcome::operationFailed("rename-io-failure"), EINVAL);
    }
    if (!BatchRenameCore::UnicodeText::isValidUTF8(target.name)) {
        return report.checked(NoOverwriteMoveOutcome::operationFailed("name-not-valid-utf8"));
    }
    ScopedDescriptor separateTargetFolder;
    if (target.parent != source.parent) {
        separateTargetFolder = openFolder(calls, target.parent);
        if (!separateTargetFolder.valid()) {
            const int error = errno;
            return report.checked(outcome(error), error);
        }
    }
    const int targetFolder = separateTargetFolder.valid() ? separateTargetFolder.get() : sourceFolder.get();

    // Something already at the target refuses the move, unless the name resolves to the source
    // itself on a case-insensitive volume: a case-only rename.
    bool caseOnlyRename = false;
    struct stat existing {};
    if (calls.statAt(targetFolder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        caseOnlyRename = !separateTargetFolder.valid() && target.name != source.name &&
                         isOwnNameInAnotherCase(request, sourceIdentity, targetFolder, target.name);
        if (!caseOnlyRename) return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::targetOccupied));
    } else if (errno != ENOENT) {
        const int error = errno;
        return report.checked(outcome(error), error);
    }

    report.event(RenameDiagnosticStageV1::fileSystemRenameAttempt, RenameDiagnosticOutcomeV1::started, std::nullopt,
                 std::nullopt, false);
    int status = renameNoReplace(calls, sourceFolder.get(), source.name, targetFolder, target.name);
    bool strandedAtIntermediate = false;
    if (status == EEXIST && caseOnlyRename) {
        // The kernel resolves the new name to the old entry and refuses; take the long way round,
        // through a hidden name, each step refusing to replace anything.
        const std::string intermediate = intermediateName();
        status = renameNoReplace(calls, sourceFolder.get(), source.name, sourceFolder.get(), intermediate);
        if (status == 0) {
            status = renameNoReplace(calls, sourceFolder.get(), intermediate, targetFolder, target.name);
            if (status != 0 && renameNoReplace(calls, sourceFolder.get(), intermediate, sourceFolder.get(), source.name) != 0) {
                strandedAtIntermediate = true;
            }
        }
    }

    if (strandedAtIntermediate) {
        // Another item took both names while the source lay at the hidden name: the source has
        // moved and the target holds something else. Only recovery can sort that out.
        report.event(RenameDiagnosticStageV1::fileSystemRenameSucceeded, RenameDiagnosticOutcomeV1::succeeded,
                     std::nullopt, 0);
        return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::postIdentityChanged), status);
    }

    if (status == 0) {
        report.event(RenameDiagnosticStageV1::fileSystemRenameSucceeded, RenameDiagnosticOutcomeV1::succeeded,
                     std::nullopt, 0);
        // The move has landed: from here on nothing reports it as not done.
        StableFileIdentity landed;
        try {
            landed = m_identityReader->identityAt(targetFolder, target.name);
        } catch (const std::exception& error) {
            return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::postIdentityUnverifiable),
                                  RenameDiagnosticEventV1::nativeErrno(error));
        }
        switch (request.expectedSourceIdentity.compare(landed, IdentityComparisonPolicy::sameResource)) {
        case FileIdentityComparison::same: return NoOverwriteMoveOutcome::moved(std::move(landed));
        case FileIdentityComparison::different:
            return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::postIdentityChanged));
        case FileIdentityComparison::unverifiable:
            return report.checked(NoOverwriteMoveOutcome::failure(LinuxNoOverwriteFileSystemEffectCase::postIdentityUnverifiable));
        }
    }

    const std::optional<LinuxNoOverwriteFileSystemEffectCase> lock = (status == EPERM || status == EACCES)
                                         ? lockOfRegularFile(calls, sourceFolder.get(), source.name)
                                         : std::nullopt;
    NoOverwriteMoveOutcome result = lock ? NoOverwriteMoveOutcome::failure(*lock) : outcome(status);
    if (status == EINVAL && targetInsideSource(calls, sourceFolder.get(), source.name, targetFolder)) {
        // Not a missing capability: a folder cannot be moved into itself.
        result = NoOverwriteMoveOutcome::operationFailed("rename-io-failure");
    }
    report.failure(kStageRename, result.code(), status, false);
    return result;
}

bool LinuxNoOverwriteFileSystemEffect::isOwnNameInAnotherCase(const NoOverwriteMoveRequest& request,
                                                              const StableFileIdentity& sourceIdentity,
                                                              int targetFolderFD, const std::string& targetName) const {
    try {
        const StableFileIdentity atTarget = m_identityReader->identityAt(targetFolderFD, targetName);
        if (sourceIdentity.compare(atTarget, IdentityComparisonPolicy::sameResource) != FileIdentityComparison::same) {
            return false;
        }
        const AuthorizedFileResource resource{request.source.grantID, request.source.url, sourceIdentity};
        return m_caseProbe->capabilities(resource).isCaseSensitive == false;
    } catch (const std::exception&) {
        return false; // unproven: the name counts as taken
    }
}

} // namespace LQBatchRename::Infrastructure

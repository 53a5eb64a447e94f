/*
 * Finds a folder for an app group and vets it before its path is given out. `checkContainer` picks
 * a base folder from the environment, appends the group name and passes the path to
 * `checkPrivateFolder`, which creates the last component if needed and then judges it. Type, owner
 * and mode are read, and the mode repaired, through one open descriptor, so these steps concern
 * the same folder even if the path is renamed meanwhile. The caller receives a path, not a
 * descriptor.
 */
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "Packages/Support/FileSystemCalling.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

bool isPlainComponent(std::string_view name) {
    // A slash would let the name reach another folder, and a null byte would cut it short once it
    // is passed as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// "/run/x//" becomes "/run/x", while "/" stays as it is because the last character is never
// removed.
std::string withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// An unset, empty or relative value, or one holding a null byte, gives nothing, so callers treat
// all of these as not configured.
std::optional<std::string> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/' || value->find('\0') != std::string::npos) return std::nullopt;
    return withoutTrailingSlashes(*value);
}

std::string joined(const std::string& folder, std::string_view name) {
    // The root folder is dropped first, so "/" and "x" give "/x" and not "//x".
    return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

// Creates each missing component of the absolute `folder` with mode 0700.
bool makeFolders(const std::string& folder, FileSystemCalling& calls) {
    // Starting at 1 skips the leading slash, which would give an empty prefix: "/a/b" yields "/a"
    // and then "/a/b".
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string prefix = folder.substr(0, at);
        // EEXIST is accepted for whatever holds the name, and existing folders keep their mode. On
        // failure errno is left for the caller to read.
        if (calls.makeDirectoryAt(AT_FDCWD, prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

} // namespace

PrivateFolderCheck checkPrivateFolder(std::string_view path, FileSystemCalling& calls) {
    PrivateFolderCheck check;
    check.path = std::string(path);
    const auto refuse = [&](PrivateFolderRefusal refusal, int error = 0) {
        check.refusal = refusal;
        check.error = error;
        return check;
    };
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return refuse(PrivateFolderRefusal::unavailable);
    }
    const std::string folder = withoutTrailingSlashes(path);
    check.path = folder;
    const std::size_t slash = folder.rfind('/');
    const std::string name = folder.substr(slash + 1);
    // "/" leaves an empty name and "/x/.." leaves "..", so both are refused before anything is
    // created.
    if (!isPlainComponent(name)) return refuse(PrivateFolderRefusal::unavailable);
    const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);

    // Opened without O_NOFOLLOW, so symbolic links in the parent's path are followed; only the
    // last component must be a real folder.
    ScopedDescriptor parentFD(calls, calls.openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!parentFD.valid()) return refuse(PrivateFolderRefusal::unavailable, errno);
    if (calls.makeDirectoryAt(parentFD.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return refuse(PrivateFolderRefusal::unusable, errno);
    }
    // O_NOFOLLOW: a symbolic link in the folder's place fails here instead of being followed.
    ScopedDescriptor folderFD(
        calls, calls.openAt(parentFD.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folderFD.valid()) {
        // Either error can stand for a symbolic link here, and ENOTDIR also for an ordinary file.
        const int error = errno;
        return refuse(error == ELOOP || error == ENOTDIR ? PrivateFolderRefusal::notAFolder : PrivateFolderRefusal::unusable,
                      error);
    }
    struct stat facts {};
    // The empty name with AT_EMPTY_PATH asks about the open descriptor itself instead of looking
    // the path up again.
    if (calls.statAt(folderFD.get(), "", &facts, AT_EMPTY_PATH) != 0) return refuse(PrivateFolderRefusal::unusable, errno);
    if (!S_ISDIR(facts.st_mode)) return refuse(PrivateFolderRefusal::notAFolder);
    // The owner is tested before the mode, so another user's folder is refused without its mode
    // being changed. For an own folder with mode 0755, the mask 077 leaves 055 and triggers the
    // repair.
    if (facts.st_uid != ::geteuid()) return refuse(PrivateFolderRefusal::otherOwner);
    // The user's own real folder that others may enter: closed to them, through the descriptor
    // that was checked.
    if ((facts.st_mode & 077) != 0 && calls.changeMode(folderFD.get(), 0700) != 0) {
        return refuse(PrivateFolderRefusal::unusable, errno);
    }
    // This is the one place that sets `folder`, so it holds a value exactly when `refusal` is
    // still `none`.
    check.folder = folder;
    return check;
}

std::optional<std::string> privateFolder(std::string_view path, FileSystemCalling& calls) {
    return checkPrivateFolder(path, calls).folder;
}

XDGAppGroupContainers::XDGAppGroupContainers(Environment environment, FileSystemCalling& calls)
    : m_environment(std::move(environment)), m_calls(calls) {}

XDGAppGroupContainers::XDGAppGroupContainers(FileSystemCalling& calls) : XDGAppGroupContainers(processEnvironment, calls) {}

std::optional<std::string> XDGAppGroupContainers::containerPath(std::string_view groupIdentifier) {
    return checkContainer(groupIdentifier).folder;
}

PrivateFolderCheck XDGAppGroupContainers::checkContainer(std::string_view groupIdentifier) {
    PrivateFolderCheck unavailable;
    unavailable.refusal = PrivateFolderRefusal::unavailable;
    if (!isPlainComponent(groupIdentifier)) return unavailable;
    // The runtime folder itself is not created: when it is missing, opening it as the parent fails
    // and the answer is `unavailable`.
    if (auto runtime = absolute(m_environment("XDG_RUNTIME_DIR"))) {
        return checkPrivateFolder(joined(*runtime, groupIdentifier), m_calls);
    }
    std::optional<std::string> state = absolute(m_environment("XDG_STATE_HOME"));
    if (!state) {
        const auto home = absolute(m_environment("HOME"));
        if (!home) return unavailable;
        state = joined(joined(*home, ".local"), "state");
    }
    unavailable.path = joined(*state, groupIdentifier);
    // The state folder may not exist yet, and `checkPrivateFolder` creates just the last
    // component, so its parents are made first.
    if (!makeFolders(*state, m_calls)) {
        unavailable.error = errno;
        return unavailable;
    }
    return checkPrivateFolder(joined(*state, groupIdentifier), m_calls);
}

} // namespace LQBatchRename::Infrastructure

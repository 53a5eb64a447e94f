/*
 * Decides whether an output folder can take a batch: beforehand by querying the file system,
 * afterwards by reading an exception or a list of result codes. These routes end in the same two
 * issues, whose display text also serves as a key that can be turned back into the issue. A
 * separate folder walk adds up allocated disk blocks and leaves out what it cannot read. No state
 * is kept between calls, so an answer about the disk holds only for the moment it was taken.
 */
#include "App/Workspace/WorkspaceDestinationCapability.h"

#include "App/Workspace/WorkspaceText.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace LQBatchRename {

std::string_view message(WorkspaceDestinationIssue issue) {
    switch (issue) {
    case WorkspaceDestinationIssue::cannotCreate: return "当前路径无法创建，请更换保存路径";
    case WorkspaceDestinationIssue::insufficientSpace: return "当前路径空间不足，请更换保存路径";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "当前路径无法创建，请更换保存路径";
}

std::optional<WorkspaceDestinationIssue> workspaceDestinationIssue(std::string_view text) {
    // Compares with what message() returns, so a reworded text is still recognised. A new
    // enumerator has to be added to this list as well as to the switch.
    for (WorkspaceDestinationIssue issue : {WorkspaceDestinationIssue::cannotCreate, WorkspaceDestinationIssue::insufficientSpace}) {
        if (message(issue) == text) return issue;
    }
    return std::nullopt;
}

namespace WorkspaceDestinationCapability {

std::optional<WorkspaceDestinationIssue> issue(std::string_view rawPath, std::int64_t requiredBytes) {
    const std::string path(WorkspaceText::trimmingWhitespaceAndNewlines(rawPath));
    if (path.empty()) return WorkspaceDestinationIssue::cannotCreate;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return WorkspaceDestinationIssue::cannotCreate;
    if (::access(path.c_str(), W_OK) != 0) return WorkspaceDestinationIssue::cannotCreate;
    // Zero or a negative size skips the space test, which also keeps the unsigned cast below from
    // turning -1 into a huge need.
    if (requiredBytes < 1) return std::nullopt;
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    // The space this user may fill (blocks reserved for the super-user left out).
    const unsigned __int128 available = static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize;
    // The 128-bit product of the two volume figures cannot wrap. With 4096 bytes available, a need
    // of 4096 passes and 4097 is refused.
    if (available < static_cast<unsigned __int128>(requiredBytes)) return WorkspaceDestinationIssue::insufficientSpace;
    return std::nullopt;
}

namespace {

std::int64_t allocated(const struct stat& info) {
    // st_blocks counts units of 512 bytes whatever the volume's block size: 8 blocks are 4096
    // bytes. A sparse file therefore counts less than its length.
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

} // namespace

std::int64_t allocatedBytes(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    // A symbolic link given as the path also ends here, counted by its own blocks, because lstat
    // does not follow it.
    if (!S_ISDIR(info.st_mode)) return allocated(info);
    // One folder open at a time, whatever the depth.
    std::int64_t sum = 0;
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string folderPath = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it was
        // examined. A folder that cannot be opened adds nothing more, and the walk goes on with
        // the rest.
        const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* folder = ::fdopendir(fd);
        // On success the stream owns the descriptor and closedir() closes it; only on failure must
        // it be closed by hand.
        if (folder == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name.empty() || name.front() == '.') continue; // hidden, and "." and ".."
            struct stat child {};
            if (::fstatat(::dirfd(folder), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // A subfolder adds its own blocks here, and its contents follow when it is taken from
            // the list.
            sum += allocated(child);
            if (S_ISDIR(child.st_mode)) pending.push_back(folderPath + "/" + std::string(name));
        }
        ::closedir(folder);
    }
    return sum;
}

// Walks from the outer error inwards and stops at the first std::system_error whose category
// carries errno values. One of another category is passed over, and the search continues with
// whatever is nested in it.
std::optional<int> errnoBehind(const std::exception& error) {
    const std::exception* current = &error;
    std::exception_ptr holder;
    // The limit of 16 levels ends the search on a very long chain of nested errors.
    for (int depth = 0; depth < 16 && current != nullptr; ++depth) {
        if (const auto* system = dynamic_cast<const std::system_error*>(current)) {
            const std::error_category& category = system->code().category();
            if (category == std::generic_category() || category == std::system_category()) return system->code().value();
        }
        const auto* nested = dynamic_cast<const std::nested_exception*>(current);
        if (nested == nullptr || !nested->nested_ptr()) return std::nullopt;
        holder = nested->nested_ptr();
        current = nullptr;
        try {
            std::rethrow_exception(holder);
        } catch (const std::exception& inner) {
            current = &inner;
            // `holder` keeps the exception object alive after the handler ends.
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceDestinationIssue> issue(const std::exception& fileError) {
    const std::optional<int> code = errnoBehind(fileError);
    if (!code) return std::nullopt;
    switch (*code) {
    case ENOSPC:
    case EDQUOT: return WorkspaceDestinationIssue::insufficientSpace;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case EEXIST: return WorkspaceDestinationIssue::cannotCreate;
    default: return std::nullopt;
    }
}

bool isInsufficientSpaceErrorCode(const std::optional<std::string>& code) {
    return code && (*code == "insufficient-space" || *code == "disk-full");
}

std::optional<WorkspaceDestinationIssue> issue(const std::vector<std::string>& errorCodes) {
    // A full pass of its own, so that lack of space wins over order: {"permission-denied",
    // "disk-full"} gives insufficientSpace.
    for (const std::string& code : errorCodes) {
        if (isInsufficientSpaceErrorCode(code)) return WorkspaceDestinationIssue::insufficientSpace;
    }
    // The suffix starts with a dot, so the bare "permission-denied" does not match it and is
    // compared separately below.
    static constexpr std::string_view suffix = ".permission-denied";
    for (const std::string& code : errorCodes) {
        if (code == "destination-unusable" || code == "target-parent-missing" || code == "permission-denied" ||
            code == "read-only-volume" || std::string_view(code).ends_with(suffix)) {
            return WorkspaceDestinationIssue::cannotCreate;
        }
    }
    return std::nullopt;
}

} // namespace WorkspaceDestinationCapability
} // namespace LQBatchRename

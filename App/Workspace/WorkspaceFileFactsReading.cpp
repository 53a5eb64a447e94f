/*
 * Turns one statx(2) answer into the facts the list keeps about an item. The reader makes the
 * system call and hands a successful answer to workspaceFileFacts, which takes a field only where
 * stx_mask marks it as filled in.
 */
#include "App/Workspace/WorkspaceFileFactsReading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

namespace LQBatchRename {

namespace {

BatchRenameCore::RuleDate toDate(const struct statx_timestamp& t) {
    using namespace std::chrono;
    const auto sinceEpoch = seconds{t.tv_sec} + nanoseconds{t.tv_nsec};
    // Floors towards the past, also before 1970: tv_sec -1 with tv_nsec 999,500,000 is -0.5 ms and
    // becomes -1 ms, where a plain cast would give 0.
    return BatchRenameCore::RuleDate{floor<milliseconds>(sinceEpoch)};
}

} // namespace

WorkspaceFileFacts workspaceFileFacts(const struct statx& status) {
    WorkspaceFileFacts facts;
    facts.isDirectory = (status.stx_mask & STATX_TYPE) != 0 && S_ISDIR(status.stx_mode);
    if ((status.stx_mask & STATX_BTIME) != 0) facts.creationDate = toDate(status.stx_btime);
    if ((status.stx_mask & STATX_MTIME) != 0) facts.modificationDate = toDate(status.stx_mtime);
    return facts;
}

const LinuxWorkspaceFileFactsReader& LinuxWorkspaceFileFactsReader::shared() {
    static const LinuxWorkspaceFileFactsReader reader;
    return reader;
}

std::optional<WorkspaceFileFacts> LinuxWorkspaceFileFactsReader::read(const std::string& path) const {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_MTIME | STATX_BTIME, &status) != 0) {
        return std::nullopt;
    }
    return workspaceFileFacts(status);
}

} // namespace LQBatchRename

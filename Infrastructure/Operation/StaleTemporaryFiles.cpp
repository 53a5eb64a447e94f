#include "Infrastructure/Operation/StaleTemporaryFiles.h"

#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace LQBatchRename::Infrastructure::StaleTemporaryFiles {

namespace {

std::int64_t realtimeNanoseconds() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Taken while the program loads, before any store can write.
const std::int64_t kProcessStart = realtimeNanoseconds();

std::int64_t modified(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

} // namespace

std::int64_t processStartNanoseconds() { return kProcessStart; }

WriterLock::WriterLock(int fd) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (m_fd >= 0) (void)::flock(m_fd, LOCK_EX | LOCK_NB);
}

WriterLock::~WriterLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool removeIfStale(FileSystemCalling& calls, int folderFD, const std::string& name) {
    struct stat named {};
    if (calls.statAt(folderFD, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(named.st_mode) || modified(named) >= kProcessStart) return false;
    const int fd = calls.openAt(folderFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    ScopedDescriptor file(calls, fd);
    // A writer that is still alive holds the lock; so does a second sweeper at work on it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat opened {};
    if (calls.statAt(fd, "", &opened, AT_EMPTY_PATH) != 0) return false;
    // The name must still be the file that was judged.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || modified(opened) >= kProcessStart) return false;
    return calls.unlinkAt(folderFD, name.c_str(), 0) == 0;
}

} // namespace LQBatchRename::Infrastructure::StaleTemporaryFiles

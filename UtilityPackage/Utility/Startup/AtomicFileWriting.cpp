#include "UtilityPackage/Utility/Startup/AtomicFileWriting.h"

#include "Infrastructure/FileSystem/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Utility {

namespace {

using LQBatchRename::Infrastructure::FileSystemCalling;
using LQBatchRename::Infrastructure::ScopedDescriptor;

bool isDirectory(FileSystemCalling& calls, const std::string& path) {
    struct stat st {};
    return calls.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeDirectories(FileSystemCalling& calls, const std::string& path, mode_t mode) {
    if (path.empty() || path.front() != '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) {
            const std::string prefix = path.substr(0, slash);
            if (calls.makeDirectoryAt(AT_FDCWD, prefix.c_str(), mode) != 0) {
                if (errno != EEXIST || !isDirectory(calls, prefix)) return false;
            }
        }
        at = slash + 1;
    }
    return true;
}

bool writeFileAtomically(FileSystemCalling& calls, const std::string& path, std::string_view bytes, mode_t mode) {
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);

    ScopedDescriptor directory(calls, calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.valid()) return false;

    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        fd = calls.openAt(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    ScopedDescriptor file(calls, fd);
    // The data is synced before the descriptor closes, so an error of closing costs nothing.
    const bool written = calls.changeMode(file.get(), mode) == 0 && writeFully(calls, file.get(), bytes) &&
                         calls.fsync(file.get()) == 0;
    file.reset();
    if (!written || calls.renameAt2(directory.get(), temporary.c_str(), directory.get(), name.c_str(), 0) != 0) {
        calls.unlinkAt(directory.get(), temporary.c_str(), 0);
        return false;
    }
    calls.fsync(directory.get());
    return true;
}

} // namespace Utility

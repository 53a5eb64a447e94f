#pragma once

// Real file systems for tests, beside the temporary folder (support/TemporaryFolder.h) that mounts
// them: folder listings, filling a file system, and running a piece of code as an unprivileged user.
// Mounting needs root; callers state it with LQ_REQUIRE_ROOT and LQ_REQUIRE_DONE
// (support/RequiredEnvironment.h), which fail on the full run and skip visibly elsewhere.

#include "support/FileContents.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {

using LQBatchRename::TestSupport::exists;
using LQBatchRename::TestSupport::haveProgram;
using LQBatchRename::TestSupport::readFile;
using LQBatchRename::TestSupport::runningAsRoot;
using LQBatchRename::TestSupport::runQuietly;
using LQBatchRename::TestSupport::setImmutable;
using LQBatchRename::TestSupport::TemporaryFolder;
using LQBatchRename::TestSupport::writeFile;

// The names in a folder, sorted, without "." and ".."; empty when the folder cannot be read.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the file system that holds `path` to the last byte with a new file at `path`; false when
// the file cannot be created. Writes shrink to one byte before it gives up, so no block is left.
inline bool fillFileSystemWith(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(65536, 'x');
    std::size_t chunk = block.size();
    while (chunk > 0) {
        if (::write(fd, block.data(), chunk) < 0) chunk /= 2;
    }
    ::close(fd);
    return true;
}

inline void makeFolder(const std::string& path, mode_t mode = 0755) {
    if (::mkdir(path.c_str(), mode) != 0) throw std::system_error(errno, std::system_category(), "mkdir " + path);
    ::chmod(path.c_str(), mode);
}

// Runs `body` in a forked child that has dropped to uid/gid 65534 and answers its exit code
// (body's answer), or -1 when the child could not drop its privileges or died.
inline int runAsUnprivilegedUser(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
        int code = 251;
        try {
            code = body();
        } catch (...) {
            code = 252;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace LQBatchRename::Infrastructure::Testing

#include "Infrastructure/Operation/FoundationOperationContentDigestV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;

namespace {

[[noreturn]] void throwErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

// The folder a path names, a link in its last component resolved.
std::string resolvedFolder(const std::string& path, FileSystemCalling& calls) {
    std::string resolved;
    if (calls.resolvePath(path.c_str(), resolved) != 0) throwErrno(errno, "realpath");
    return resolved;
}

} // namespace

DigestV1 FoundationOperationContentDigestV1::digest(const std::string& path, FileSystemCalling& calls) {
    struct stat st {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &st, 0) != 0) throwErrno(errno, "stat");
    if (S_ISDIR(st.st_mode)) {
        struct stat own {};
        const bool isLink = calls.statAt(AT_FDCWD, path.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        return LinuxDirectoryContentDigestV1::digest(isLink ? resolvedFolder(path, calls) : path, calls);
    }
    if (!S_ISREG(st.st_mode)) throwErrno(EINVAL, "read");
    // Opened without O_NOFOLLOW: a link to a file digests the file. O_NONBLOCK keeps a fifo that
    // replaced the file since the stat from blocking; the digest then refuses it.
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) throwErrno(errno, "open");
    ScopedDescriptor file(calls, fd);
    return LinuxFileContentDigestV1::digestOpenFile(file.get(), calls);
}

DigestV1 FoundationOperationContentDigestV1::directoryDigest(const std::string& path, FileSystemCalling& calls) {
    return LinuxDirectoryContentDigestV1::digest(path, calls);
}

} // namespace LQBatchRename::Infrastructure

#include "Infrastructure/FileSystem/FileIdentityReading.h"

#include <cerrno>
#include <climits>
#include <system_error>

#include <unistd.h>

namespace LQBatchRename::Infrastructure {

StableFileIdentity FileIdentityReading::identityAt(int directoryFD, const std::string& name) const {
    return identity("/proc/self/fd/" + std::to_string(directoryFD) + "/" + name);
}

StableFileIdentity FileIdentityReading::identityOfOpen(int fd) const {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (length < 0) throw std::system_error(errno, std::system_category(), "identity");
    if (static_cast<std::size_t>(length) == sizeof path) throw std::system_error(ENAMETOOLONG, std::system_category(), "identity");
    return identity(std::string(path, static_cast<std::size_t>(length)));
}

} // namespace LQBatchRename::Infrastructure

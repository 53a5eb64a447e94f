/*
 * Answers questions about a path by asking the system afresh on each call; nothing is cached, so
 * an answer can be out of date as soon as it is given.
 */
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

bool LinuxSecurityScopeAccessor::startAccessing(const std::string& url) const {
    return ::faccessat(AT_FDCWD, url.c_str(), F_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

void LinuxSecurityScopeAccessor::stopAccessing(const std::string&) const {}

namespace FileManagerTests {

// A dangling symbolic link answers false here, though startAccessing accepts it.
bool fileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isExistingDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isReadableFile(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

} // namespace FileManagerTests

} // namespace LQBatchRename::Infrastructure

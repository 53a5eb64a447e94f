/*
 * Builds a folder path from the top down through the injected file-system calls, one prefix at a
 * time.
 */
#include "UtilityPackage/Utility/Startup/AtomicFileWriting.h"

#include "Packages/Support/FileSystemCalling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Utility {

namespace {

using LQBatchRename::Infrastructure::FileSystemCalling;
using LQBatchRename::Infrastructure::ScopedDescriptor;

bool isDirectory(FileSystemCalling& calls, const std::string& path) {
    struct stat st {};
    // Flag 0 follows symbolic links, so a link to a folder counts as a folder.
    return calls.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeDirectories(FileSystemCalling& calls, const std::string& path, mode_t mode) {
    if (path.empty() || path.front() != '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        // For "/a//b/" the prefixes tried are "/a" and "/a//b"; the empty parts between or after
        // slashes are skipped.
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

} // namespace Utility

/*
 * Decides which folders are too broad to authorize and whether one grant on the personal folder
 * can cover several paths. Paths are turned into grant keys before they are compared, so different
 * spellings of one place give one answer. The current user's home comes from the password database
 * and then passes the same broadness test.
 */
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace LQBatchRename::Infrastructure::WorkspaceDirectoryAuthorizationPolicy {

namespace {

// Expects a grant key and matches it exactly: "/home/ann" is not broad.
bool isBroadKey(std::string_view key) { return key == "/" || key == "/home"; }

} // namespace

bool isProhibitedBroadDirectory(std::string_view path) { return isBroadKey(FileAccessPaths::grantKey(path)); }

std::optional<std::string> personalDirectory(const std::optional<std::string>& homeField) {
    if (!homeField || homeField->empty()) return std::nullopt;
    std::string key = FileAccessPaths::grantKey(*homeField);
    if (isBroadKey(key)) return std::nullopt;
    return key;
}

std::optional<std::string> currentUserPersonalDirectory() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the starting size of our own.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    while (true) {
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        // Doubles a buffer that is too small: from 16384 it takes six steps to 1048576, where a
        // further ERANGE gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A return code of 0 with a null result means that the user has no entry.
        if (rc != 0 || result == nullptr) return std::nullopt;
        break;
    }
    if (entry.pw_dir == nullptr) return std::nullopt;
    // pw_dir points into the local buffer, so the text is copied out.
    return personalDirectory(std::string(entry.pw_dir));
}

bool contains(std::string_view path, std::string_view directory) {
    std::string key = FileAccessPaths::grantKey(path);
    std::string directoryKey = FileAccessPaths::grantKey(directory);
    return key == directoryKey || FileAccessPaths::liesUnder(key, directoryKey);
}

bool canAuthorizePersonalDirectory(const std::optional<std::string>& directory, const std::vector<std::string>& paths) {
    if (!directory || isProhibitedBroadDirectory(*directory) || paths.size() < 2) return false;
    for (const std::string& path : paths) {
        if (!contains(path, *directory)) return false;
    }
    return true;
}

} // namespace LQBatchRename::Infrastructure::WorkspaceDirectoryAuthorizationPolicy

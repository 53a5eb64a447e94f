#include "Infrastructure/Operation/OperationStorageLocations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace LQBatchRename::Infrastructure::OperationStorageLocations {

namespace {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    // No usable $HOME: the account's home from the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

std::string applicationDataDirectory() {
    // A relative or empty value is invalid and is ignored, as the base directory rules require.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome != nullptr && dataHome[0] == '/'
                           ? withoutTrailingSlashes(dataHome)
                           : withoutTrailingSlashes(homeDirectory()) + "/.local/share";
    if (base == "/") base.clear();
    return base + "/LQBatchRename";
}

std::string operationJournalsDirectory() { return applicationDataDirectory() + "/OperationJournals"; }

std::string operationRecoveryEvidenceDirectory() { return applicationDataDirectory() + "/OperationRecoveryEvidence"; }

} // namespace LQBatchRename::Infrastructure::OperationStorageLocations

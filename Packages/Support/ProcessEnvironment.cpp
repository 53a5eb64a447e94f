/*
 * Looks up environment variables and finds the home folder.
 */
#include "Packages/Support/ProcessEnvironment.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

std::optional<std::string> processEnvironment(std::string_view name) {
    // The view need not end in a null byte, so getenv gets a copy that does.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string processHomeDirectory() {
    if (const auto home = processEnvironment("HOME"); home && !home->empty() && home->front() == '/') return *home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with a null result, so both are checked. pw_dir may point
    // into buffer; returning a string copies it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

} // namespace LQBatchRename::Infrastructure

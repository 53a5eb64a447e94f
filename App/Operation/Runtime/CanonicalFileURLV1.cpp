#include "App/Operation/Runtime/CanonicalFileURLV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/FileSystemCalling.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace LQBatchRename {

namespace Paths = Infrastructure::ProcessingPaths;

namespace {

// The resolved `path`, or nothing when no item is there (a component is missing or is not a
// folder). Any other failure (the disk, memory, a loop of links, a folder that may not be
// searched) leaves open where the path leads and is thrown: a path that could not be resolved is
// never taken for one that was.
std::optional<std::string> realPath(Infrastructure::FileSystemCalling& calls, const std::string& path) {
    std::string resolved;
    if (calls.resolvePath(path.c_str(), resolved) == 0) return resolved;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    throw std::system_error(error, std::system_category(), "resolve");
}

} // namespace

std::string CanonicalFileURLV1::resolvingAllLinks(std::string_view path, Infrastructure::FileSystemCalling& calls) {
    const std::string standardized = Paths::standardized(path);
    if (standardized.empty() || standardized.front() != '/') return standardized;
    if (auto resolved = realPath(calls, standardized)) return *resolved;
    // Resolve the longest prefix that exists and keep the rest as written.
    std::vector<std::string> tail;
    std::string head = standardized;
    while (head != "/") {
        tail.push_back(Paths::lastComponent(head));
        head = Paths::parent(head);
        if (auto resolved = realPath(calls, head)) {
            std::string out = *resolved;
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = Paths::appending(out, *it);
            return out;
        }
    }
    return standardized;
}

std::string CanonicalFileURLV1::resolve(std::string_view path, Infrastructure::FileSystemCalling& calls) {
    const std::string standardized = Paths::standardized(path);
    if (standardized.empty() || standardized.front() != '/' || standardized == "/") return standardized;
    return Paths::appending(resolvingAllLinks(Paths::parent(standardized), calls), Paths::lastComponent(standardized));
}

} // namespace LQBatchRename

#include "App/Operation/Runtime/CanonicalFileURLV1.h"

#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <optional>
#include <vector>

namespace LQBatchRename {

namespace Paths = Infrastructure::ProcessingPaths;

namespace {

std::optional<std::string> realPath(Infrastructure::FileSystemCalling& calls, const std::string& path) {
    std::string resolved;
    if (calls.resolvePath(path.c_str(), resolved) != 0) return std::nullopt;
    return resolved;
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

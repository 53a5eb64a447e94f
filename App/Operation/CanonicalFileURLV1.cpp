/*
 * Resolves symbolic links in absolute paths, even when the end of the path does not exist yet.
 * resolve keeps the last component as written and sends only its parent through resolvingAllLinks,
 * so a link named by the path itself is not followed.
 */
#include "App/Operation/CanonicalFileURLV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace LQBatchRename {

namespace Paths = Infrastructure::ProcessingPaths;

namespace {

// realpath allocates its answer with malloc, hence free as the deleter. Any failure gives nothing,
// not just a missing path.
std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

} // namespace

std::string CanonicalFileURLV1::resolvingAllLinks(std::string_view path) {
    const std::string standardized = Paths::standardized(path);
    if (standardized.empty() || standardized.front() != '/') return standardized;
    if (auto resolved = realPath(standardized)) return *resolved;
    // Resolve the longest prefix that exists and keep the rest as written.
    std::vector<std::string> tail;
    std::string head = standardized;
    // For /a/link/x/y, where /a/link exists and points to /b, tail collects y, then x; appending
    // them in reverse gives /b/x/y.
    while (head != "/") {
        tail.push_back(Paths::lastComponent(head));
        head = Paths::parent(head);
        if (auto resolved = realPath(head)) {
            std::string out = *resolved;
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = Paths::appending(out, *it);
            return out;
        }
    }
    return standardized;
}

std::string CanonicalFileURLV1::resolve(std::string_view path) {
    const std::string standardized = Paths::standardized(path);
    if (standardized.empty() || standardized.front() != '/' || standardized == "/") return standardized;
    return Paths::appending(resolvingAllLinks(Paths::parent(standardized)), Paths::lastComponent(standardized));
}

} // namespace LQBatchRename

// Temporary stand-ins for the hand-over and grant functions that other work provides; just enough
// for the command intake's tests. Removed when those land.

#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderHandoff.h"

#include <stdexcept>

namespace LQBatchRename {

const char* LQBatchRenameFinderHandoffError::what() const noexcept { return "handoff"; }

namespace LQBatchRenameFinderHandoffStore {
LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID&, std::string_view,
                                           const LQBatchRenameFinderHandoffFileManager&) {
    throw std::logic_error("not available in these tests");
}
std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view, const LQBatchRenameFinderHandoffFileManager&) {
    throw std::logic_error("not available in these tests");
}
} // namespace LQBatchRenameFinderHandoffStore

namespace LQBatchRenameFinderAuthorizationStore {
long save(const std::vector<std::string>&, std::string_view, const LQBatchRenameFinderAuthorizationEnvironment&) { return 0; }
std::vector<std::string> bookmarkData(const std::vector<std::string>&, std::string_view,
                                      const LQBatchRenameFinderAuthorizationEnvironment&) {
    return {};
}
} // namespace LQBatchRenameFinderAuthorizationStore

namespace LQBatchRenameFinderAuthorizedSelection {
namespace {
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
} // namespace
std::optional<std::vector<std::string>> importURLs(const std::vector<std::string>& originalPaths,
                                                   const std::vector<std::string>& grantedPaths) {
    if (originalPaths.empty() || grantedPaths.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const std::string& original : originalPaths) {
        const std::string selected = withoutTrailingSlash(original);
        bool covered = false;
        for (const std::string& granted : grantedPaths) {
            const std::string grant = withoutTrailingSlash(granted);
            covered = covered || selected == grant || selected.starts_with(grant == "/" ? grant : grant + "/");
        }
        if (!covered) return std::nullopt;
        out.push_back(selected);
    }
    return out;
}
std::vector<std::string> handoffURLs(const std::vector<std::string>& itemPaths, const std::vector<std::string>& fallbackResolvedPaths) {
    std::vector<std::string> out;
    for (const std::string& path : itemPaths) {
        if (path.starts_with('/')) out.push_back(path);
    }
    return out.empty() ? fallbackResolvedPaths : out;
}
} // namespace LQBatchRenameFinderAuthorizedSelection

} // namespace LQBatchRename

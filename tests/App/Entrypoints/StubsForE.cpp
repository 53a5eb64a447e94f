// Temporary stand-ins for the configuration, menu-contract, hand-over and grant functions that
// other work provides; just enough for the command intake's tests. Removed when those land.

#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderHandoff.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/Bundle/BundleInformation.h"

#include <stdexcept>

namespace LQBatchRename {

namespace Infrastructure {
BundleInformation::BundleInformation(std::string identifier, std::string executablePath, BatchRenameCore::JSONObject builtIn,
                                     std::string overrideFilePath, FileSystemCalling& calls)
    : m_identifier(std::move(identifier)), m_executablePath(std::move(executablePath)), m_builtIn(std::move(builtIn)),
      m_overrideFilePath(std::move(overrideFilePath)), m_calls(&calls) {}

std::string BundleInformation::trimmedString(std::string_view key, std::string_view fallback) const {
    const auto found = m_builtIn.find(key);
    if (found == m_builtIn.end() || !found->second.isString()) return std::string(fallback);
    std::string text = found->second.asString();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string(fallback);
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
} // namespace Infrastructure

bool isOperationCommand(LQBatchRenameFinderMenuCommand command) {
    return command != LQBatchRenameFinderMenuCommand::hideMenu && command != LQBatchRenameFinderMenuCommand::showMenu;
}

namespace {
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
std::vector<std::pair<std::string, std::optional<std::string>>> queryItems(std::string_view url) {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    const auto question = url.find('?');
    if (question == std::string_view::npos) return items;
    std::string_view query = url.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) items.push_back({percentDecoded(item), std::nullopt});
        else items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}
} // namespace

namespace LQBatchRenameFinderCommandURL {
bool isCommand(const Infrastructure::BundleInformation& mainBundle, std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme != "lqbatchrename" && scheme != "lqbatchrenamedebug" &&
        scheme != lower(mainBundle.trimmedString("LQBatchRenameFinderURLScheme", "lqbatchrename"))) {
        return false;
    }
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find('?'));
    const auto slash = rest.find('/');
    return slash != std::string_view::npos && lower(rest.substr(0, slash)) == "finder" && rest.substr(slash) == "/command";
}
std::optional<BatchRenameCore::UUID> requestID(std::string_view url) {
    for (const auto& [name, value] : queryItems(url)) {
        if (name == "request_id") return value ? BatchRenameCore::UUID::parse(*value) : std::nullopt;
    }
    return std::nullopt;
}
std::optional<LQBatchRenameFinderMenuCommand> command(std::string_view url) {
    for (const auto& [name, value] : queryItems(url)) {
        if (name == "command") return value ? BatchRenameCore::fromRawValue<LQBatchRenameFinderMenuCommand>(*value) : std::nullopt;
    }
    return std::nullopt;
}
std::vector<std::string> paths(std::string_view url) {
    std::vector<std::string> out;
    for (const auto& [name, value] : queryItems(url)) {
        if (name == "path" && value) out.push_back(*value);
    }
    return out;
}
} // namespace LQBatchRenameFinderCommandURL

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

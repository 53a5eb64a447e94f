/*
 * Works out the settings card's sizes and shortens paths for display, without touching any widget.
 */
#include "App/Views/Settings/SettingsCardLayout.h"

#include "Packages/Support/ProcessEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace LQBatchRename::SettingsCardLayout {

CardSize cardSize(bool showsDirectoryAuthorizationManagement) {
    return showsDirectoryAuthorizationManagement ? CardSize{420, 456} : CardSize{320, 324};
}

int grantListHeight(std::size_t count) {
    if (count == 0) return 0;
    // Only the first rows can matter: the cap is reached by the third.
    const auto rows = static_cast<int>(std::min<std::size_t>(count, 3));
    // For two rows: 2 * 34 + 1 * 8 = 76.
    return std::min(kGrantListMaximumHeight, rows * kGrantRowHeight + (rows - 1) * kGrantRowSpacing);
}

std::string abbreviatingWithTildeInPath(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    // A home made only of slashes has been cut down to "/" by now, and a relative one is refused.
    if (home.empty() || home == "/" || home.front() != '/') return std::string(path);
    if (path.substr(0, home.size()) != home) return std::string(path);
    const std::string_view rest = path.substr(home.size());
    if (rest.empty()) return "~";
    // The match must end at a folder boundary; with home "/home/ann", the rest of "/home/anna" is
    // "a".
    if (rest.front() != '/') return std::string(path);
    return "~" + std::string(rest);
}

std::string processHomeDirectory() { return Infrastructure::processHomeDirectory(); }

} // namespace LQBatchRename::SettingsCardLayout

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

namespace Utility {

std::string_view caseName(DistributionMode mode) {
    switch (mode) {
    case DistributionMode::directDistribution: return "directDistribution";
    case DistributionMode::appStore: return "appStore";
    }
    return {};
}

std::string_view caseName(StorageMode::Case mode) {
    switch (mode) {
    case StorageMode::Case::appGroupContainer: return "appGroupContainer";
    case StorageMode::Case::legacyDirectApplicationSupport: return "legacyDirectApplicationSupport";
    case StorageMode::Case::sandboxContainer: return "sandboxContainer";
    }
    return {};
}

ShellBranding::ShellBranding(std::optional<ImageSource> logo, std::optional<ImageSource> trayIcon,
                             std::optional<ImageSource> aboutIcon, std::string titleText,
                             ColorSource titleBarBackgroundColor, double titleBarBackgroundOpacity,
                             ColorSource bottomBarBackgroundColor, double bottomBarBackgroundOpacity)
    : logo(std::move(logo)), trayIcon(std::move(trayIcon)), aboutIcon(std::move(aboutIcon)),
      titleText(std::move(titleText)), titleBarBackgroundColor(std::move(titleBarBackgroundColor)),
      titleBarBackgroundOpacity(titleBarBackgroundOpacity),
      bottomBarBackgroundColor(std::move(bottomBarBackgroundColor)),
      bottomBarBackgroundOpacity(bottomBarBackgroundOpacity) {}

ShellBranding::ShellBranding(std::optional<ImageSource> logo, std::optional<ImageSource> trayIcon,
                             std::string titleText, ColorSource titleBarBackgroundColor,
                             double titleBarBackgroundOpacity, ColorSource bottomBarBackgroundColor,
                             double bottomBarBackgroundOpacity)
    : ShellBranding(std::move(logo), std::move(trayIcon), std::nullopt, std::move(titleText),
                    std::move(titleBarBackgroundColor), titleBarBackgroundOpacity,
                    std::move(bottomBarBackgroundColor), bottomBarBackgroundOpacity) {}

ShellBranding::ShellBranding(std::optional<ImageSource> logo, std::string titleText,
                             ColorSource titleBarBackgroundColor, double titleBarBackgroundOpacity,
                             ColorSource bottomBarBackgroundColor, double bottomBarBackgroundOpacity)
    : ShellBranding(std::move(logo), std::nullopt, std::nullopt, std::move(titleText),
                    std::move(titleBarBackgroundColor), titleBarBackgroundOpacity,
                    std::move(bottomBarBackgroundColor), bottomBarBackgroundOpacity) {}

} // namespace Utility

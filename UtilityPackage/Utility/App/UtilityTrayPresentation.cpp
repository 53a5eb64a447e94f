#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"

namespace Utility {

namespace {

constexpr std::string_view systemMenuRawValue = "systemMenu";
constexpr std::string_view customPanelRawValue = "customPanel";

} // namespace

std::string_view rawValue(UtilityTrayPresentationMode mode) {
    return mode == UtilityTrayPresentationMode::systemMenu ? systemMenuRawValue : customPanelRawValue;
}

std::optional<UtilityTrayPresentationMode> trayPresentationMode(std::string_view rawValue) {
    if (rawValue == systemMenuRawValue) return UtilityTrayPresentationMode::systemMenu;
    if (rawValue == customPanelRawValue) return UtilityTrayPresentationMode::customPanel;
    return std::nullopt;
}

} // namespace Utility

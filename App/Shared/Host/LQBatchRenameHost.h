#pragma once

#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"

#include <string>
#include <vector>

namespace LQBatchRename::LQBatchRenameHost {

inline constexpr const char* websiteMenuTitle = "官方网站";
inline constexpr const char* contactMenuTitle = "在线客服";

// The host's two status-bar menu entries, in order: the website (opens `websiteURL` in the
// browser) and customer service (the shell's contact page).
std::vector<Utility::UtilityTrayMenuItem> trayMenuItems(std::string websiteURL);

} // namespace LQBatchRename::LQBatchRenameHost

#pragma once

#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModule.h"

#include <string>
#include <string_view>

namespace Utility {

// The toast shown in place of a web page when the web-page module is missing or cannot be loaded.
inline constexpr std::string_view kWebPageModuleMissingToast = "网页组件缺失或无法加载，无法打开网页，请重新安装本程序";

// The module's file beside the program's executable.
std::string webPageModuleBesideProgram();

// Loads the web-page module at `path` (empty: webPageModuleBesideProgram()) on first use and keeps
// it loaded; later calls with the same path answer at once. Before the first load it makes the
// application's shared graphics context, which the engine's views share their textures through
// (the application object does not make one at start). A missing file, a library the module needs
// that is not installed, a module without the entry or of another interface: null, with `failure`
// (when given) saying what went wrong, for the log. Main thread, with the application object made.
const WebPageModuleCalls* loadWebPageModule(const std::string& path, std::string* failure = nullptr);

} // namespace Utility

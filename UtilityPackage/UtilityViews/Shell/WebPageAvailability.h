#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The toast shown in place of a web page the shell cannot open.
inline constexpr std::string_view kWebPageUnavailableAsRootToast = "以管理员身份运行时无法打开网页";

// Whether the embedded browser engine can start in this process. The engine runs its pages in a
// sandbox and refuses to start as root while the sandbox is on; the application never turns the
// sandbox off, so as root a page can only be shown when whoever started the program turned it off
// (QTWEBENGINE_DISABLE_SANDBOX set to a non-empty value, or "--no-sandbox" among
// QTWEBENGINE_CHROMIUM_FLAGS). Under any other user the engine starts.
using WebPageEnvironment = std::function<std::optional<std::string>(std::string_view name)>;
bool webPagesCanStart(uid_t effectiveUser, const WebPageEnvironment& environment);
// The same for this process: its effective user and its environment.
bool webPagesCanStartInThisProcess();

} // namespace Utility

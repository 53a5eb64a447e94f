// Stand-ins for the script bridge until its branch is merged (the bridge's own definitions replace
// this file): a bridge that answers nothing.
#include "UtilityPackage/Utility/WebView/JSBridge.h"

namespace Utility {

JSBridge::JSBridge(UtilityShellActions actions, UtilityWebViewPort& webView, std::vector<UtilityWebOrigin> accountOrigins,
                   LQBatchRename::MainExecutor& mainExecutor, DebugLog debugLog)
    : m_actions(std::move(actions)), m_webView(webView), m_accountOrigins(std::move(accountOrigins)),
      m_mainExecutor(mainExecutor), m_debugLog(std::move(debugLog)) {}

JSBridge::~JSBridge() = default;

std::vector<UtilityWebOrigin> JSBridge::accountOriginsFor(const UtilityConfiguration&) { return {}; }

void JSBridge::handle(std::string_view, std::string_view, const JSBridgeMessageSource&) {}

void JSBridge::log(std::string_view) const {}

} // namespace Utility

#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"
#include "UtilityPackage/Utility/WebView/UtilityWebViewPort.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {
class MainExecutor;
} // namespace LQBatchRename

namespace Utility {

// The script-message handler names of a shell web page, in the order the web view registers and
// removes them. Names match exactly and case-sensitively.
enum class JSBridgeHandlerName { lqProcess, lqProcessSync, processMessage, IPCWC, lqClose, lqLogin };

inline constexpr std::array kJSBridgeHandlerNameRaw{
    std::pair{JSBridgeHandlerName::lqProcess, std::string_view{"lqProcess"}},
    std::pair{JSBridgeHandlerName::lqProcessSync, std::string_view{"lqProcessSync"}},
    std::pair{JSBridgeHandlerName::processMessage, std::string_view{"process-message"}},
    std::pair{JSBridgeHandlerName::IPCWC, std::string_view{"IPCWC"}},
    std::pair{JSBridgeHandlerName::lqClose, std::string_view{"lqClose"}},
    std::pair{JSBridgeHandlerName::lqLogin, std::string_view{"lqLogin"}},
};

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::JSBridgeHandlerName> {
    static constexpr const auto& entries = Utility::kJSBridgeHandlerNameRaw;
};

namespace Utility {

// A body longer than this (in UTF-8 bytes of its JSON text) is dropped unread.
inline constexpr std::size_t kJSBridgeMaximumBodyBytes = 64 * 1024;
// A body nested deeper than this (arrays and objects) is dropped.
inline constexpr std::size_t kJSBridgeMaximumBodyDepth = 16;

// Where a script message came from, as the web engine reports it (never as the body claims it):
// the address of the document that posted it and whether that document is in the page's main
// frame.
struct JSBridgeMessageSource {
    std::string documentURL;
    bool isMainFrame = false;

    friend bool operator==(const JSBridgeMessageSource&, const JSBridgeMessageSource&) = default;
};

// Turns the messages a shell web page posts into calls on the action table and on its web view.
// Lives on the main thread as long as its web view; `handle` parses synchronously and every effect
// runs as its own task on the main executor, in message order (an effect on the web view itself is
// dropped when the bridge is gone by then). The bridge never answers a page.
//
// Answered: messages from the main frame whose document is on the origin the web view shows
// (UtilityWebViewPort::mainFrameURL) and that origin on the web view's allow list.
// Refused, with one debug line and no effect: a sub-frame; a document on another origin than the
// main frame's (a message that raced a navigation); an origin off the allow list; a body above
// kJSBridgeMaximumBodyBytes or kJSBridgeMaximumBodyDepth, or one that is not JSON; a login or
// logout ("lqLogin", "login-page", "ChangeUserInfo") from a page outside `accountOrigins`; a login
// whose "token" is not a non-empty string or whose "u_id" is neither a string nor an integer in
// [0, 2^53-1]. "openExternalUrl" goes through UtilityWebViewPort::openExternalFromPage (http and
// https only, at most one a second). A login closes the page and shows "登录成功" only after
// `recordLogin` reported it recorded.
//
// Debug lines name handlers, methods and value shapes; addresses appear as scheme://host/path and
// a body as its length. Never a query, a token or a value.
class JSBridge {
public:
    using HandlerName = JSBridgeHandlerName;
    using DebugLog = std::function<void(std::string_view line)>;

    // `accountOrigins`: the pages that may record a login or sign the account out (see
    // accountOriginsFor). Without `debugLog` lines go to UtilityDebugLogger::package.
    JSBridge(UtilityShellActions actions, UtilityWebViewPort& webView, std::vector<UtilityWebOrigin> accountOrigins,
             LQBatchRename::MainExecutor& mainExecutor, DebugLog debugLog = {});
    ~JSBridge();

    JSBridge(const JSBridge&) = delete;
    JSBridge& operator=(const JSBridge&) = delete;

    // The login and user-centre pages' origin: that of the service address (`apiEndpoints.baseURL`)
    // when it parses; the allow list still decides whether it is answered at all.
    static std::vector<UtilityWebOrigin> accountOriginsFor(const UtilityConfiguration& configuration);

    // One script message: the handler name it arrived on, its body as JSON text (what the page
    // posted, serialised by the page shim) and where it came from. Main thread only.
    void handle(std::string_view name, std::string_view body, const JSBridgeMessageSource& source);

private:
    struct Impl;
    void log(std::string_view line) const;

    UtilityShellActions m_actions;
    UtilityWebViewPort& m_webView;
    std::vector<UtilityWebOrigin> m_accountOrigins;
    LQBatchRename::MainExecutor& m_mainExecutor;
    DebugLog m_debugLog;
    // Tasks that reach the web view hold this weakly.
    std::shared_ptr<UtilityWebViewPort*> m_alive;
};

} // namespace Utility

#pragma once

#include "Packages/BatchRenameCore/OperationContracts/EnumRawValue.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {
class Clock;
class MainExecutor;
} // namespace LQBatchRename

namespace Utility {

struct APIEndpoints;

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

// The application's own scheme for pages it serves itself; such pages may post messages but may
// not record a login or sign the account out.
inline constexpr std::string_view kShellInternalScheme = "lqbatchrename-shell";
// A body longer than this (in UTF-8 bytes of its JSON text) is dropped unread.
inline constexpr std::size_t kJSBridgeMaximumBodyBytes = 64 * 1024;
// A body nested deeper than this is dropped.
inline constexpr std::size_t kJSBridgeMaximumBodyDepth = 16;
// "openExternalUrl" opens at most one address per interval; later requests inside it are dropped.
inline constexpr std::chrono::milliseconds kJSBridgeExternalURLInterval{1000};

// Where a script message came from, as the web engine reports it: the frame's URL and whether it
// is the page's main frame. Never taken from the message body.
struct JSBridgeMessageSource {
    std::string frameURL;
    bool isMainFrame = false;

    friend bool operator==(const JSBridgeMessageSource&, const JSBridgeMessageSource&) = default;
};

// Which pages the bridge answers. Origins are written "scheme://host:port" with scheme and host
// in lower case and the port always present (443 for https, 80 for http); see originOf().
struct JSBridgeOriginPolicy {
    // Pages whose messages are handled at all.
    std::vector<std::string> trustedOrigins;
    // Of those, the pages that may record a login or sign the account out (login, user centre).
    std::vector<std::string> accountOrigins;
    // Any page under this scheme is trusted (never for login or logout); empty: none.
    std::string internalScheme;

    // The https origins of the service address (`baseURL`: client pages, login, user centre) and
    // of the advice address (`trAdviceURL`: feedback); account pages: the service origin only. An
    // address that does not parse or is not https adds nothing.
    static JSBridgeOriginPolicy forEndpoints(const APIEndpoints& endpoints,
                                             std::string internalScheme = std::string(kShellInternalScheme));

    // "scheme://host:port" of an absolute URL text with an authority; nothing for anything else
    // (no host, user information, an unparseable text).
    static std::optional<std::string> originOf(std::string_view url);

    friend bool operator==(const JSBridgeOriginPolicy&, const JSBridgeOriginPolicy&) = default;
};

// Turns the messages a shell web page posts into calls on the action table. Lives on the main
// thread; `handle` parses synchronously and every effect runs as its own task on the main executor,
// in message order. The bridge never answers a page. Its only state is the time of the last
// external address it opened.
//
// Refused, with one debug line and no effect: a message from a sub-frame or from an origin outside
// the policy; a body above kJSBridgeMaximumBodyBytes or kJSBridgeMaximumBodyDepth or that is not
// JSON; a login or logout ("lqLogin", "login-page", "ChangeUserInfo") from a page outside
// `accountOrigins`; a login whose "token" is not a non-empty string or whose "u_id" is neither a
// string nor an integer in [0, 2^53-1]; an "openExternalUrl" that is not http or https or comes
// within kJSBridgeExternalURLInterval of the last one opened. A login shows "登录成功" only after
// `recordLogin` reported the login as recorded.
//
// Debug lines name handlers, methods and value shapes; addresses appear as scheme://host/path; a
// body appears as its length. Never a query, a token or a value.
class JSBridge {
public:
    using HandlerName = JSBridgeHandlerName;
    using ResizeWebView = std::function<void(double width, double height)>;
    using DebugLog = std::function<void(std::string_view line)>;

    // `resizeWebView` applies a page's resize request (the web view honours it only when its
    // options allow). Without `debugLog` lines go to UtilityDebugLogger::package.
    JSBridge(UtilityShellActions actions, ResizeWebView resizeWebView, JSBridgeOriginPolicy policy,
             LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock, DebugLog debugLog = {});

    JSBridge(const JSBridge&) = delete;
    JSBridge& operator=(const JSBridge&) = delete;

    // One script message: the handler name it arrived on, its body as JSON text (what the page
    // posted, serialised by the page shim), and where it came from. Main thread only.
    void handle(std::string_view name, std::string_view body, const JSBridgeMessageSource& source);

    const JSBridgeOriginPolicy& policy() const { return m_policy; }

    // The address as a debug line may show it: scheme://host[:port]/path, no query, no fragment,
    // no user information; "<unparseable url>" otherwise.
    static std::string redactedURL(std::string_view url);

private:
    struct Impl;
    void log(std::string_view line) const;

    UtilityShellActions m_actions;
    ResizeWebView m_resizeWebView;
    JSBridgeOriginPolicy m_policy;
    LQBatchRename::MainExecutor& m_mainExecutor;
    const LQBatchRename::Clock& m_clock;
    DebugLog m_debugLog;
    std::optional<std::chrono::system_clock::time_point> m_lastExternalOpen;
};

} // namespace Utility

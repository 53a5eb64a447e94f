#include "UtilityPackage/Utility/WebView/JSBridge.h"

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Utility {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kTopic = "WebView.JSBridge";
constexpr std::string_view kLoginToast = "登录成功";
// The largest integer a page's script can hold exactly.
constexpr std::uint64_t kMaximumUserID = (std::uint64_t{1} << 53) - 1;
// Page-chosen names (handlers, methods) appear in debug lines only this long and only as letters,
// digits and a few marks, so a page cannot write a value or a forged line into the log.
constexpr std::size_t kMaximumLoggedNameLength = 48;

std::string loggableName(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, kMaximumLoggedNameLength)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        out.push_back(plain ? c : '?');
    }
    if (name.size() > kMaximumLoggedNameLength) out += "...";
    return out;
}

// Deepest nesting of arrays and objects in a JSON text, strings skipped; stops counting past
// `limit`. The parser is only run on texts within the limit.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

// The run-time shape of a value as debug lines show it.
std::string_view typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "Null";
    case Json::value_t::boolean: return "Bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "Int";
    case Json::value_t::number_float: return "Double";
    case Json::value_t::string: return "String";
    case Json::value_t::array: return "Array";
    case Json::value_t::object: return "Dictionary";
    default: return "Unknown";
    }
}

// A value's shape: "nil" when absent, "{key=Type, ...}" (sorted) for a dictionary, else its type.
std::string debugDescription(const Json* value) {
    if (value == nullptr) return "nil";
    if (!value->is_object()) return std::string(typeName(*value));
    std::vector<std::string> items;
    for (const auto& [key, entry] : value->items()) items.push_back(loggableName(key) + "=" + std::string(typeName(entry)));
    std::sort(items.begin(), items.end());
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out + "}";
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* textMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The method under "method", else under "name", when it is text.
const std::string* methodOf(const Json& object) {
    if (const std::string* method = textMember(object, "method")) return method;
    return textMember(object, "name");
}

std::optional<double> number(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

struct ProcessMessage {
    std::string method;
    const Json* data = nullptr; // absent when the body has no "data"
};

// A process message: a dictionary with a text "method" (or "name") and an optional "data"; one
// "process-message"/"IPCWC" envelope is unwrapped when its data is such a dictionary itself.
std::optional<ProcessMessage> processMessage(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const std::string* method = methodOf(body);
    if (method == nullptr) return std::nullopt;
    ProcessMessage message{*method, member(body, "data")};
    if ((message.method == "process-message" || message.method == "IPCWC") && message.data != nullptr &&
        message.data->is_object()) {
        const Json& inner = *message.data;
        if (const std::string* innerMethod = methodOf(inner)) {
            const Json* innerData = member(inner, "data");
            message = ProcessMessage{*innerMethod, innerData != nullptr ? innerData : &inner};
        }
    }
    return message;
}

// The login's user id as text: a string as it is, an integer in [0, 2^53-1] in decimal.
std::optional<std::string> userIDText(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_unsigned()) {
        const auto id = value->get<std::uint64_t>();
        if (id <= kMaximumUserID) return std::to_string(id);
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto id = value->get<std::int64_t>();
        if (id >= 0 && static_cast<std::uint64_t>(id) <= kMaximumUserID) return std::to_string(id);
    }
    return std::nullopt;
}

bool contains(const std::vector<UtilityWebOrigin>& list, const UtilityWebOrigin& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::vector<UtilityWebOrigin> JSBridge::accountOriginsFor(const UtilityConfiguration& configuration) {
    std::vector<UtilityWebOrigin> origins;
    if (auto service = UtilityWebOrigin::of(configuration.apiEndpoints.baseURL)) origins.push_back(std::move(*service));
    return origins;
}

// The message handling, apart from the class so the JSON type stays out of the header.
struct JSBridge::Impl {
    enum class Trust { refused, page, account };

    // Whether the message is answered, and whether its page may log in or out: the posting
    // document must be on the origin the main frame shows, and that origin on the allow list.
    static Trust trustOf(const JSBridge& bridge, const JSBridgeMessageSource& source) {
        const std::string mainFrameURL = bridge.m_webView.mainFrameURL();
        const UtilityWebOriginAllowList& allowList = bridge.m_webView.allowList();
        const auto documentOrigin = UtilityWebOrigin::of(source.documentURL);
        const auto mainFrameOrigin = UtilityWebOrigin::of(mainFrameURL);
        if (!documentOrigin || !mainFrameOrigin || *documentOrigin != *mainFrameOrigin) return Trust::refused;
        if (!allowList.allowsURL(mainFrameURL) || !allowList.allowsURL(source.documentURL)) return Trust::refused;
        return contains(bridge.m_accountOrigins, *mainFrameOrigin) ? Trust::account : Trust::page;
    }

    // Runs the action with the arguments as a task of its own on the main executor; an empty
    // slot does nothing.
    template <class Action, class... Arguments>
    static void post(JSBridge& bridge, const Action& action, Arguments... arguments) {
        bridge.m_mainExecutor.post([action, arguments...] { action(arguments...); });
    }

    // Runs `effect` on the web view as a task of its own, unless the bridge (and with it the web
    // view) is gone by then.
    static void postToWebView(JSBridge& bridge, std::function<void(UtilityWebViewPort&)> effect) {
        bridge.m_mainExecutor.post([alive = std::weak_ptr<UtilityWebViewPort*>(bridge.m_alive), effect = std::move(effect)] {
            if (const auto webView = alive.lock()) effect(**webView);
        });
    }

    static void handleLogin(JSBridge& bridge, const Json& body, Trust trust) {
        if (trust != Trust::account) {
            bridge.log("refused login: not a login or user-centre page");
            return;
        }
        if (!body.is_object()) return;
        const std::string* token = textMember(body, "token");
        const auto userID = userIDText(member(body, "u_id"));
        if (token == nullptr || token->empty() || !userID) {
            bridge.log("refused login body=" + debugDescription(&body) +
                       (token != nullptr && token->empty() ? " (empty token)" : "") +
                       (!userID ? " (u_id not a string or an integer up to 2^53-1)" : ""));
            return;
        }
        bridge.log("dispatch login -> Shell recordLogin");
        // The toast follows the recording in the same task, so it never shows for a login that was
        // not recorded.
        bridge.m_mainExecutor.post([actions = bridge.m_actions, token = *token, userID = *userID] {
            actions.recordLogin(token, userID);
            actions.closeWebView();
            actions.showToast(std::string(kLoginToast));
        });
    }

    static void openExternal(JSBridge& bridge, const Json* data) {
        const std::string* text = nullptr;
        if (data != nullptr && data->is_string()) text = &data->get_ref<const std::string&>();
        else if (data != nullptr) text = textMember(*data, "url");
        if (text == nullptr || !UtilityURL::parse(*text)) return;
        bridge.log("dispatch openExternalUrl -> web view " + redactedAddress(*text));
        postToWebView(bridge, [url = *text, log = bridge.m_debugLog](UtilityWebViewPort& webView) {
            if (webView.openExternalFromPage(url)) return;
            const std::string line = "refused openExternalUrl: not an http(s) address or too soon after the last one";
            if (log) log(line);
            else UtilityDebugLogger::package(kTopic, line);
        });
    }

    static void handleProcess(JSBridge& bridge, const Json& body, Trust trust) {
        const auto message = processMessage(body);
        if (!message) {
            bridge.log("ignored malformed process body=" + debugDescription(&body));
            return;
        }
        const std::string& method = message->method;
        bridge.log("process method=" + loggableName(method) + " data=" + debugDescription(message->data));
        const UtilityShellActions& actions = bridge.m_actions;
        if (method == "resize") {
            const Json* data = message->data;
            if (data == nullptr || !data->is_object()) return;
            const auto width = number(member(*data, "width"));
            const auto height = number(member(*data, "height"));
            if (!width || !height) return;
            postToWebView(bridge, [width = *width, height = *height](UtilityWebViewPort& webView) {
                webView.resizeFromPage(width, height);
            });
        } else if (method == "destroyWindow") {
            post(bridge, actions.closeWebViewAfterPageDestroy);
        } else if (method == "closeWindow") {
            post(bridge, actions.closeWebView);
        } else if (method == "exitAll" || method == "exitapp") {
            bridge.log("dispatch " + method + " -> Shell exitApplication");
            post(bridge, actions.exitApplication);
        } else if (method == "login-page") {
            if (message->data != nullptr) handleLogin(bridge, *message->data, trust);
        } else if (method == "ChangeUserInfo") {
            if (trust != Trust::account) {
                bridge.log("refused ChangeUserInfo: not a login or user-centre page");
                return;
            }
            bridge.m_mainExecutor.post([close = actions.closeWebView, logout = actions.logoutCurrentAccount] {
                close();
                logout();
            });
        } else if (method == "openExternalUrl") {
            openExternal(bridge, message->data);
        } else {
            bridge.log("unhandled process method=" + loggableName(method));
        }
    }
};

JSBridge::JSBridge(UtilityShellActions actions, UtilityWebViewPort& webView, std::vector<UtilityWebOrigin> accountOrigins,
                   LQBatchRename::MainExecutor& mainExecutor, DebugLog debugLog)
    : m_actions(std::move(actions)), m_webView(webView), m_accountOrigins(std::move(accountOrigins)),
      m_mainExecutor(mainExecutor), m_debugLog(std::move(debugLog)),
      m_alive(std::make_shared<UtilityWebViewPort*>(&webView)) {}

JSBridge::~JSBridge() = default;

void JSBridge::log(std::string_view line) const {
    if (m_debugLog) m_debugLog(line);
    else UtilityDebugLogger::package(kTopic, line);
}

void JSBridge::handle(std::string_view name, std::string_view body, const JSBridgeMessageSource& source) {
    const std::string handlerText = loggableName(name);
    log("received handler=" + handlerText + " from=" + redactedAddress(source.documentURL) +
        " length=" + std::to_string(body.size()));
    const auto handler = BatchRenameCore::fromRawValue<HandlerName>(name);
    if (!handler) {
        log("ignored unknown handler=" + handlerText);
        return;
    }
    if (!source.isMainFrame) {
        log("refused handler=" + handlerText + ": not the page's main frame");
        return;
    }
    const Impl::Trust trust = Impl::trustOf(*this, source);
    if (trust == Impl::Trust::refused) {
        log("refused handler=" + handlerText + ": origin not allowed");
        return;
    }
    if (body.size() > kJSBridgeMaximumBodyBytes) {
        log("refused handler=" + handlerText + ": body too large");
        return;
    }
    if (*handler == HandlerName::lqClose) {
        log("dispatch lqClose -> Shell closeWebViewAfterPageDestroy");
        Impl::post(*this, m_actions.closeWebViewAfterPageDestroy);
        return;
    }
    if (nestingDepth(body, kJSBridgeMaximumBodyDepth) > kJSBridgeMaximumBodyDepth) {
        log("refused handler=" + handlerText + ": body nested too deeply");
        return;
    }
    const Json parsed = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        log("ignored handler=" + handlerText + ": body is not JSON");
        return;
    }
    if (*handler == HandlerName::lqLogin) Impl::handleLogin(*this, parsed, trust);
    else Impl::handleProcess(*this, parsed, trust);
}

} // namespace Utility

#include "UtilityPackage/Utility/API/APIClient.h"

#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/API/APIDebugRedaction.h"
#include "UtilityPackage/Utility/API/UtilityAPIPath.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/ClientAdResponse.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

#include <array>
#include <cassert>
#include <optional>
#include <utility>

namespace Utility {
namespace {

constexpr std::size_t kNonceLength = 10;
constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr std::string_view kJSONContentType = "application/json";

// The success codes of the device-login and ad answers, compared as exact text.
bool isServiceOK(const std::optional<std::string>& code) { return code == "200" || code == "200.0"; }

std::string methodText(const HTTPRequest& request) { return request.method.empty() ? "GET" : request.method; }

std::optional<std::string> versionOrNone(std::string_view versionInfo) {
    if (versionInfo.empty()) return std::nullopt;
    return std::string(versionInfo);
}

// The description of a transport failure as a log line shows it.
std::string describe(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const HTTPTransportError*>(&error))
        return std::string(transport->errorDescription());
    if (const auto* api = dynamic_cast<const APIError*>(&error)) return api->errorDescription();
    return error.what();
}

void toShellLogger(std::string_view topic, std::string_view message) { UtilityDebugLogger::package(topic, message); }

} // namespace

APIClient::APIClient(const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> session,
                     BatchRenameCore::JSONReadLimits decoder)
    : APIClient(configuration, std::move(session), decoder, toShellLogger) {}

APIClient::APIClient(const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> session,
                     BatchRenameCore::JSONReadLimits decoder, APIDebugLog debugLog)
    : m_session(std::move(session)),
      m_decoder(decoder),
      m_urlBuilder(configuration.apiEndpoints),
      m_signingService(configuration.signingKeys),
      m_requestBuilder(configuration.appIdentity, SigningService(configuration.signingKeys)),
      m_debugLog(debugLog ? std::move(debugLog) : APIDebugLog(toShellLogger)) {
    assert(m_session != nullptr);
}

// MARK: Calls

DoLoadInfoData APIClient::fetchDoLoadInfo(std::int64_t install, std::string_view machineID,
                                          std::string_view packageName, std::string_view versionInfo) const {
    const HTTPRequest request = doLoadInfoRequest(install, machineID, packageName, versionInfo);
    const std::string body = exchange(request);
    const auto envelope = APIResponse<DoLoadInfoData>::fromJSON(decodeBody(body));
    if (envelope.isSuccess() && envelope.payload()) return *envelope.payload();
    throw APIError::businessError(envelope.errorMessage());
}

std::vector<UtilityClientAdInfo> APIClient::fetchClientAd(std::string_view machineID,
                                                          std::string_view versionInfo) const {
    const auto answer = send<ClientAdResponse>(clientAdRequest(machineID, versionInfo));
    if (!isServiceOK(answer.code)) return {};
    return answer.result.value_or(std::vector<UtilityClientAdInfo>{});
}

std::string APIClient::fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                         std::string_view versionInfo) const {
    const auto answer = send<FlexibleStringDictionary>(deviceUserIdRequest(machineID, packageName, versionInfo));
    if (!isServiceOK(answer.value("code"))) return {};
    return answer.value("u_id").value_or(std::string());
}

UserData APIClient::fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                                  std::string_view packageName, std::string_view versionInfo) const {
    return send<UserData>(userDataRequest(uId, token, machineID, packageName, versionInfo));
}

void APIClient::postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) const {
    std::optional<std::string> url = m_urlBuilder.clientLogsURL();
    if (!url) throw APIError::invalidURL();
    HTTPRequest request = baseRequest("POST", std::move(*url));
    request.body = HTTPRequestBuilder::buildJSONBody(payload);
    request.setHeader("Content-Type", std::string(kJSONContentType));
    if (logBody) log(apiDebugName(request) + " Body", APIDebugRedaction::bodyText(request.body));
    (void)send<FlexibleStringDictionary>(request);
}

// MARK: Requests

HTTPRequest APIClient::clientUpdateSetRequest(const UtilityUpdateRequestContext& context) const {
    const std::string query = m_requestBuilder.buildClientUpdateSetQuery(context, true);
    std::optional<std::string> url = m_urlBuilder.clientUpdateSetURL(query);
    if (!url) throw APIError::invalidURL();
    return baseRequest("GET", std::move(*url));
}

HTTPRequest APIClient::clientAdRequest(std::string_view machineID, std::string_view versionInfo) const {
    BatchRenameCore::JSONObject signed_{
        {"m_id", std::string(machineID)},
        {"version_information", std::string(versionInfo)},
        {"source", "WC"},
        {"nonce_str", m_signingService.nonce(kNonceLength)},
    };
    const std::string sign = m_signingService.wssGenerateSign(signed_);
    ParameterSet form;
    for (const auto& [key, value] : signed_) form.emplace(key, value.asString());
    form.emplace("sign", sign);

    std::optional<std::string> url = m_urlBuilder.clientAdURL("");
    if (!url) throw APIError::invalidURL();
    HTTPRequest request = baseRequest("POST", std::move(*url));
    request.body = HTTPRequestBuilder::buildQuery(form, true);
    request.setHeader("Content-Type", std::string(kFormContentType));
    return request;
}

HTTPRequest APIClient::deviceUserIdRequest(std::string_view machineID, std::string_view packageName,
                                           std::string_view versionInfo) const {
    const std::string& baseURL = m_urlBuilder.endpoints().baseURL;
    return signedQueryRequest({}, machineID, packageName, versionInfo, [&](std::string_view query) {
        return URLBuilder::makeURL(baseURL, UtilityAPIPath::qmGetGetMidUser, query);
    });
}

HTTPRequest APIClient::doLoadInfoRequest(std::int64_t install, std::string_view machineID,
                                         std::string_view packageName, std::string_view versionInfo) const {
    return signedQueryRequest({{"install", std::to_string(install)}}, machineID, packageName, versionInfo,
                              [&](std::string_view query) { return m_urlBuilder.doLoadInfoURL(query); });
}

HTTPRequest APIClient::userDataRequest(std::string_view uId, std::string_view token, std::string_view machineID,
                                       std::string_view packageName, std::string_view versionInfo) const {
    const ParameterSet own{{"u_id", uId.empty() ? std::string("0") : std::string(uId)}, {"token", std::string(token)}};
    const std::string& baseURL = m_urlBuilder.endpoints().baseURL;
    return signedQueryRequest(own, machineID, packageName, versionInfo, [&](std::string_view query) {
        return URLBuilder::makeURL(baseURL, UtilityAPIPath::getUserData, query);
    });
}

HTTPRequest APIClient::signedQueryRequest(
    const ParameterSet& parameters, std::string_view machineID, std::string_view packageName,
    std::string_view versionInfo,
    const std::function<std::optional<std::string>(std::string_view)>& makeAddress) const {
    const ParameterSet common =
        m_requestBuilder.wcCommonParameters(machineID, packageName, versionOrNone(versionInfo));
    const std::string query =
        HTTPRequestBuilder::buildSignedQuery(parameters, common, m_signingService.keys().wcKey, true);
    std::optional<std::string> url = makeAddress(query);
    if (!url) throw APIError::invalidURL();
    return baseRequest("GET", std::move(*url));
}

HTTPRequest APIClient::baseRequest(std::string method, std::string url) const {
    HTTPRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = HTTPRequest::defaultTimeout;
    m_requestBuilder.applyCommonHeaders(request);
    return request;
}

// MARK: Exchange

std::string APIClient::exchange(const HTTPRequest& request) const {
    const std::string name = apiDebugName(request);
    logRequest(request);
    HTTPResponse response;
    try {
        response = m_session->send(request);
    } catch (const std::exception& error) {
        log(name + " Error", describe(error));
        throw;
    } catch (...) {
        log(name + " Error", "The request failed.");
        throw;
    }
    logResponse(response.body, response, request);
    // A status code below 100 is no HTTP status.
    const int status = response.statusCode >= 100 ? response.statusCode : -1;
    if (status < 200 || status > 299) {
        const APIError error = APIError::httpError(status);
        log(name + " Error", error.errorDescription());
        throw error;
    }
    return std::move(response.body);
}

BatchRenameCore::JSONValue APIClient::decodeBody(const std::string& body) const {
    return BatchRenameCore::parseJSON(body, m_decoder);
}

// MARK: Debug lines

std::string APIClient::apiDebugName(const HTTPRequest& request) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEndings{{
        {"/Index/UserLogin/DoloadInfo", "DoLoadInfo"},
        {"/Index/UserLogin/DoMidLogin", "DoMidLogin"},
        {"/Index/UserLogin/GetUserData", "GetUserData"},
        {"/logs/clientlogs", "ClientLogUploader"},
        {"/ClientUpdateSetMac", "ClientUpdateSetMac"},
        {"/Index/Ad/clientAd", "ClientAd"},
    }};
    if (request.url.empty()) return "APIClient";
    const std::optional<UtilityURL> url = UtilityURL::parse(request.url);
    if (!url) return "APIClient";
    const std::string_view path = url->path;
    for (const auto& [ending, name] : kEndings)
        if (path.ends_with(ending)) return std::string(name);
    // The last path component: trailing "/" ignored, "/" itself for the root.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    if (trimmed == "/") return "/";
    const std::size_t slash = trimmed.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return last.empty() ? "APIClient" : std::string(last);
}

void APIClient::logRequest(const HTTPRequest& request) const {
    const std::string name = apiDebugName(request);
    log(name, methodText(request) + " " + APIDebugRedaction::addressText(request.url));
    if (name == "ClientAd" && !request.body.empty() && BatchRenameCore::UnicodeText::isValidUTF8(request.body))
        log(name + " Body", APIDebugRedaction::bodyText(request.body));
}

void APIClient::logResponse(std::string_view data, const HTTPResponse& response, const HTTPRequest& request) const {
    const std::string name = apiDebugName(request);
    const int status = response.statusCode >= 100 ? response.statusCode : -1;
    const std::string& url = response.url.empty() ? request.url : response.url;
    log(name + " Response", std::to_string(status) + " " + APIDebugRedaction::addressText(url));
    log(name + " Response Body", APIDebugRedaction::bodyText(data));
}

void APIClient::logSkippedRequest(const HTTPRequest& request, std::string_view reason) const {
    log(apiDebugName(request) + " Skipped", methodText(request) + " " + APIDebugRedaction::addressText(request.url) +
                                                " reason=" + std::string(reason));
}

void APIClient::log(std::string_view topic, std::string_view message) const { m_debugLog(topic, message); }

} // namespace Utility

// Temporary definitions of the neighbouring modules' functions that the client's tests link
// against while those modules are built beside this one. They follow the same rules as the
// real definitions; this file goes away when the modules meet.

#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"
#include "Packages/BatchRenameCore/OperationContracts/UnicodeText.h"
#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/API/ServiceJSONWriter.h"
#include "UtilityPackage/Utility/API/SigningRandomSource.h"
#include "UtilityPackage/Utility/API/SigningService.h"
#include "UtilityPackage/Utility/API/URLBuilder.h"
#include "UtilityPackage/Utility/API/URLQueryEncoding.h"
#include "UtilityPackage/Utility/API/UtilityAPIPath.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"
#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"
#include "UtilityPackage/Utility/Network/HTTPMessages.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace Utility {

using BatchRenameCore::JSONValue;

// ---- Configuration ----------------------------------------------------------------------------

ShellBranding::ShellBranding(std::optional<ImageSource> logo, std::optional<ImageSource> trayIcon,
                             std::optional<ImageSource> aboutIcon, std::string titleText,
                             ColorSource titleBarBackgroundColor, double titleBarBackgroundOpacity,
                             ColorSource bottomBarBackgroundColor, double bottomBarBackgroundOpacity)
    : logo(std::move(logo)), trayIcon(std::move(trayIcon)), aboutIcon(std::move(aboutIcon)),
      titleText(std::move(titleText)), titleBarBackgroundColor(std::move(titleBarBackgroundColor)),
      titleBarBackgroundOpacity(titleBarBackgroundOpacity),
      bottomBarBackgroundColor(std::move(bottomBarBackgroundColor)),
      bottomBarBackgroundOpacity(bottomBarBackgroundOpacity) {}

ShellBranding::ShellBranding(std::optional<ImageSource> logo, std::string titleText,
                             ColorSource titleBarBackgroundColor, double titleBarBackgroundOpacity,
                             ColorSource bottomBarBackgroundColor, double bottomBarBackgroundOpacity)
    : ShellBranding(std::move(logo), std::nullopt, std::nullopt, std::move(titleText),
                    std::move(titleBarBackgroundColor), titleBarBackgroundOpacity,
                    std::move(bottomBarBackgroundColor), bottomBarBackgroundOpacity) {}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool urlCharacterAllowed(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::string_view("\\<>\"{}|^`").find(static_cast<char>(c)) == std::string_view::npos;
}

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<UtilityURL> UtilityURL::parse(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!urlCharacterAllowed(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (text[i] == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return std::nullopt;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    UtilityURL url;
    url.scheme = std::string(text.substr(0, colon));
    for (char c : url.scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (authority.find('@') != std::string_view::npos) return std::nullopt;
        std::string_view portText;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            url.host = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portText = after.substr(1);
                if (portText.empty()) return std::nullopt;
            }
        } else {
            const std::size_t portColon = authority.find(':');
            url.host = std::string(authority.substr(0, portColon));
            if (portColon != std::string_view::npos) {
                portText = authority.substr(portColon + 1);
                if (portText.empty()) return std::nullopt;
            }
            for (char c : url.host)
                if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '.' && c != '_') return std::nullopt;
        }
        if (!portText.empty()) {
            unsigned value = 0;
            const auto result = std::from_chars(portText.data(), portText.data() + portText.size(), value);
            if (result.ec != std::errc{} || result.ptr != portText.data() + portText.size() || value > 65535)
                return std::nullopt;
            url.port = static_cast<std::uint16_t>(value);
        }
    }
    url.path = std::string(rest);
    return url;
}

std::string UtilityURL::text() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// ---- Diagnostics ------------------------------------------------------------------------------

void UtilityDebugLogger::host(std::string_view, std::string_view) {}
void UtilityDebugLogger::package(std::string_view, std::string_view) {}

// ---- Query encoding, URL builder --------------------------------------------------------------

bool isQueryComponentSafe(unsigned char byte) {
    if (isAlpha(static_cast<char>(byte)) || isDigit(static_cast<char>(byte))) return true;
    return std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percentEncodeQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isQueryComponentSafe(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

bool isPercentEncodedQuery(std::string_view query) {
    for (std::size_t i = 0; i < query.size(); ++i) {
        const auto byte = static_cast<unsigned char>(query[i]);
        if (isQueryComponentSafe(byte) || byte == '&' || byte == '=' || byte == '+') continue;
        if (byte == '%' && i + 2 < query.size() && hexValue(query[i + 1]) >= 0 && hexValue(query[i + 2]) >= 0) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

URLBuilder::URLBuilder(APIEndpoints endpoints) : m_endpoints(std::move(endpoints)) {}

std::optional<std::string> URLBuilder::makeURL(std::string_view endpoint, std::string_view path, std::string_view query) {
    std::optional<UtilityURL> url = UtilityURL::parse(endpoint);
    if (!url || !url->hasAuthority || url->host.empty()) return std::nullopt;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty()) {
            if (!url->path.ends_with('/')) url->path.push_back('/');
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (char c : piece) {
                const auto byte = static_cast<unsigned char>(c);
                if (isAlpha(c) || isDigit(c) ||
                    std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos) {
                    url->path.push_back(c);
                } else {
                    url->path.push_back('%');
                    url->path.push_back(kHex[byte >> 4]);
                    url->path.push_back(kHex[byte & 0x0F]);
                }
            }
        }
        start = end + 1;
    }
    if (!query.empty()) {
        if (!isPercentEncodedQuery(query)) return std::nullopt;
        url->query = std::string(query);
    }
    return url->text();
}

std::optional<std::string> URLBuilder::clientUpdateSetURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::clientUpdateSet, query);
}
std::optional<std::string> URLBuilder::doLoadInfoURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::doLoadInfo, query);
}
std::optional<std::string> URLBuilder::clientLogsURL() const {
    return makeURL(m_endpoints.logsURL, UtilityAPIPath::clientLogs, {});
}
std::optional<std::string> URLBuilder::clientAdURL(std::string_view query) const {
    return makeURL(m_endpoints.wssURL, UtilityAPIPath::clientAd, query);
}

// ---- Signing ----------------------------------------------------------------------------------

std::uint64_t SystemSigningRandomSource::nextUInt64() {
    std::uint64_t value = 0;
    BatchRenameCore::fillSecureRandom(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    return value;
}

SystemSigningRandomSource& SystemSigningRandomSource::shared() {
    static SystemSigningRandomSource source;
    return source;
}

namespace {

std::shared_ptr<const LQBatchRename::Clock> systemClock() {
    static const auto clock = std::make_shared<const LQBatchRename::SystemClock>();
    return clock;
}

std::shared_ptr<SigningRandomSource> systemRandom() {
    return std::shared_ptr<SigningRandomSource>(&SystemSigningRandomSource::shared(), [](SigningRandomSource*) {});
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void appendEscaped(std::string& out, const std::string& text, bool escapeSlash) {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(text))
        throw BatchRenameCore::EncodingError(BatchRenameCore::EncodingError::Case::invalidUTF8, {});
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '/': out += escapeSlash ? "\\/" : "/"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void appendJSON(std::string& out, const JSONValue& value, bool escapeSlash) {
    switch (value.kind()) {
    case JSONValue::Kind::string: appendEscaped(out, value.asString(), escapeSlash); break;
    case JSONValue::Kind::integer: out += std::to_string(value.asInteger()); break;
    case JSONValue::Kind::number: {
        if (!std::isfinite(value.asNumber()))
            throw BatchRenameCore::EncodingError(BatchRenameCore::EncodingError::Case::nonFiniteNumber, {});
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.asNumber());
        out.append(buffer, result.ptr);
        break;
    }
    case JSONValue::Kind::boolean: out += value.asBoolean() ? "true" : "false"; break;
    case JSONValue::Kind::null: out += "null"; break;
    case JSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const JSONValue& element : value.asArray()) {
            if (!first) out.push_back(',');
            first = false;
            appendJSON(out, element, escapeSlash);
        }
        out.push_back(']');
        break;
    }
    case JSONValue::Kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [name, member] : value.asObject()) {
            if (!first) out.push_back(',');
            first = false;
            appendEscaped(out, name, escapeSlash);
            out.push_back(':');
            appendJSON(out, member, escapeSlash);
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

std::string writeServiceJSON(const JSONValue& value, const JSONWritingOptions& options) {
    std::string out;
    appendJSON(out, value, !options.withoutEscapingSlashes);
    return out;
}

SigningService::SigningService(SigningKeys keys) : SigningService(std::move(keys), systemClock(), systemRandom()) {}

SigningService::SigningService(SigningKeys keys, std::shared_ptr<const LQBatchRename::Clock> clock,
                               std::shared_ptr<SigningRandomSource> random)
    : m_keys(std::move(keys)), m_clock(std::move(clock)), m_random(std::move(random)) {}

std::string SigningService::randomBit(std::size_t length) {
    return randomBit(length, *systemClock(), SystemSigningRandomSource::shared());
}

std::string SigningService::randomBit(std::size_t length, const LQBatchRename::Clock& clock, SigningRandomSource& random) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    std::string nonce = std::to_string(millis);
    constexpr std::uint64_t kCount = nonceAlphabet.size();
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % kCount + 1) % kCount;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint64_t draw = random.nextUInt64();
        while (draw > limit) draw = random.nextUInt64();
        nonce.push_back(nonceAlphabet[draw % kCount]);
    }
    return nonce;
}

std::string SigningService::nonce(std::size_t length) const { return randomBit(length, *m_clock, *m_random); }

std::string SigningService::md5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

std::string SigningService::wssGenerateSign(const BatchRenameCore::JSONObject& parameters) const {
    std::string text;
    try {
        text = writeServiceJSON(JSONValue(parameters));
    } catch (const BatchRenameCore::EncodingError&) {
        return {};
    }
    return upper(md5(text + m_keys.wssKey));
}

// ---- Request builder --------------------------------------------------------------------------

HTTPRequestBuilder::HTTPRequestBuilder(AppIdentity appIdentity, SigningService signingService)
    : m_appIdentity(std::move(appIdentity)), m_signingService(std::move(signingService)) {}

void HTTPRequestBuilder::applyCommonHeaders(HTTPRequest& request) const {
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Channel", m_appIdentity.channel);
    request.setHeader("X-GID", m_appIdentity.gID);
}

ParameterSet HTTPRequestBuilder::wcCommonParameters(std::string_view machineID, std::string_view packageName,
                                                    const std::optional<std::string>& versionInformation) const {
    return {{"m_id", std::string(machineID)},
            {"nonce_str", m_signingService.nonce(10)},
            {"version_information", versionInformation.value_or(m_appIdentity.marketingVersion)},
            {"package_name", std::string(packageName)}};
}

std::string HTTPRequestBuilder::buildClientUpdateSetQuery(const UtilityUpdateRequestContext& context,
                                                          bool encodeOutput) const {
    std::string_view userId = context.userId;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!userId.empty() && blank(userId.front())) userId.remove_prefix(1);
    while (!userId.empty() && blank(userId.back())) userId.remove_suffix(1);
    const ParameterSet own{{"u_id", userId.empty() ? std::string("0") : std::string(userId)}, {"system", context.system}};
    const ParameterSet common = wcCommonParameters(
        context.machineID, context.packageName,
        context.versionInfo.empty() ? std::nullopt : std::optional<std::string>(context.versionInfo));
    return buildSignedQuery(own, common, m_signingService.keys().wcKey, encodeOutput);
}

std::string HTTPRequestBuilder::buildQuery(const ParameterSet& parameters, bool encode) {
    std::string out;
    for (const auto& [key, value] : parameters) {
        if (!out.empty()) out.push_back('&');
        out += encode ? percentEncodeQueryComponent(key) : key;
        out.push_back('=');
        out += encode ? percentEncodeQueryComponent(value) : value;
    }
    return out;
}

std::string HTTPRequestBuilder::buildSignedQuery(const ParameterSet& parameters, const ParameterSet& commonParameters,
                                                 std::string_view key, bool encodeOutput) {
    ParameterSet merged = parameters;
    for (const auto& [name, value] : commonParameters) merged.insert_or_assign(name, value);
    const std::string plain = buildQuery(merged, false);
    std::string digestText = plain;
    if (!key.empty()) digestText += (plain.empty() ? "key=" : "&key=") + std::string(key);
    merged.insert_or_assign("sign", upper(SigningService::md5(digestText)));
    return buildQuery(merged, encodeOutput);
}

std::string HTTPRequestBuilder::buildJSONBody(const BatchRenameCore::JSONObject& parameters,
                                              const JSONWritingOptions& options) {
    return writeServiceJSON(JSONValue(parameters), options);
}

ParameterSet HTTPRequestBuilder::buildBehaviorLogPayload(std::string_view data, std::string_view sourceSys,
                                                         std::string_view signKey) {
    return {{"data", std::string(data)},
            {"sign", upper(SigningService::md5(std::string(data) + std::string(signKey)))},
            {"source_sys", std::string(sourceSys)}};
}

// ---- APIError ----



APIError APIError::httpError(int statusCode) {
    APIError error;
    error.kind = Case::httpError;
    error.statusCode = statusCode;
    return error;
}

APIError APIError::businessError(std::string message) {
    APIError error;
    error.kind = Case::businessError;
    error.message = std::move(message);
    return error;
}

APIError APIError::invalidURL() {
    return APIError{};
}

const char* APIError::what() const noexcept {
    switch (kind) {
    case Case::httpError: return "httpError";
    case Case::businessError: return "businessError";
    case Case::invalidURL: return "invalidURL";
    }
    return "APIError";
}

std::string APIError::errorDescription() const {
    switch (kind) {
    case Case::httpError: return "HTTP " + std::to_string(statusCode);
    case Case::businessError: return message;
    case Case::invalidURL: return "Invalid URL";
    }
    return {};
}

bool operator==(const APIError& a, const APIError& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case APIError::Case::httpError: return a.statusCode == b.statusCode;
    case APIError::Case::businessError: return a.message == b.message;
    case APIError::Case::invalidURL: return true;
    }
    return false;
}

// ---- APIResponse ----


std::optional<std::string> readAPIResponseStatusText(const BatchRenameCore::JSONObjectReader& reader,
                                                     APIResponseCodingKeys key) {
    return reader.optionalString(BatchRenameCore::rawValue(key));
}

// ---- FlexibleString ----



using BatchRenameCore::JSONValue;

namespace {

// The shortest text that reads back to the same double ("2.5", "1e+20").
std::string shortestText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc{}) return {};
    return std::string(buffer, result.ptr);
}

std::string numberText(double value) {
    // [-2^63, 2^63) holds exactly the doubles that convert to a signed 64-bit integer; the
    // bounds are powers of two, so comparing against them as doubles is exact.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double pastHighest = 9223372036854775808.0;
    if (std::isfinite(value) && std::trunc(value) == value && value >= lowest && value < pastHighest)
        return std::to_string(static_cast<std::int64_t>(value));
    // A fraction, or a whole number beyond the 64-bit range: the double's own shortest text.
    return shortestText(value);
}

} // namespace

std::optional<std::string> flexibleStringValue(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::string: return value.asString();
    case JSONValue::Kind::integer: return std::to_string(value.asInteger());
    case JSONValue::Kind::number: return numberText(value.asNumber());
    case JSONValue::Kind::boolean: return std::string(value.asBoolean() ? "1" : "0");
    case JSONValue::Kind::null:
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObject& object,
                                                         std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    return flexibleStringValue(member->second);
}

std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObjectReader& reader,
                                                         std::string_view key) {
    return decodeFlexibleStringIfPresent(reader.object(), key);
}

FlexibleStringDictionary FlexibleStringDictionary::fromJSON(const JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    FlexibleStringDictionary dictionary;
    for (const auto& [name, member] : reader.object()) {
        const DynamicCodingKey key(name);
        if (std::optional<std::string> text = flexibleStringValue(member))
            dictionary.values.insert_or_assign(key.stringValue, std::move(*text));
    }
    return dictionary;
}

std::optional<std::string> FlexibleStringDictionary::value(std::string_view key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// ---- HTTPMessages ----



namespace {

bool sameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

} // namespace

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (sameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

void setHeaderValue(HTTPHeaderFields& fields, std::string_view name, std::string value) {
    auto first = std::find_if(fields.begin(), fields.end(), [&](const auto& field) { return sameName(field.first, name); });
    if (first == fields.end()) {
        fields.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    fields.erase(std::remove_if(std::next(first), fields.end(), [&](const auto& field) { return sameName(field.first, name); }),
                 fields.end());
}

// ---- HTTPTransportError ----


const char* HTTPTransportError::what() const noexcept {
    switch (kind) {
    case Case::invalidRequest: return "invalidRequest";
    case Case::unsupportedScheme: return "unsupportedScheme";
    case Case::cannotFindHost: return "cannotFindHost";
    case Case::cannotConnect: return "cannotConnect";
    case Case::timedOut: return "timedOut";
    case Case::secureConnectionFailed: return "secureConnectionFailed";
    case Case::responseTooLarge: return "responseTooLarge";
    case Case::connectionLost: return "connectionLost";
    case Case::transportFailed: return "transportFailed";
    }
    return "HTTPTransportError";
}

std::string_view HTTPTransportError::errorDescription() const noexcept {
    switch (kind) {
    case Case::invalidRequest: return "The request could not be sent as it is.";
    case Case::unsupportedScheme: return "The address uses a scheme other than http or https.";
    case Case::cannotFindHost: return "The server's host name could not be found.";
    case Case::cannotConnect: return "Could not connect to the server.";
    case Case::timedOut: return "The request timed out.";
    case Case::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case Case::responseTooLarge: return "The server's answer is too large.";
    case Case::connectionLost: return "The connection to the server was lost.";
    case Case::transportFailed: return "The request failed.";
    }
    return "The request failed.";
}


// ---- HTTP transport over libcurl --------------------------------------------------------------

namespace {

std::once_flag curlGlobalOnce;

size_t collectBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    body->append(data, size * count);
    return size * count;
}

} // namespace

CurlHTTPTransport::CurlHTTPTransport() : CurlHTTPTransport(Options{}) {}
CurlHTTPTransport::CurlHTTPTransport(Options options) : m_options(std::move(options)) {}

HTTPResponse CurlHTTPTransport::send(const HTTPRequest& request) {
    std::call_once(curlGlobalOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        throw HTTPTransportError(HTTPTransportError::Case::invalidRequest, "not an http(s) URL");
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw HTTPTransportError(HTTPTransportError::Case::transportFailed, "curl_easy_init");
    struct curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:");
    HTTPResponse response;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.empty() ? "GET" : request.method.c_str());
    if (!request.body.empty() || request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr) response.url = effective;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        const auto kind = code == CURLE_OPERATION_TIMEDOUT ? HTTPTransportError::Case::timedOut
                          : code == CURLE_COULDNT_CONNECT  ? HTTPTransportError::Case::cannotConnect
                                                           : HTTPTransportError::Case::transportFailed;
        throw HTTPTransportError(kind, curl_easy_strerror(code));
    }
    response.statusCode = static_cast<int>(status);
    return response;
}

} // namespace Utility

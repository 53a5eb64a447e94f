#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/API/URLQueryEncoding.h"

#include <utility>

namespace Utility {

namespace {

constexpr std::size_t kHTTPRequestBuilderNonceLength = 10;

} // namespace

HTTPRequestBuilder::HTTPRequestBuilder(AppIdentity appIdentity, SigningService signingService)
    : m_appIdentity(std::move(appIdentity)), m_signingService(std::move(signingService)) {}

void HTTPRequestBuilder::applyCommonHeaders(HTTPRequest& request) const {
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Channel", m_appIdentity.channel);
    request.setHeader("X-GID", m_appIdentity.gID);
}

ParameterSet HTTPRequestBuilder::wcCommonParameters(std::string_view machineID, std::string_view packageName,
                                                    const std::optional<std::string>& versionInformation) const {
    return {
        {"m_id", std::string(machineID)},
        {"nonce_str", m_signingService.nonce(kHTTPRequestBuilderNonceLength)},
        {"version_information", versionInformation.value_or(m_appIdentity.marketingVersion)},
        {"package_name", std::string(packageName)},
    };
}

std::string HTTPRequestBuilder::buildClientUpdateSetQuery(const UtilityUpdateRequestContext& context,
                                                          bool encodeOutput) const {
    const std::string_view userID = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(context.userId);
    const ParameterSet own{
        {"u_id", userID.empty() ? std::string("0") : std::string(userID)},
        {"system", context.system},
    };
    const auto version = context.versionInfo.empty() ? std::nullopt : std::optional<std::string>(context.versionInfo);
    return buildSignedQuery(own, wcCommonParameters(context.machineID, context.packageName, version),
                            m_signingService.keys().wcKey, encodeOutput);
}

std::string HTTPRequestBuilder::buildQuery(const ParameterSet& parameters, bool encode) {
    std::string out;
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (!first) out.push_back('&');
        first = false;
        if (encode) {
            out += percentEncodeQueryComponent(key);
            out.push_back('=');
            out += percentEncodeQueryComponent(value);
        } else {
            out += key;
            out.push_back('=');
            out += value;
        }
    }
    return out;
}

std::string HTTPRequestBuilder::buildSignedQuery(const ParameterSet& parameters, const ParameterSet& commonParameters,
                                                 std::string_view key, bool encodeOutput) {
    ParameterSet merged = parameters;
    for (const auto& [name, value] : commonParameters) merged.insert_or_assign(name, value);
    // The digest covers the unencoded text; only what is sent is encoded.
    const std::string plain = buildQuery(merged, false);
    std::string digested = plain;
    if (!key.empty()) {
        if (!digested.empty()) digested.push_back('&');
        digested += "key=";
        digested += key;
    }
    merged.insert_or_assign("sign", SigningService::upperCaseMD5(digested));
    return buildQuery(merged, encodeOutput);
}

std::string HTTPRequestBuilder::buildJSONBody(const BatchRenameCore::JSONObject& parameters,
                                              const JSONWritingOptions& options) {
    return writeServiceJSON(BatchRenameCore::JSONValue(parameters), options);
}

ParameterSet HTTPRequestBuilder::buildBehaviorLogPayload(std::string_view data, std::string_view sourceSys,
                                                         std::string_view signKey) {
    std::string signedText(data);
    signedText += signKey;
    return {
        {"data", std::string(data)},
        {"sign", SigningService::upperCaseMD5(signedText)},
        {"source_sys", std::string(sourceSys)},
    };
}

} // namespace Utility

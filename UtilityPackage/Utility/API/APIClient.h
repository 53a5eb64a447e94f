#pragma once

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/API/SigningService.h"
#include "UtilityPackage/Utility/API/URLBuilder.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UserData.h"
#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/Utility/Models/UtilityUpdateRequestContext.h"
#include "UtilityPackage/Utility/Network/HTTPMessages.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// Where the client's debug lines go: a topic and a message. The shell's own is
// UtilityDebugLogger::package; tests record the lines.
using APIDebugLog = std::function<void(std::string_view topic, std::string_view message)>;

// The shell's one client of the vendor's client service. Each call builds its request (address
// from the URL builder or the configured base address, signed query or body from the request
// builder, the common headers, a 60-second timeout), sends it through the transport, accepts only
// a status from 200 to 299, decodes the body into the call's answer shape and applies the call's
// success rule. Failures: APIError (Models/APIError.h) for an address that cannot be formed, a
// status outside 200 to 299 (-1 for an answer without a status) and a refused launch-information
// envelope; the transport's error (HTTPTransportError) and the JSON decoder's error
// (BatchRenameCore::DecodingError) pass through unchanged; a body that cannot be written
// (BatchRenameCore::EncodingError) too. Nothing is retried.
//
// Debug lines name the request ("DoLoadInfo", "DoMidLogin", ...) and describe each request,
// answer and failure. Machine identifiers, tokens and signatures travel in the queries of the GET
// requests and in the bodies, so a line carries an address as scheme, host, port and path only,
// and a body with the values of its "token" and "sign" members hidden (APIDebugRedaction.h);
// the signing keys never appear.
//
// Immutable after construction and stateless between calls: one client may serve any number of
// calls at once from any thread (the transport is thread-safe).
class APIClient {
public:
    // The shell's form: debug lines go to UtilityDebugLogger::package. `session` must not be null.
    APIClient(const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> session,
              BatchRenameCore::JSONReadLimits decoder = {});
    APIClient(const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> session,
              BatchRenameCore::JSONReadLimits decoder, APIDebugLog debugLog);

    // Sends `request` and decodes a 2xx answer's body as T (T::fromJSON over the parsed body).
    template <BatchRenameCore::JSONDecodable T>
    T send(const HTTPRequest& request) const {
        return T::fromJSON(decodeBody(exchange(request)));
    }

    // "Index/UserLogin/DoloadInfo": the payload of a successful envelope ("res", else "data");
    // a refused envelope, or one without a payload, throws APIError::businessError with its message.
    DoLoadInfoData fetchDoLoadInfo(std::int64_t install, std::string_view machineID, std::string_view packageName,
                                   std::string_view versionInfo) const;
    // "Index/Ad/clientAd": the ad items when "code" is "200" or "200.0" (empty without a list),
    // else the empty list.
    std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view machineID, std::string_view versionInfo) const;
    // "Index/UserLogin/DoMidLogin": "u_id" when "code" is "200" or "200.0" (empty without one),
    // else the empty text: a refused device login is not an error.
    std::string fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                  std::string_view versionInfo) const;
    // "Index/UserLogin/GetUserData": the whole body as the user's record; an empty `uId` is sent as "0".
    UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                           std::string_view packageName, std::string_view versionInfo) const;
    // "logs/clientlogs": posts the (already signed) payload as JSON; any 2xx JSON object counts as
    // delivered. With `logBody`, the body is also written to the debug log (signature hidden).
    void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) const;

    // The update-information request ("ClientUpdateSetMac"), for the update service to send with
    // send<APIResponse<ClientUpdateInfo>>.
    HTTPRequest clientUpdateSetRequest(const UtilityUpdateRequestContext& context) const;
    // Writes the "<name> Skipped" line for a request the caller decided not to send.
    void logSkippedRequest(const HTTPRequest& request, std::string_view reason) const;

    HTTPRequest clientAdRequest(std::string_view machineID, std::string_view versionInfo) const;
    HTTPRequest deviceUserIdRequest(std::string_view machineID, std::string_view packageName,
                                    std::string_view versionInfo) const;

    // The request's name in debug lines: by the ending of its URL's path, else the path's last
    // component, else "APIClient".
    static std::string apiDebugName(const HTTPRequest& request);
    void logRequest(const HTTPRequest& request) const;
    void logResponse(std::string_view data, const HTTPResponse& response, const HTTPRequest& request) const;

private:
    // A GET request with `parameters` and the common parameters signed with wcKey as its query,
    // to `makeAddress(query)`; APIError::invalidURL when that gives no address.
    HTTPRequest signedQueryRequest(const ParameterSet& parameters, std::string_view machineID,
                                   std::string_view packageName, std::string_view versionInfo,
                                   const std::function<std::optional<std::string>(std::string_view)>& makeAddress) const;
    HTTPRequest doLoadInfoRequest(std::int64_t install, std::string_view machineID, std::string_view packageName,
                                  std::string_view versionInfo) const;
    HTTPRequest userDataRequest(std::string_view uId, std::string_view token, std::string_view machineID,
                                std::string_view packageName, std::string_view versionInfo) const;
    // A request with the client's timeout and the common headers.
    HTTPRequest baseRequest(std::string method, std::string url) const;

    // Logs the request, sends it, logs the answer and refuses a status outside 200 to 299.
    // Returns the answer's body.
    std::string exchange(const HTTPRequest& request) const;
    BatchRenameCore::JSONValue decodeBody(const std::string& body) const;
    void log(std::string_view topic, std::string_view message) const;

    std::shared_ptr<HTTPTransport> m_session;
    BatchRenameCore::JSONReadLimits m_decoder;
    URLBuilder m_urlBuilder;
    SigningService m_signingService;
    HTTPRequestBuilder m_requestBuilder;
    APIDebugLog m_debugLog;
};

} // namespace Utility

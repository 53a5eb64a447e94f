#pragma once

#include "Packages/Support/JSONValue.h"
#include "UtilityPackage/Utility/API/ServiceJSONWriter.h"
#include "UtilityPackage/Utility/API/SigningService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/UtilityUpdateRequestContext.h"
#include "UtilityPackage/Utility/Network/HTTPMessages.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// A parameter set of a client-service request: unique text keys to text values. Every text form
// sorts the entries by key, so the map's order is the order they are written in.
using ParameterSet = std::map<std::string, std::string>;

// Headers, common parameters, queries and payloads of the client-service requests. An immutable
// value; the nonces of its common parameters come from the signing service's clock and random
// source.
class HTTPRequestBuilder {
public:
    HTTPRequestBuilder(AppIdentity appIdentity, SigningService signingService);

    const AppIdentity& appIdentity() const { return m_appIdentity; }
    const SigningService& signingService() const { return m_signingService; }

    // Sets "Accept: application/json", "X-Channel" (appIdentity.channel) and "X-GID"
    // (appIdentity.gID), each replacing any value the request already has under that name;
    // other headers are left alone.
    void applyCommonHeaders(HTTPRequest& request) const;

    // "m_id", "nonce_str" (a fresh 10-character nonce), "version_information" (the version given,
    // else appIdentity.marketingVersion) and "package_name".
    ParameterSet wcCommonParameters(std::string_view machineID, std::string_view packageName,
                                    const std::optional<std::string>& versionInformation = std::nullopt) const;

    // The signed query of the update-information request (keyed with wcKey): "u_id" (the user
    // identifier trimmed of white space and line breaks, "0" when nothing is left), "system" and
    // the common parameters (an empty version text counts as none).
    std::string buildClientUpdateSetQuery(const UtilityUpdateRequestContext& context, bool encodeOutput) const;

    // The entries sorted by key, written key=value and joined by "&"; with `encode`, key and value
    // each percent-encoded for a query (a space as "%20"; "&", "=" and "+" escaped too).
    static std::string buildQuery(const ParameterSet& parameters, bool encode);

    // The parameters merged with the common ones (a common value wins on a shared key), signed with
    // the upper-case MD5 of the plain query followed by "&key=" and the key ("key=" and the key when
    // the query is empty; the plain query alone when the key is empty), the signature added under
    // "sign" and the whole set written by buildQuery with `encodeOutput`. The key is never sent.
    static std::string buildSignedQuery(const ParameterSet& parameters, const ParameterSet& commonParameters,
                                        std::string_view key, bool encodeOutput);

    // The JSON bytes of `parameters`; throws BatchRenameCore::EncodingError when they cannot be
    // written (see writeServiceJSON).
    static std::string buildJSONBody(const BatchRenameCore::JSONObject& parameters, const JSONWritingOptions& options = {});

    // {"data": data, "sign": upper-case MD5 of data immediately followed by signKey,
    //  "source_sys": sourceSys}.
    static ParameterSet buildBehaviorLogPayload(std::string_view data, std::string_view sourceSys, std::string_view signKey);

private:
    AppIdentity m_appIdentity;
    SigningService m_signingService;
};

} // namespace Utility

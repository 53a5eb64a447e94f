#pragma once

#include "Infrastructure/Diagnostics/DiagnosticLogSink.h"
#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"

#include <memory>
#include <string_view>

namespace Utility {

// The base address of a configuration without a client service. Hosts under the top-level domain
// "invalid" never resolve (it is reserved for exactly that), and the address still passes the
// configuration validator; the Linux edition's built-in endpoints use it.
inline constexpr std::string_view kEmbeddedClientServiceBaseURL = "https://client-service.invalid";

// Whether the configuration names a client service to talk to: its `apiEndpoints.baseURL` is an
// absolute http or https address whose host is not "invalid" or a name under it (letter case and
// a trailing dot aside). A build that sets a real base address, or an override of it from the
// user's shell.json, turns the HTTP client on; the built-in kEmbeddedClientServiceBaseURL, an
// empty or unusable address, keep the embedded service.
bool namesClientServiceAddress(const UtilityConfiguration& configuration);

// The client service of this configuration:
//  - namesClientServiceAddress: APIClientService over an APIClient with `transport` (a new
//    CurlHTTPTransport when null) and `debugLog`;
//  - otherwise: EmbeddedClientService keeping behaviour logs in `behaviourLog` (when null, a
//    DiagnosticLogFileSink in the application's log folder, DiagnosticLogFileSink::defaultDirectory;
//    logs are dropped when there is none).
// `debugLog` empty means UtilityDebugLogger::package. Never null; never throws but for memory.
std::shared_ptr<UtilityClientService> makeUtilityClientService(
    const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> transport,
    std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> behaviourLog = {}, APIDebugLog debugLog = {});

} // namespace Utility

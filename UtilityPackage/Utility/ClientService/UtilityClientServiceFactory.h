#pragma once

#include "Packages/Support/DiagnosticLogSink.h"
#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"

#include <memory>
#include <string_view>

namespace Utility {

// The base address of a configuration without a client service. Hosts under the top-level domain
// "invalid" never resolve (it is reserved for exactly that), and the address still passes the
// configuration validator.
inline constexpr std::string_view kEmbeddedClientServiceBaseURL = "https://client-service.invalid";

// Whether the configuration names a client service to talk to: its `apiEndpoints.baseURL` is an
// absolute http or https address whose host is not "invalid" or a name under it (letter case and
// a trailing dot aside). The host's built-in base address is kEmbeddedClientServiceBaseURL; a
// build, or an override the host reads into `baseURL` (the user's shell.json), that names a real
// service turns the HTTP client on. An empty or unusable address keeps the embedded service too
// (the configuration validator refuses such an address before the shell starts).
bool namesClientServiceAddress(const UtilityConfiguration& configuration);

// The embedded service's behaviour logs, beside the diagnostic log.
inline constexpr std::string_view kBehaviourLogFolderName = "BehaviourLogs";

// The client service of this configuration:
//  - namesClientServiceAddress: APIClientService over an APIClient with `transport` (a new
//    CurlHTTPTransport when null) and `debugLog`;
//  - otherwise: EmbeddedClientService keeping behaviour logs in `behaviourLog` (when null, a
//    DiagnosticLogFileSink in the folder kBehaviourLogFolderName of the application's log folder,
//    DiagnosticLogFileSink::defaultDirectory, at most 3 MiB in all; logs are dropped when there is
//    no log folder).
// `debugLog` empty means UtilityDebugLogger::package. Never null; never throws but for memory.
std::shared_ptr<UtilityClientService> makeUtilityClientService(
    const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> transport,
    std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> behaviourLog = {}, APIDebugLog debugLog = {});

} // namespace Utility

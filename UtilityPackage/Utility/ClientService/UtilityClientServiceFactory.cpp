#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"

#include "Packages/Support/DiagnosticLogFileSink.h"
#include "UtilityPackage/Utility/ClientService/APIClientService.h"
#include "UtilityPackage/Utility/ClientService/EmbeddedClientService.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"

#include <cctype>
#include <string>
#include <utility>

namespace Utility {
namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& character : out) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return out;
}

// "invalid" itself or a name under it, in any letter case, with or without the root's dot.
bool isUnderReservedInvalidDomain(std::string_view host) {
    std::string name = lowercased(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    constexpr std::string_view kDomain = "invalid";
    if (name == kDomain) return true;
    return name.size() > kDomain.size() && name.ends_with(kDomain) && name[name.size() - kDomain.size() - 1] == '.';
}

} // namespace

bool namesClientServiceAddress(const UtilityConfiguration& configuration) {
    const std::optional<UtilityURL> address = UtilityURL::parse(configuration.apiEndpoints.baseURL);
    if (!address || !address->hasAuthority || address->host.empty()) return false;
    const std::string scheme = address->lowercasedScheme();
    if (scheme != "https" && scheme != "http") return false;
    return !isUnderReservedInvalidDomain(address->host);
}

std::shared_ptr<UtilityClientService> makeUtilityClientService(
    const UtilityConfiguration& configuration, std::shared_ptr<HTTPTransport> transport,
    std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> behaviourLog, APIDebugLog debugLog) {
    if (!debugLog) debugLog = &UtilityDebugLogger::package;
    if (namesClientServiceAddress(configuration)) {
        if (!transport) transport = std::make_shared<CurlHTTPTransport>();
        return std::make_shared<APIClientService>(std::make_shared<const APIClient>(
            configuration, std::move(transport), BatchRenameCore::JSONReadLimits{}, std::move(debugLog)));
    }
    if (!behaviourLog) {
        using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
        // Behaviour logs describe the machine, so they stay apart from the diagnostic log, in a
        // folder of their own with a smaller bound.
        if (const auto folder = DiagnosticLogFileSink::defaultDirectory())
            behaviourLog = std::make_shared<DiagnosticLogFileSink>(
                *folder / kBehaviourLogFolderName, LQBatchRename::Infrastructure::DiagnosticLogLevel::info,
                DiagnosticLogFileSink::Clock{},
                LQBatchRename::Infrastructure::DiagnosticLogRotation{.maxFileBytes = 1024 * 1024, .keptFileCount = 3});
    }
    return std::make_shared<EmbeddedClientService>(configuration, std::move(behaviourLog), std::move(debugLog));
}

} // namespace Utility

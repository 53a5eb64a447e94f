#include "UtilityPackage/Utility/ClientService/EmbeddedClientService.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/API/UtilityAPIPath.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <cstdint>
#include <utility>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks;

// Keeps the device account of a machine apart from any other digest of its identifier.
constexpr std::string_view kDeviceUserDomain = "LQBatchRename embedded client service device user\n";
// 10^17: the device account's 18 digits are 10^17 plus a value below 9 x 10^17.
constexpr std::uint64_t kDeviceUserLowest = 100'000'000'000'000'000ULL;
constexpr std::uint64_t kDeviceUserSpan = 900'000'000'000'000'000ULL;

bool isBlank(std::string_view text) { return trimmedWhiteSpaceAndLineBreaks(text).empty(); }

} // namespace

EmbeddedClientService::EmbeddedClientService(const UtilityConfiguration& configuration,
                                             std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> behaviourLog,
                                             APIDebugLog debugLog)
    : m_marketingVersion(configuration.appIdentity.marketingVersion),
      m_productName(configuration.appIdentity.displayName),
      m_logSubsystem(configuration.appIdentity.bundleIdentifier),
      m_behaviourLog(std::move(behaviourLog)),
      m_debugLog(debugLog ? std::move(debugLog) : APIDebugLog(&UtilityDebugLogger::package)) {}

std::string EmbeddedClientService::deviceUserId(std::string_view machineID) {
    if (isBlank(machineID)) return {};
    std::string input(kDeviceUserDomain);
    input += machineID;
    const BatchRenameCore::SHA256Bytes digest = BatchRenameCore::sha256(input);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
    return std::to_string(kDeviceUserLowest + value % kDeviceUserSpan);
}

DoLoadInfoData EmbeddedClientService::fetchDoLoadInfo(std::int64_t, std::string_view, std::string_view,
                                                      std::string_view) {
    return DoLoadInfoData{m_marketingVersion, m_marketingVersion, std::nullopt, std::string(loadUrlSettings)};
}

std::vector<UtilityClientAdInfo> EmbeddedClientService::fetchClientAd(std::string_view, std::string_view) { return {}; }

std::string EmbeddedClientService::fetchDeviceUserId(std::string_view machineID, std::string_view, std::string_view) {
    return deviceUserId(machineID);
}

UserData EmbeddedClientService::fetchUserData(std::string_view uId, std::string_view, std::string_view machineID,
                                              std::string_view, std::string_view) {
    UserData record;
    if (isBlank(uId)) return record;
    record.userId = std::string(uId);
    const std::string device = deviceUserId(machineID);
    if (!device.empty() && uId == device) record.loginMethod = std::string(deviceLoginMethod);
    return record;
}

void EmbeddedClientService::logSkippedDeviceLogin(std::string_view, std::string_view, std::string_view,
                                                  std::string_view reason) {
    m_debugLog("DoMidLogin Skipped", "embedded " + std::string(UtilityAPIPath::qmGetGetMidUser) +
                                         " reason=" + std::string(reason));
}

APIResponse<ClientUpdateInfo> EmbeddedClientService::fetchClientUpdateSet(const UtilityUpdateRequestContext&) {
    ClientUpdateInfo latest;
    latest.productName = m_productName;
    latest.onlineVersion = m_marketingVersion;
    latest.isHighest = "1";
    APIResponse<ClientUpdateInfo> envelope;
    envelope.errno_ = std::string(kAPIResponseSuccessCode);
    envelope.data = std::move(latest);
    return envelope;
}

void EmbeddedClientService::postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool) {
    using LQBatchRename::Infrastructure::DiagnosticLogLevel;
    if (!m_behaviourLog) return;
    if (!m_behaviourLog->isEnabled(m_logSubsystem, behaviourLogCategory, DiagnosticLogLevel::notice)) return;
    const auto data = payload.find("data");
    if (data != payload.end() && data->second.isString()) {
        m_behaviourLog->write(m_logSubsystem, behaviourLogCategory, DiagnosticLogLevel::notice, data->second.asString());
        return;
    }
    BatchRenameCore::JSONObject unsigned_ = payload;
    unsigned_.erase("sign");
    m_behaviourLog->write(m_logSubsystem, behaviourLogCategory, DiagnosticLogLevel::notice,
                          BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::JSONValue(std::move(unsigned_))));
}

} // namespace Utility

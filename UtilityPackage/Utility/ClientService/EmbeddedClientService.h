#pragma once

#include "Packages/Support/DiagnosticLogSink.h"
#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <memory>
#include <string>
#include <string_view>

namespace Utility {

// The client service answered in-process, so the application starts and runs without a network:
//  - launch information from the application's own identity: "OlVersion" and "Version" the
//    installed marketing version, no release notes, and the settings "ad:0;logpost:1" (no
//    advertisement strip; behaviour logs are "posted", which here means kept on the machine);
//    every install flag is accepted;
//  - no advertisement items;
//  - a device account per machine: deviceUserId(machineID), whose record has login method "8";
//    any other identifier gets a record that carries just that identifier (a blank one gets a
//    record without any), tokens are not checked;
//  - no update: a successful update-set envelope ("errno" "1000") whose payload says the
//    installation is the latest ("isHighest" "1", the installed version);
//  - behaviour logs appended to `behaviourLog` as one line each (the payload's "data" text at
//    level notice, category behaviourLogCategory, subsystem the bundle identifier); the signature
//    is not kept and nothing leaves the machine. The sink bounds the disk (the log file rotates).
//
// No answer depends on anything but the arguments and the configuration. Nothing is thrown but
// BatchRenameCore::EncodingError for a payload without a "data" text that cannot be written as
// JSON (the HTTP form refuses it the same way). Immutable after construction: calls from any
// number of threads at once are safe when the sink and the debug log are (the sinks of the
// program are).
class EmbeddedClientService final : public UtilityClientService {
public:
    static constexpr std::string_view loadUrlSettings = "ad:0;logpost:1";
    static constexpr std::string_view behaviourLogCategory = "client-action-log";
    static constexpr std::string_view deviceLoginMethod = "8";

    // `behaviourLog` null drops behaviour logs (for a process without a log folder). Debug lines
    // go to `debugLog`, UtilityDebugLogger::package when empty.
    EmbeddedClientService(const UtilityConfiguration& configuration,
                          std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> behaviourLog,
                          APIDebugLog debugLog = {});

    // The device account of a machine: 18 decimal digits (no leading zero, so it also reads back
    // unchanged as a signed 64-bit number) taken from a SHA-256 digest of the machine identifier;
    // the same machine identifier always gives the same account. Empty for a blank identifier.
    static std::string deviceUserId(std::string_view machineID);

    DoLoadInfoData fetchDoLoadInfo(std::int64_t install, std::string_view machineID, std::string_view packageName,
                                   std::string_view versionInfo) override;
    std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view machineID, std::string_view versionInfo) override;
    // deviceUserId(machineID); empty (a refused device login) for a blank machine identifier.
    std::string fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                  std::string_view versionInfo) override;
    UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                           std::string_view packageName, std::string_view versionInfo) override;
    // Writes "DoMidLogin Skipped" with the reason to the debug log; never throws.
    void logSkippedDeviceLogin(std::string_view machineID, std::string_view packageName, std::string_view versionInfo,
                               std::string_view reason) override;
    APIResponse<ClientUpdateInfo> fetchClientUpdateSet(const UtilityUpdateRequestContext& context) override;
    // Appends the payload's "data" text (when it is not text: the payload without "sign" as
    // canonical JSON) as one line, when the sink keeps notice lines; `logBody` changes nothing.
    void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) override;

private:
    std::string m_marketingVersion;
    std::string m_productName;
    std::string m_logSubsystem;
    std::shared_ptr<LQBatchRename::Infrastructure::DiagnosticLogSink> m_behaviourLog;
    APIDebugLog m_debugLog;
};

} // namespace Utility

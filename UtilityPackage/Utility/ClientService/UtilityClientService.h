#pragma once

#include "UtilityPackage/Utility/Logs/ClientLogPosting.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UserData.h"
#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/Utility/Models/UtilityUpdateRequestContext.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// Port: the client service that the launch, the user refreshes, the behaviour logs and the update
// check talk to. Two forms: the HTTP client of the vendor's service (APIClientService), used when
// the configuration names a service address, and the embedded service that answers in-process
// (EmbeddedClientService), the default; makeUtilityClientService picks one
// (UtilityClientServiceFactory.h).
//
// Every call blocks and is safe from any thread; callers on the main thread hand it to a
// background runner. Failures are thrown as the HTTP client throws them (APIError,
// HTTPTransportError, BatchRenameCore::DecodingError / EncodingError), so a caller reports any of
// them by its description.
class UtilityClientService : public ClientLogPosting {
public:
    // "Index/UserLogin/DoloadInfo": the product launch information; a refused answer throws.
    virtual DoLoadInfoData fetchDoLoadInfo(std::int64_t install, std::string_view machineID,
                                           std::string_view packageName, std::string_view versionInfo) = 0;
    // "Index/Ad/clientAd": the advertisement items, in the order received.
    virtual std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view machineID,
                                                           std::string_view versionInfo) = 0;
    // "Index/UserLogin/DoMidLogin": the device account's identifier; empty text when the service
    // refuses the device login (not an error).
    virtual std::string fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                          std::string_view versionInfo) = 0;
    // "Index/UserLogin/GetUserData": the user record of `uId` (an empty identifier is sent as "0").
    virtual UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                                   std::string_view packageName, std::string_view versionInfo) = 0;
    // Writes the debug line of a device login the caller decided not to send, with `reason`.
    // Throws when the request cannot even be formed (the HTTP form: APIError::invalidURL).
    virtual void logSkippedDeviceLogin(std::string_view machineID, std::string_view packageName,
                                       std::string_view versionInfo, std::string_view reason) = 0;
    // "ClientUpdateSetMac": the update-set envelope of the direct edition, as received.
    virtual APIResponse<ClientUpdateInfo> fetchClientUpdateSet(const UtilityUpdateRequestContext& context) = 0;
};

} // namespace Utility

#pragma once

#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"

#include <memory>

namespace Utility {

// The client service over HTTP: each call is the API client's call of the same name, its answer
// and its errors unchanged. Stateless beyond the client, so as thread-safe as the client is.
class APIClientService final : public UtilityClientService {
public:
    // `apiClient` must not be null.
    explicit APIClientService(std::shared_ptr<const APIClient> apiClient);

    DoLoadInfoData fetchDoLoadInfo(std::int64_t install, std::string_view machineID, std::string_view packageName,
                                   std::string_view versionInfo) override;
    std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view machineID, std::string_view versionInfo) override;
    std::string fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                  std::string_view versionInfo) override;
    UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                           std::string_view packageName, std::string_view versionInfo) override;
    // Builds the device-login request (APIError::invalidURL when no address can be formed) and
    // writes it to the client's debug log as skipped, with `reason`; nothing is sent.
    void logSkippedDeviceLogin(std::string_view machineID, std::string_view packageName, std::string_view versionInfo,
                               std::string_view reason) override;
    // Sends the client's update-set request and decodes the whole envelope; judging it (success
    // code, payload, "isHighest") is the update service's business.
    APIResponse<ClientUpdateInfo> fetchClientUpdateSet(const UtilityUpdateRequestContext& context) override;
    // Posts the signed payload to the logs endpoint (APIClient::postClientLogPayload).
    void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) override;

    const APIClient& apiClient() const { return *m_apiClient; }

private:
    std::shared_ptr<const APIClient> m_apiClient;
};

} // namespace Utility

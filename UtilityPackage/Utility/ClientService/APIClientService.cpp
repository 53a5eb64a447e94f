#include "UtilityPackage/Utility/ClientService/APIClientService.h"

#include <cassert>
#include <utility>

namespace Utility {

APIClientService::APIClientService(std::shared_ptr<const APIClient> apiClient) : m_apiClient(std::move(apiClient)) {
    assert(m_apiClient);
}

DoLoadInfoData APIClientService::fetchDoLoadInfo(std::int64_t install, std::string_view machineID,
                                                 std::string_view packageName, std::string_view versionInfo) {
    return m_apiClient->fetchDoLoadInfo(install, machineID, packageName, versionInfo);
}

std::vector<UtilityClientAdInfo> APIClientService::fetchClientAd(std::string_view machineID,
                                                                 std::string_view versionInfo) {
    return m_apiClient->fetchClientAd(machineID, versionInfo);
}

std::string APIClientService::fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                                std::string_view versionInfo) {
    return m_apiClient->fetchDeviceUserId(machineID, packageName, versionInfo);
}

UserData APIClientService::fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                                         std::string_view packageName, std::string_view versionInfo) {
    return m_apiClient->fetchUserData(uId, token, machineID, packageName, versionInfo);
}

void APIClientService::logSkippedDeviceLogin(std::string_view machineID, std::string_view packageName,
                                             std::string_view versionInfo, std::string_view reason) {
    m_apiClient->logSkippedRequest(m_apiClient->deviceUserIdRequest(machineID, packageName, versionInfo), reason);
}

APIResponse<ClientUpdateInfo> APIClientService::fetchClientUpdateSet(const UtilityUpdateRequestContext& context) {
    return m_apiClient->send<APIResponse<ClientUpdateInfo>>(m_apiClient->clientUpdateSetRequest(context));
}

void APIClientService::postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) {
    m_apiClient->postClientLogPayload(payload, logBody);
}

} // namespace Utility

#pragma once

#include "Packages/Support/JSONValue.h"
#include "UtilityPackage/Utility/API/APIClient.h"

#include <memory>

namespace Utility {

// Port: delivers one signed behaviour-log payload ({"data", "sign", "source_sys"}). Blocking and
// safe to call from any thread; a delivery that fails throws the deliverer's error. The HTTP form
// posts to the client service; a local service may keep the logs on the machine instead.
class ClientLogPosting {
public:
    virtual ~ClientLogPosting() = default;
    virtual void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) = 0;
};

// Delivery through the client service's logs endpoint (APIClient::postClientLogPayload): its
// errors (APIError, HTTPTransportError, the decoder's and the writer's errors) pass through.
class APIClientLogPosting final : public ClientLogPosting {
public:
    explicit APIClientLogPosting(std::shared_ptr<const APIClient> apiClient) : m_apiClient(std::move(apiClient)) {}

    void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool logBody) override {
        m_apiClient->postClientLogPayload(payload, logBody);
    }

private:
    std::shared_ptr<const APIClient> m_apiClient;
};

} // namespace Utility

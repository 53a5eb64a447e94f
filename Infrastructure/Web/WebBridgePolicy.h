#pragma once

#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

namespace LQBatchRename {

// Judges each script message a page sends through the bridge. Acceptance only ever means "pending
// the caller's authoritative verification"; every accepted nonce and request identifier is
// remembered for the policy's life, so a message is accepted at most once.
//
// Thread-safe: one evaluation runs to its end before the next begins (the replay check and the
// recording of the nonce and identifier happen under the same lock), so a centre may evaluate from
// a worker and post the decision back to its own executor.
//
// Bounds against a hostile page: a payload nested deeper than kMaximumPayloadDepth containers (the
// payload map is the first), or holding more than kMaximumPayloadValues values (every value costs
// at least 2 bytes of the size estimate, so no method's maximum could admit more), is refused with
// "bridge-payload-too-large" as soon as the walk meets the bound; all walks are iterative. The remembered nonces and identifiers are capped: when either set is
// full a new message is refused as "bridge-replay" (nothing is ever evicted, so an accepted message
// can never become acceptable again).
class WebBridgePolicyV1 {
public:
    static constexpr std::size_t kMaximumPayloadDepth = 64;
    static constexpr std::size_t kMaximumPayloadValues = WebBridgeMethodRuleV1::kMaximumPayloadBytesLimit / 2;
    static constexpr std::size_t kDefaultConsumedCapacity = 65'536;

    explicit WebBridgePolicyV1(WebSurfacePolicyConfigurationV1 configuration,
                               std::size_t consumedCapacity = kDefaultConsumedCapacity);

    const WebSurfacePolicyConfigurationV1& configuration() const { return m_configuration; }

    WebBridgeDecisionV1 evaluate(const WebBridgeMessageV1& message);

    // The normal form of a payload field name: lower-cased, every scalar that is not a letter,
    // mark or digit removed ("Access_Token" -> "accesstoken").
    static std::string normalizedFieldName(std::string_view name);

private:
    const WebSurfacePolicyConfigurationV1 m_configuration;
    const std::map<std::string, WebBridgeMethodRuleV1, std::less<>> m_methodsByName;
    const std::set<std::string, std::less<>> m_sensitiveFields;
    const std::size_t m_consumedCapacity;

    std::mutex m_mutex;
    std::unordered_set<std::string> m_consumedNonces;
    std::unordered_set<BatchRenameCore::UUID> m_consumedRequestIDs;
};

} // namespace LQBatchRename

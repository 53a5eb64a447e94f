#include "Infrastructure/Web/WebBridgePolicy.h"

#include "Infrastructure/Web/WebSurfacePolicy.h"
#include "Infrastructure/Web/WebTextRules.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace LQBatchRename {
namespace {

using Reason = WebPolicyDenyReasonV1;
using SensitiveSet = std::set<std::string, std::less<>>;

const SensitiveSet& builtInSensitiveFields() {
    static const SensitiveSet fields{"accesstoken", "authorization", "bookmark", "clientsecret", "cookie",
                                     "credential",  "filepath",      "otp",      "password",     "privatekey",
                                     "qrpayload",   "receipt",       "refreshtoken", "secret",   "token"};
    return fields;
}

std::map<std::string, WebBridgeMethodRuleV1, std::less<>> methodsByName(const WebSurfacePolicyConfigurationV1& configuration) {
    std::map<std::string, WebBridgeMethodRuleV1, std::less<>> methods;
    for (const auto& method : configuration.bridgeMethods()) methods.emplace(method.name(), method);
    return methods;
}

SensitiveSet sensitiveFields(const WebSurfacePolicyConfigurationV1& configuration) {
    SensitiveSet fields = builtInSensitiveFields();
    for (const auto& name : configuration.additionalSensitiveBridgeFields()) fields.insert(WebTextRules::fieldNormalForm(name));
    return fields;
}

// 16 to 128 bytes of the unpadded base64url alphabet.
bool validNonce(std::string_view nonce) {
    if (nonce.size() < 16 || nonce.size() > 128) return false;
    return std::all_of(nonce.begin(), nonce.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A running size estimate that saturates at limit + 1, so no sum can overflow.
class SaturatingEstimate {
public:
    explicit SaturatingEstimate(std::uint64_t limit) : m_limit(limit) {}
    void add(std::uint64_t part) {
        const std::uint64_t cap = m_limit + 1;
        m_total = (part >= cap || m_total >= cap - part) ? cap : m_total + part;
    }
    std::uint64_t total() const { return m_total; }

private:
    std::uint64_t m_limit;
    std::uint64_t m_total = 0;
};

// The estimate of a value itself, without the bytes of the key that holds it; containers add only
// their brackets here, their children are added as they are visited.
std::uint64_t ownEstimate(const WebBridgeValueV1& value) {
    switch (value.kind()) {
    case WebBridgeValueV1::Kind::string: return static_cast<std::uint64_t>(value.ifString()->size()) + 2;
    case WebBridgeValueV1::Kind::integer:
    case WebBridgeValueV1::Kind::number: return 32;
    case WebBridgeValueV1::Kind::boolean: return 5;
    case WebBridgeValueV1::Kind::null: return 4;
    case WebBridgeValueV1::Kind::array:
    case WebBridgeValueV1::Kind::object: return 2;
    }
    return 2;
}

struct PayloadWalk {
    bool withinBounds = true;
    bool holdsSensitiveField = false;
    std::uint64_t estimate = 0;
};

// One iterative pass over the payload: its size estimate (saturating at the method's maximum + 1),
// whether any key at any depth is sensitive, and whether it stays within the depth and value-count
// bounds. The walk stops at the first bound it breaks, so a hostile payload costs at most
// kMaximumPayloadValues visits and never recursion.
PayloadWalk walkPayload(const WebBridgePayloadV1& payload, const SensitiveSet& sensitive, std::int64_t maximumBytes) {
    PayloadWalk walk;
    SaturatingEstimate estimate(static_cast<std::uint64_t>(maximumBytes));
    const std::uint64_t maximumNodes = WebBridgePolicyV1::kMaximumPayloadValues;
    std::uint64_t nodes = 1; // the payload map itself
    estimate.add(2);

    struct Frame {
        const WebBridgeObjectV1* object;
        const WebBridgeArrayV1* array;
        std::size_t depth; // the payload map is at depth 1
    };
    std::vector<Frame> work{{&payload, nullptr, 1}};

    const auto visit = [&](const WebBridgeValueV1& value, std::size_t parentDepth) {
        estimate.add(ownEstimate(value));
        if (++nodes > maximumNodes) {
            walk.withinBounds = false;
            return;
        }
        const auto* object = value.ifObject();
        const auto* array = value.ifArray();
        if (!object && !array) return;
        if (parentDepth + 1 > WebBridgePolicyV1::kMaximumPayloadDepth) {
            walk.withinBounds = false;
            return;
        }
        work.push_back({object, array, parentDepth + 1});
    };

    while (walk.withinBounds && !work.empty()) {
        const Frame frame = work.back();
        work.pop_back();
        if (frame.object) {
            for (const auto& [key, value] : *frame.object) {
                if (!walk.holdsSensitiveField && sensitive.contains(WebTextRules::fieldNormalForm(key))) walk.holdsSensitiveField = true;
                estimate.add(key.size());
                visit(value, frame.depth);
                if (!walk.withinBounds) break;
            }
        } else {
            for (const auto& element : *frame.array) {
                visit(element, frame.depth);
                if (!walk.withinBounds) break;
            }
        }
    }
    walk.estimate = estimate.total();
    return walk;
}

} // namespace

WebBridgePolicyV1::WebBridgePolicyV1(WebSurfacePolicyConfigurationV1 configuration, std::size_t consumedCapacity)
    : m_configuration(std::move(configuration)), m_methodsByName(methodsByName(m_configuration)),
      m_sensitiveFields(sensitiveFields(m_configuration)), m_consumedCapacity(consumedCapacity) {}

std::string WebBridgePolicyV1::normalizedFieldName(std::string_view name) { return WebTextRules::fieldNormalForm(name); }

WebBridgeDecisionV1 WebBridgePolicyV1::evaluate(const WebBridgeMessageV1& message) {
    using Decision = WebBridgeDecisionV1;
    if (message.schemaVersion != m_configuration.bridgeSchemaVersion()) return Decision::reject(Reason::bridgeSchemaInvalid);
    if (message.frame == WebBridgeFrameV1::subframe) return Decision::reject(Reason::bridgeSubframeNotAllowed);
    const auto found = m_methodsByName.find(message.method);
    if (found == m_methodsByName.end()) return Decision::reject(Reason::bridgeMethodNotAllowed);
    const WebBridgeMethodRuleV1& rule = found->second;
    if (!WebSurfacePolicyV1::matches(message.documentURL, rule.allowedRoutes())) return Decision::reject(Reason::bridgeOriginNotAllowed);
    if (!validNonce(message.nonce)) return Decision::reject(Reason::bridgeNonceInvalid);

    // One evaluation at a time: the replay check and the recording of the nonce and identifier
    // happen in the same critical section, so two copies of a message cannot both be accepted.
    // The lock guards pure computation over bounded input; nothing is called out under it.
    std::scoped_lock lock(m_mutex);
    if (m_consumedNonces.contains(message.nonce) || m_consumedRequestIDs.contains(message.requestID)) {
        return Decision::reject(Reason::bridgeReplay);
    }
    const PayloadWalk walk = walkPayload(message.payload, m_sensitiveFields, rule.maximumPayloadBytes());
    if (!walk.withinBounds) return Decision::reject(Reason::bridgePayloadTooLarge);
    if (walk.holdsSensitiveField) return Decision::reject(Reason::bridgePayloadSensitiveField);
    for (const auto& entry : message.payload) {
        if (!rule.allowedPayloadFields().contains(entry.first)) return Decision::reject(Reason::bridgePayloadUnknownField);
    }
    for (const auto& required : rule.requiredPayloadFields()) {
        if (!message.payload.contains(required)) return Decision::reject(Reason::bridgePayloadMissingField);
    }
    if (walk.estimate > static_cast<std::uint64_t>(rule.maximumPayloadBytes())) {
        return Decision::reject(Reason::bridgePayloadTooLarge);
    }
    // Nothing is ever evicted: once the record is full, no further message can be proven fresh.
    if (m_consumedNonces.size() >= m_consumedCapacity || m_consumedRequestIDs.size() >= m_consumedCapacity) {
        return Decision::reject(Reason::bridgeReplay);
    }
    m_consumedNonces.insert(message.nonce);
    m_consumedRequestIDs.insert(message.requestID);
    return Decision::acceptPendingAuthoritativeVerification(
        WebBridgeAuthorizationV1(message.method, message.requestID, message.payload));
}

} // namespace LQBatchRename

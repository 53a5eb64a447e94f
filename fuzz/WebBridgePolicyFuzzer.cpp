// The web bridge policy's walk over a page's payload. The input is a small program that builds the
// payload (containers opened and closed, scalars of every kind, keys of its own) together with the
// message's method, page and frame; the policy accepts it once or refuses it, however deep or wide
// the payload is. Whatever the payload, only a main-frame message of a listed method from an
// https page of the listed host under the method's route is accepted, with listed fields only.

#include "FuzzSupport.h"
#include "Infrastructure/Web/WebBridgePolicy.h"
#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace LQBatchRename;

namespace {

// Reads the program's bytes; past the end everything reads as zero.
class Program {
public:
    Program(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string text() {
        const std::size_t length = std::min<std::size_t>(byte(), m_size - std::min(m_at, m_size));
        std::string value(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return value;
    }
    template <class T>
    T scalar() {
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// One open container and the key its value goes under in its parent.
struct Open {
    WebBridgeValueV1 value;
    std::string key;
};

void insert(WebBridgeValueV1& container, std::string key, WebBridgeValueV1 value) {
    if (auto* object = container.ifObject()) object->insert_or_assign(std::move(key), std::move(value));
    else if (auto* array = container.ifArray()) array->push_back(std::move(value));
}

// Builds the payload without recursion: a stack of open containers, the payload map at the bottom.
// `holdsNaN` tells whether a number is NaN (which equals nothing, itself included).
WebBridgePayloadV1 buildPayload(Program& program, bool& holdsNaN) {
    std::vector<Open> stack;
    stack.push_back({WebBridgeValueV1(WebBridgeObjectV1{}), {}});
    while (!program.done()) {
        const std::uint8_t op = program.byte();
        std::string key = stack.back().value.ifObject() != nullptr ? program.text() : std::string();
        switch (op % 8) {
        case 0: stack.push_back({WebBridgeValueV1(WebBridgeObjectV1{}), std::move(key)}); break;
        case 1: stack.push_back({WebBridgeValueV1(WebBridgeArrayV1{}), std::move(key)}); break;
        case 2:
            if (stack.size() > 1) {
                Open closed = std::move(stack.back());
                stack.pop_back();
                insert(stack.back().value, std::move(closed.key), std::move(closed.value));
            }
            break;
        case 3: insert(stack.back().value, std::move(key), WebBridgeValueV1(program.text())); break;
        case 4: insert(stack.back().value, std::move(key), WebBridgeValueV1(program.scalar<std::int64_t>())); break;
        case 5: {
            const double number = program.scalar<double>();
            holdsNaN = holdsNaN || std::isnan(number);
            insert(stack.back().value, std::move(key), WebBridgeValueV1(number));
            break;
        }
        case 6: insert(stack.back().value, std::move(key), WebBridgeValueV1((op & 0x80) != 0)); break;
        case 7: insert(stack.back().value, std::move(key), WebBridgeValueV1(nullptr)); break;
        }
    }
    while (stack.size() > 1) {
        Open closed = std::move(stack.back());
        stack.pop_back();
        insert(stack.back().value, std::move(closed.key), std::move(closed.value));
    }
    return std::move(*stack.back().value.ifObject());
}

WebRouteRuleV1 route(const char* host, const char* prefix) { return WebRouteRuleV1(WebOriginV1(host, 443), prefix); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static constexpr const char* kMethods[] = {"save", "load", "", "Save"};
    static constexpr const char* kPages[] = {"https://bridge.example.com/api/v1", "https://bridge.example.com/other",
                                             "http://bridge.example.com/api", "https://evil.example.net/api"};
    WebBridgePolicyV1 policy(WebSurfacePolicyConfigurationV1(
        {}, {}, {}, {}, {}, {}, 1,
        {WebBridgeMethodRuleV1("save", {route("bridge.example.com", "/api")}, {"title", "body", "meta", "Refresh-Token"},
                               {"title"}, 4096),
         WebBridgeMethodRuleV1("load", {route("bridge.example.com", "/api")}, {"id"}, {}, 1'048'576)},
        {"secret"}));

    Program program(data + 2, size - 2);
    bool holdsNaN = false;
    WebBridgeMessageV1 message{1,
                               kMethods[data[0] % std::size(kMethods)],
                               kPages[(data[0] >> 2) % std::size(kPages)],
                               (data[0] & 0x80) != 0 ? WebBridgeFrameV1::subframe : WebBridgeFrameV1::mainFrame,
                               "abcdefghijklmnop",
                               BatchRenameCore::UUID::random(),
                               buildPayload(program, holdsNaN)};
    if ((data[1] & 1) != 0) message.nonce = program.text();

    // Copies and comparisons walk the value too.
    const WebBridgePayloadV1 copy = message.payload;
    LQFuzz::require(holdsNaN || webBridgePayloadsEqual(copy, message.payload), "a payload differs from its copy");

    const WebBridgeDecisionV1 first = policy.evaluate(message);
    const WebBridgeDecisionV1 second = policy.evaluate(message);
    LQFuzz::require(second.authorization() == nullptr, "one message was accepted twice");
    if (first.authorization() != nullptr) {
        LQFuzz::require(message.frame == WebBridgeFrameV1::mainFrame, "a sub-frame's message was accepted");
        LQFuzz::require(message.documentURL.starts_with("https://"), "a plain-http page's message was accepted");
        LQFuzz::require(message.documentURL.starts_with("https://bridge.example.com/"), "another host's message was accepted");
        LQFuzz::require(message.documentURL.starts_with("https://bridge.example.com/api"), "an off-route page's message was accepted");
        const bool save = message.method == "save";
        LQFuzz::require(save || message.method == "load", "an off-list method was accepted");
        for (const auto& [field, value] : message.payload) {
            const bool listed = save ? (field == "title" || field == "body" || field == "meta" || field == "Refresh-Token")
                                     : field == "id";
            LQFuzz::require(listed, "an off-list payload field was accepted");
        }
        LQFuzz::require(!save || message.payload.contains("title"), "a message without its required field was accepted");
        first.authorization()->description();
    }
    return 0;
}

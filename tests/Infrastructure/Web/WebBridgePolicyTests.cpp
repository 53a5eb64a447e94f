#include "Infrastructure/Web/WebBridgePolicy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace LQBatchRename {
namespace {

using BatchRenameCore::rawValue;
using BatchRenameCore::UUID;
using Frame = WebBridgeFrameV1;
using Object = WebBridgeObjectV1;
using Array = WebBridgeArrayV1;

const char* const kNonce = "abcdefghijklmnop"; // 16 bytes of the allowed alphabet

WebRouteRuleV1 route(const char* host, const char* prefix) { return WebRouteRuleV1(WebOriginV1(host, 443), prefix); }

// "save" on https://bridge.example.com/api: fields title (required), body, meta, Refresh-Token.
WebSurfacePolicyConfigurationV1 configuration(std::int64_t maximumBytes = 1'048'576, std::set<std::string> additionalSensitive = {}) {
    return WebSurfacePolicyConfigurationV1(
        {}, {}, {}, {}, {}, {}, 1,
        {WebBridgeMethodRuleV1("save", {route("bridge.example.com", "/api")}, {"title", "body", "meta", "Refresh-Token"},
                               {"title"}, maximumBytes)},
        std::move(additionalSensitive));
}

WebBridgeMessageV1 message(WebBridgePayloadV1 payload = {{"title", "t"}}, std::string nonce = kNonce, UUID id = UUID::random()) {
    return WebBridgeMessageV1{1, "save", "https://bridge.example.com/api/v1", Frame::mainFrame, std::move(nonce), id, std::move(payload)};
}

std::string summary(const WebBridgeDecisionV1& decision) {
    if (decision.authorization()) return "accept";
    return std::string(rawValue(*decision.rejectReason()));
}

// `depth` objects nested under the key "n" around `innermost`.
WebBridgeValueV1 nestedObjects(std::size_t depth, WebBridgeValueV1 innermost = nullptr) {
    WebBridgeValueV1 value = std::move(innermost);
    for (std::size_t i = 0; i < depth; ++i) {
        Object wrapper;
        wrapper.emplace("n", std::move(value));
        value = WebBridgeValueV1(std::move(wrapper));
    }
    return value;
}

struct EvaluationCase {
    const char* name;
    WebBridgeMessageV1 message;
    const char* expected;
};

WebBridgeMessageV1 with(std::function<void(WebBridgeMessageV1&)> change) {
    auto m = message();
    change(m);
    return m;
}

class Evaluation : public ::testing::TestWithParam<EvaluationCase> {};

TEST_P(Evaluation, FirstFailingCheckGivesTheReason) {
    WebBridgePolicyV1 policy(configuration());
    EXPECT_EQ(summary(policy.evaluate(GetParam().message)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Evaluation,
    ::testing::Values(
        EvaluationCase{"Accepted", message(), "accept"},
        EvaluationCase{"SchemaBeforeFrameAndMethod", with([](auto& m) { m.schemaVersion = 2; m.frame = Frame::subframe; m.method = "nope"; }), "bridge-schema-invalid"},
        EvaluationCase{"SubframeBeforeMethod", with([](auto& m) { m.frame = Frame::subframe; m.method = "nope"; }), "bridge-subframe-not-allowed"},
        EvaluationCase{"UnknownMethod", with([](auto& m) { m.method = "load"; }), "bridge-method-not-allowed"},
        EvaluationCase{"MethodCaseDiffers", with([](auto& m) { m.method = "Save"; }), "bridge-method-not-allowed"},
        EvaluationCase{"OutsidePrefix", with([](auto& m) { m.documentURL = "https://bridge.example.com/apix"; }), "bridge-origin-not-allowed"},
        EvaluationCase{"Http", with([](auto& m) { m.documentURL = "http://bridge.example.com/api"; }), "bridge-origin-not-allowed"},
        EvaluationCase{"CredentialedDocument", with([](auto& m) { m.documentURL = "https://u@bridge.example.com/api"; }), "bridge-origin-not-allowed"},
        EvaluationCase{"Nonce15", with([](auto& m) { m.nonce = std::string(15, 'a'); }), "bridge-nonce-invalid"},
        EvaluationCase{"Nonce129", with([](auto& m) { m.nonce = std::string(129, 'a'); }), "bridge-nonce-invalid"},
        EvaluationCase{"NoncePlus", with([](auto& m) { m.nonce = "abcdefghijklmno+"; }), "bridge-nonce-invalid"},
        EvaluationCase{"NonceSlash", with([](auto& m) { m.nonce = "abcdefghijklmno/"; }), "bridge-nonce-invalid"},
        EvaluationCase{"NoncePadding", with([](auto& m) { m.nonce = "abcdefghijklmno="; }), "bridge-nonce-invalid"},
        EvaluationCase{"Nonce128", with([](auto& m) { m.nonce = std::string(64, '-') + std::string(64, '_'); }), "accept"},
        EvaluationCase{"SensitiveEvenIfAllowed", message({{"title", "t"}, {"Refresh-Token", "x"}}), "bridge-payload-sensitive-field"},
        EvaluationCase{"SensitiveThreeDeep", message({{"title", "t"}, {"meta", Object{{"a", Object{{"b", Object{{"password", 1}}}}}}}}), "bridge-payload-sensitive-field"},
        EvaluationCase{"SensitiveInArrayOfObjects", message({{"title", "t"}, {"meta", Array{Object{{"x", 1}}, Object{{"Pass_Word", "p"}}}}}), "bridge-payload-sensitive-field"},
        EvaluationCase{"SensitiveAfterDroppingAnInvisibleScalar", message({{"title", "t"}, {"meta", Object{{"pass\xC2\xADword", 1}}}}), "bridge-payload-sensitive-field"},
        EvaluationCase{"SensitiveBeforeUnknown", message({{"accessToken", "x"}}), "bridge-payload-sensitive-field"},
        EvaluationCase{"WordInsideAKeyIsNotSensitive", message({{"title", "t"}, {"meta", Object{{"x-access-token", 1}, {"t\xC3\xB6ken", 2}}}}), "accept"},
        EvaluationCase{"StringContentsNeverInspected", message({{"title", "my token and password"}}), "accept"},
        EvaluationCase{"UnknownBeforeMissing", message({{"other", 1}}), "bridge-payload-unknown-field"},
        EvaluationCase{"KeysCompareExactly", message({{"title", "t"}, {"Body", "b"}}), "bridge-payload-unknown-field"},
        EvaluationCase{"MissingRequired", message({{"body", "b"}}), "bridge-payload-missing-field"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebBridgePolicy, ApplicationConfigurationRejectsEveryMainFrameMessage) {
    WebBridgePolicyV1 policy(WebSurfacePolicyConfigurationV1({}, {}, {}, {}, {}, {}, 1, {}, {}));
    EXPECT_EQ(summary(policy.evaluate(message())), "bridge-method-not-allowed");
}

TEST(WebBridgePolicy, AdditionalSensitiveFieldsAreComparedInNormalForm) {
    WebBridgePolicyV1 policy(configuration(1'048'576, {"Session_ID"}));
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}, {"meta", Object{{"session-id", 1}}}}))), "bridge-payload-sensitive-field");
    EXPECT_EQ(WebBridgePolicyV1::normalizedFieldName("Access_Token"), "accesstoken");
    EXPECT_EQ(WebBridgePolicyV1::normalizedFieldName("\xC3\x89t\xC3\xA9-1"), "\xC3\xA9t\xC3\xA9" "1"); // "Été-1" -> "été1"
}

struct EstimateCase {
    const char* name;
    WebBridgePayloadV1 payload;
    std::int64_t estimate; // worked out by hand from the size table
};

class PayloadEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(PayloadEstimate, PassesExactlyUpToTheMaximum) {
    const auto& c = GetParam();
    const auto judge = [&](std::int64_t maximum) {
        WebBridgePolicyV1 policy(WebSurfacePolicyConfigurationV1(
            {}, {}, {}, {}, {}, {}, 1, {WebBridgeMethodRuleV1("m", {route("bridge.example.com", "/")}, {"abc", "a"}, {}, maximum)}, {}));
        auto m = message(c.payload);
        m.method = "m";
        return summary(policy.evaluate(m));
    };
    EXPECT_EQ(judge(c.estimate), "accept");
    EXPECT_EQ(judge(c.estimate - 1), "bridge-payload-too-large");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PayloadEstimate,
    ::testing::Values(EstimateCase{"Empty", {}, 2}, EstimateCase{"OneString", {{"abc", "abcd"}}, 2 + 3 + 6},
                      EstimateCase{"Scalars", {{"a", Array{std::int64_t{1}, 2.5, true, nullptr}}}, 2 + 1 + 2 + 32 + 32 + 5 + 4},
                      EstimateCase{"NestedUTF8", {{"a", Object{{"bb", "\xC3\xA9"}}}}, 2 + 1 + 2 + 2 + 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebBridgePolicy, MaximumOfOneRejectsEveryPayload) {
    WebBridgePolicyV1 policy(WebSurfacePolicyConfigurationV1(
        {}, {}, {}, {}, {}, {}, 1, {WebBridgeMethodRuleV1("m", {route("bridge.example.com", "/")}, {}, {}, 1)}, {}));
    auto m = message({});
    m.method = "m";
    EXPECT_EQ(summary(policy.evaluate(m)), "bridge-payload-too-large");
}

TEST(WebBridgePolicy, EstimateSaturatesInsteadOfOverflowing) {
    WebBridgePolicyV1 policy(configuration(1'048'576));
    const std::string huge(2'000'000, 'x');
    EXPECT_EQ(summary(policy.evaluate(message({{"title", huge}}))), "bridge-payload-too-large");
}

TEST(WebBridgePolicy, AcceptsEachNonceAndRequestIdentifierOnce) {
    WebBridgePolicyV1 policy(configuration());
    const UUID id = UUID::random();
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, kNonce, id))), "accept");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, kNonce, id))), "bridge-replay");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, kNonce, UUID::random()))), "bridge-replay");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, "ZYXWVUTSRQPONMLK", id))), "bridge-replay");

    // A refusal remembers nothing: the same nonce and identifier are judged afresh.
    const UUID other = UUID::random();
    const char* otherNonce = "0123456789abcdef";
    EXPECT_EQ(summary(policy.evaluate(message({{"body", "b"}}, otherNonce, other))), "bridge-payload-missing-field");
    EXPECT_EQ(summary(policy.evaluate(message({{"body", "b"}}, otherNonce, other))), "bridge-payload-missing-field");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, otherNonce, other))), "accept");
}

TEST(WebBridgePolicy, AuthorizationCarriesThePayloadButNeverPrintsIt) {
    WebBridgePolicyV1 policy(configuration());
    const UUID id = *UUID::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const WebBridgePayloadV1 payload{{"title", "SECRET-TITLE"}, {"meta", Object{{"k", Array{1, 2}}}}};
    const auto decision = policy.evaluate(message(payload, kNonce, id));
    ASSERT_NE(decision.authorization(), nullptr);
    const auto& authorization = *decision.authorization();
    EXPECT_EQ(authorization.method(), "save");
    EXPECT_EQ(authorization.requestID(), id);
    EXPECT_TRUE(webBridgePayloadsEqual(authorization.payload(), payload));
    EXPECT_TRUE(authorization.requiresAuthoritativeVerification());
    const std::string text = "WebBridgeAuthorizationV1(method: save, requestID: 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0, payload: <redacted>)";
    EXPECT_EQ(authorization.description(), text);
    EXPECT_EQ(authorization.debugDescription(), text);
}

TEST(WebBridgePolicy, HostilePayloadsAreRefusedWithoutRecursion) {
    WebBridgePolicyV1 policy(configuration());
    int sent = 0;
    const auto send = [&](WebBridgeValueV1 meta) {
        WebBridgePayloadV1 payload{{"title", "t"}};
        payload.emplace("meta", std::move(meta));
        return summary(policy.evaluate(message(std::move(payload), "nonce-of-message-" + std::to_string(++sent))));
    };
    // 100,000 levels, with a sensitive key at the bottom the walk never needs to reach.
    EXPECT_EQ(send(nestedObjects(100'000, Object{{"password", 1}})), "bridge-payload-too-large");
    // The payload map is the first level: 63 more objects are the deepest payload admitted.
    EXPECT_EQ(send(nestedObjects(63)), "accept");
    EXPECT_EQ(send(nestedObjects(64)), "bridge-payload-too-large");
    // Within the depth bound the order of the checks is kept.
    EXPECT_EQ(send(nestedObjects(62, Object{{"secret", 1}})), "bridge-payload-sensitive-field");
    // More values than any maximum could admit: refused as soon as the count is passed.
    EXPECT_EQ(send(Array(WebBridgePolicyV1::kMaximumPayloadValues, nullptr)), "bridge-payload-too-large");
}

TEST(WebBridgePolicy, FullRecordRefusesInsteadOfForgetting) {
    WebBridgePolicyV1 policy(configuration(), 2);
    const UUID first = UUID::random();
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, "aaaaaaaaaaaaaaaa", first))), "accept");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, "bbbbbbbbbbbbbbbb"))), "accept");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, "cccccccccccccccc"))), "bridge-replay");
    EXPECT_EQ(summary(policy.evaluate(message({{"title", "t"}}, "aaaaaaaaaaaaaaaa", first))), "bridge-replay");
}

TEST(WebBridgePolicy, ConcurrentCopiesOfOneMessageAreAcceptedOnce) {
    WebBridgePolicyV1 policy(configuration());
    const auto m = message();
    std::atomic<int> accepted{0};
    std::atomic<int> replays{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const auto decision = policy.evaluate(m);
            if (decision.authorization()) ++accepted;
            else if (decision.rejectReason() == WebPolicyDenyReasonV1::bridgeReplay) ++replays;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(replays.load(), 7);
}

} // namespace
} // namespace LQBatchRename

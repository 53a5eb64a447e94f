#include "Infrastructure/Web/ControlledExternalBrowserHandoffV1.h"

#include "Infrastructure/Web/WebSurfacePolicy.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// Records each address and answers with the configured value at once.
class RecordingOpener final : public ExternalBrowserOpeningV1 {
public:
    explicit RecordingOpener(bool answer) : m_answer(answer) {}
    void performExternalHandoff(const std::string& url, Completion completion) override {
        urls.push_back(url);
        completion(m_answer);
    }
    std::vector<std::string> urls;

private:
    bool m_answer;
};

// The only way to an authorization: a user-initiated top-level navigation onto an external route.
ExternalBrowserAuthorizationV1 authorizationFor(const std::string& url) {
    const WebSurfacePolicyV1 policy(WebSurfacePolicyConfigurationV1(
        {}, {}, {}, {}, {WebRouteRuleV1(WebOriginV1("help.example.com", 443), "/")}, {}, 1, {}, {}));
    const auto decision = policy.decideNavigation(WebNavigationRequestV1{url, WebNavigationSurfaceV1::topLevel, true, true});
    EXPECT_EQ(decision.kind(), WebNavigationDecisionV1::Kind::handoffToExternalBrowser);
    return *decision.authorization();
}

std::optional<bool> perform(const ControlledExternalBrowserHandoffV1& handoff, const ExternalBrowserAuthorizationV1& authorization) {
    std::optional<bool> answer;
    handoff.perform(authorization, [&](bool opened) {
        EXPECT_FALSE(answer.has_value()) << "answered twice";
        answer = opened;
    });
    return answer;
}

TEST(ControlledExternalBrowserHandoff, PassesTheAuthorizedAddressUnchangedAndTheOpenersAnswerBack) {
    const std::string url = "https://help.example.com/guide/%7Euser?x=1#top";
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        auto opener = std::make_shared<RecordingOpener>(answer);
        const ControlledExternalBrowserHandoffV1 handoff(opener);
        EXPECT_EQ(perform(handoff, authorizationFor(url)), answer);
        EXPECT_EQ(opener->urls, std::vector<std::string>{url});
    }
}

TEST(ControlledExternalBrowserHandoff, CopiesShareOneOpener) {
    auto opener = std::make_shared<RecordingOpener>(true);
    const ControlledExternalBrowserHandoffV1 original(opener);
    const ControlledExternalBrowserHandoffV1 copy = original;
    perform(original, authorizationFor("https://help.example.com/a"));
    perform(copy, authorizationFor("https://help.example.com/b"));
    EXPECT_EQ(opener->urls, (std::vector<std::string>{"https://help.example.com/a", "https://help.example.com/b"}));
}

TEST(ControlledExternalBrowserHandoff, FailClosedAndMissingOpenersAnswerFalse) {
    const auto authorization = authorizationFor("https://help.example.com/");
    EXPECT_EQ(perform(ControlledExternalBrowserHandoffV1(std::make_shared<FailClosedExternalBrowserOpenerV1>()), authorization),
              false);
    EXPECT_EQ(perform(ControlledExternalBrowserHandoffV1(nullptr), authorization), false);
}

TEST(ControlledExternalBrowserHandoff, HandsOnlyHttpsAddressesToAnOpener) {
    struct Row {
        const char* url;
        bool handOffable;
    };
    const Row rows[] = {
        {"https://help.example.com/", true},
        {"HTTPS://help.example.com/a?b#c", true},
        {"https://help.example.com:8443", true},
        {"http://help.example.com/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"https:help.example.com", false},
        {"https:///path", false},
        {"https://user:secret@help.example.com/", false},
        {"https://help.example.com/a b", false},
        {"https://help.example.com/\n--new-window", false},
        {" https://help.example.com/", false},
        {"https://help.example.com/\xC3\xA9", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(isHandOffableBrowserAddress(row.url), row.handOffable);
    }
}

} // namespace
} // namespace LQBatchRename

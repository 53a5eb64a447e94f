#include "Infrastructure/Telemetry/SupportService.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace LQBatchRename::TelemetryTests {
namespace {

using Infrastructure::AboutInformation;
using Infrastructure::CrashDiagnostic;
using Infrastructure::FeedbackIntent;
using Infrastructure::SupportService;
using Infrastructure::SupportServiceKind;
using Infrastructure::SupportServiceRequest;
using Infrastructure::SupportServiceRouting;
using Infrastructure::TelemetryConsent;
using Infrastructure::TelemetryHTTPSDestination;

class RecordingRouter final : public SupportServiceRouting {
public:
    explicit RecordingRouter(bool answer) : m_answer(answer) {}
    bool route(const SupportServiceRequest& request) override {
        requests.push_back(request);
        return m_answer;
    }
    std::vector<SupportServiceRequest> requests;

private:
    bool m_answer;
};

const TelemetryHTTPSDestination kHelp("https://support.example.com/help");
const TelemetryHTTPSDestination kFeedback("https://support.example.com/feedback");
const AboutInformation kAbout{"LQBatchRename", "1.0.0", "Example Co."};
const CrashDiagnostic kCrash{"exc-bad-access", "1042", "a1b2c3"};

struct FeedbackCase {
    const char* name;
    friend void PrintTo(const FeedbackCase& c, std::ostream* os) { *os << c.name; }
    TelemetryConsent consent;
    std::optional<CrashDiagnostic> diagnostic;
    std::optional<CrashDiagnostic> attached;
};

class SupportFeedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(SupportFeedback, AttachesTheDiagnosticOnlyWithConsent) {
    const FeedbackCase& c = GetParam();
    auto router = std::make_shared<RecordingRouter>(true);
    const SupportService service(kHelp, kFeedback, kAbout, router);
    EXPECT_TRUE(service.submitFeedback("  it broke \n", c.consent, c.diagnostic));
    ASSERT_EQ(router->requests.size(), 1u);
    EXPECT_EQ(router->requests[0], (SupportServiceRequest{SupportServiceRequest::Feedback{
                                       kFeedback, FeedbackIntent{"  it broke \n", c.attached}}}));
}

INSTANTIATE_TEST_SUITE_P(Table, SupportFeedback,
                         ::testing::Values(FeedbackCase{"Granted", TelemetryConsent::granted, kCrash, kCrash},
                                           FeedbackCase{"Denied", TelemetryConsent::denied, kCrash, std::nullopt},
                                           FeedbackCase{"Unknown", TelemetryConsent::unknown, kCrash, std::nullopt},
                                           FeedbackCase{"GrantedWithoutDiagnostic", TelemetryConsent::granted,
                                                        std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SupportService, EachOperationRoutesOnceAndReturnsTheRoutersAnswer) {
    auto router = std::make_shared<RecordingRouter>(false);
    const SupportService service(kHelp, kFeedback, kAbout, router);
    EXPECT_FALSE(service.openHelp());
    EXPECT_FALSE(service.submitFeedback("", TelemetryConsent::granted, std::nullopt));
    EXPECT_FALSE(service.showAbout());
    ASSERT_EQ(router->requests.size(), 3u);
    EXPECT_EQ(router->requests[0], SupportServiceRequest{SupportServiceRequest::Help{kHelp}});
    EXPECT_EQ(router->requests[1].kind(), SupportServiceKind::feedback);
    EXPECT_EQ(router->requests[2], SupportServiceRequest{SupportServiceRequest::About{kAbout}});
}

TEST(SupportService, RequestsDifferByAttachmentAndAboutInformationRoundTrips) {
    const SupportServiceRequest without{SupportServiceRequest::Feedback{kFeedback, FeedbackIntent{"hi", std::nullopt}}};
    const SupportServiceRequest with{SupportServiceRequest::Feedback{kFeedback, FeedbackIntent{"hi", kCrash}}};
    EXPECT_NE(without, with);
    EXPECT_NE(SupportServiceRequest{SupportServiceRequest::Help{kHelp}},
              SupportServiceRequest{SupportServiceRequest::Help{kFeedback}});

    EXPECT_EQ(AboutInformation::fromJSON(kAbout.toJSON()), kAbout);
    for (const char* member : {"productName", "version", "companyName"}) {
        BatchRenameCore::JSONValue missing = kAbout.toJSON();
        missing.asObject().erase(member);
        EXPECT_THROW(AboutInformation::fromJSON(missing), BatchRenameCore::DecodingError) << member;
    }
    EXPECT_EQ(BatchRenameCore::rawValue(SupportServiceKind::feedback), "feedback");
    for (SupportServiceKind kind : BatchRenameCore::allCases<SupportServiceKind>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<SupportServiceKind>(BatchRenameCore::rawValue(kind)), kind);
    }
}

} // namespace
} // namespace LQBatchRename::TelemetryTests

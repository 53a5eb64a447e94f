#include "App/Updates/AppUpdateCenter.h"

#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "support/FakeClock.h"
#include "support/HeldTelemetryTransport.h"
#include "support/ManualMainExecutor.h"

#include "support/ManualSerialExecutor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::TelemetryConsent;
using R = UpdateCheckResult;
using State = AppUpdateState;

const Infrastructure::TelemetryHTTPSDestination kDestination("https://telemetry.example.com/v1/events");

class GrantedConsent final : public TelemetryConsentStoring {
public:
    TelemetryConsent loadConsent() override { return TelemetryConsent::granted; }
    bool saveConsent(TelemetryConsent) override { return true; }
};

// A direct checker whose answer the test sets; counts its calls.
class ScriptedChecker final : public BriscoUpdateChecking {
public:
    DirectUpdateCheckResponse check(const UpdateTrustReference&) const override {
        ++calls;
        thread = std::this_thread::get_id();
        return answer;
    }
    DirectUpdateCheckResponse answer = DirectUpdateCheckResponse::upToDate();
    mutable std::atomic<int> calls{0};
    mutable std::thread::id thread;
};

class AppUpdateCenterTest : public ::testing::Test {
protected:
    std::unique_ptr<AppUpdateCenter> makeCenter(FrozenUpdateRoute route) {
        auto center = std::make_unique<AppUpdateCenter>(UpdateCoordinator(std::move(route)), diagnostics, messages,
                                                        executor, checks, std::chrono::milliseconds(5'000));
        token = center->observe([this, raw = center.get()](AppUpdateCenterProperty property) {
            changes.push_back(property);
            if (property == AppUpdateCenterProperty::state) states.push_back(raw->state());
        });
        return center;
    }
    std::unique_ptr<AppUpdateCenter> makeScriptedCenter() {
        return makeCenter(FrozenUpdateRoute::directDistribution(
            DMGUpdateAdapter(UpdateTrustReference::make("origin", "digest"), checker)));
    }
    // Runs the held check and delivers its answer on the main executor.
    void answer() {
        checks->runNext();
        executor.runAll();
    }
    // What the diagnostics centre queued, as (event, result) pairs.
    std::vector<std::pair<std::string, std::string>> recorded() {
        diagnostics->flush(clock.now());
        std::vector<std::pair<std::string, std::string>> events;
        if (transport->sendCount() == 0) return events;
        const std::size_t last = transport->sendCount() - 1;
        for (const auto& event : transport->events(last)) events.emplace_back(event.name, event.fields.at("result"));
        // Accept the send, so the next flush sends what was queued after it.
        transport->answer(last);
        executor.runAll();
        return events;
    }

    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor executor;
    std::shared_ptr<Fakes::ManualSerialExecutor> checks = std::make_shared<Fakes::ManualSerialExecutor>();
    std::shared_ptr<Fakes::HeldTelemetryTransport> transport = std::make_shared<Fakes::HeldTelemetryTransport>();
    std::shared_ptr<AppUserMessageCenter> messages = std::make_shared<AppUserMessageCenter>(8, 600);
    std::shared_ptr<AppDiagnosticsCenter> diagnostics = std::make_shared<AppDiagnosticsCenter>(
        executor, AppDiagnosticsPolicy(kDestination), transport, std::make_shared<GrantedConsent>(), messages);
    std::shared_ptr<ScriptedChecker> checker = std::make_shared<ScriptedChecker>();
    std::vector<AppUpdateCenterProperty> changes;
    std::vector<State> states;
    AppUpdateCenterObservationToken token;
};

TEST_F(AppUpdateCenterTest, AFreshCentreIsIdleAndKeepsCoreOperations) {
    const auto center = makeCenter(failClosedUpdateRoute(UpdateDistributionChannel::macAppStore));
    EXPECT_EQ(center->state(), State::idle());
    EXPECT_FALSE(center->lastCheckedAt().has_value());
    EXPECT_TRUE(center->coreOperationsRemainAvailable());
    EXPECT_EQ(center->channel(), UpdateDistributionChannel::macAppStore);
    EXPECT_EQ(BatchRenameCore::rawValue(center->closureEvidence()), "signed-update-closure-not-claimed");
    EXPECT_FALSE(BatchRenameCore::fromRawValue<SignedUpdateClosureEvidence>("contractOnly").has_value());
}

TEST_F(AppUpdateCenterTest, TheApplicationsWiringEndsInInvalidConfigurationWithOneMessageAndTwoRecords) {
    const auto center = makeCenter(failClosedUpdateRoute(UpdateDistributionChannel::directDistributionDMG));
    const Clock::TimePoint pressed = clock.now();
    center->checkForUpdates(pressed);

    // The check waits for the check executor: nothing about it ran on the main executor.
    EXPECT_EQ(center->state(), State::checking());
    EXPECT_EQ(checks->queued(), 1u);
    EXPECT_TRUE(messages->messages().empty());

    clock.advance(std::chrono::seconds(3));
    answer();
    EXPECT_EQ(center->state(), State::failed(UpdateFailure::invalidConfiguration()));
    EXPECT_EQ(center->lastCheckedAt(), pressed);
    ASSERT_EQ(messages->messages().size(), 1u);
    const AppUserMessage& message = messages->messages().front();
    EXPECT_EQ(message.code, "update_failed_invalidConfiguration");
    EXPECT_EQ(message.title, "暂时无法检查更新");
    EXPECT_EQ(message.message, "更新配置无效。");
    EXPECT_EQ(message.createdAt, pressed);
    EXPECT_EQ(recorded(), (std::vector<std::pair<std::string, std::string>>{{"update_check", "started"},
                                                                           {"update_check", "invalidConfiguration"}}));
    EXPECT_EQ(states, (std::vector<State>{State::checking(), State::failed(UpdateFailure::invalidConfiguration())}));
    EXPECT_EQ(changes, (std::vector<AppUpdateCenterProperty>{AppUpdateCenterProperty::state,
                                                            AppUpdateCenterProperty::lastCheckedAt,
                                                            AppUpdateCenterProperty::state}));
}

TEST_F(AppUpdateCenterTest, EveryOutcomeBecomesItsStateMessageAndTelemetryResult) {
    struct Case {
        const char* name;
        FrozenUpdateRoute route;
        State state;
        const char* code;
        const char* text;
        const char* telemetry;
    };
    const auto scripted = [&](DirectUpdateCheckResponse response) {
        auto stub = std::make_shared<ScriptedChecker>();
        stub->answer = std::move(response);
        return FrozenUpdateRoute::directDistribution(DMGUpdateAdapter(UpdateTrustReference::make("o", "d"), stub));
    };
    class OpenRouter final : public AppStoreUpdateRouting {
        bool canRouteToListing(const AppStoreListing&) const noexcept override { return true; }
    };
    const Case cases[] = {
        {"store placeholder", failClosedUpdateRoute(UpdateDistributionChannel::macAppStore),
         State::failed(UpdateFailure::unavailable()), "update_failed_unavailable", "更新服务当前不可用。", "unavailable"},
        {"available", scripted(DirectUpdateCheckResponse::available(UpdateVersion("3.1.0", "999"))),
         State::available(UpdateVersion("3.1.0", "999")), "update_available", "版本 3.1.0 已可用。", "available"},
        {"odd version text", scripted(DirectUpdateCheckResponse::available(UpdateVersion("v 3.1 <b>", "1"))),
         State::available(UpdateVersion("v 3.1 <b>", "1")), "update_available", "版本 v3.1b 已可用。", "available"},
        {"up to date", scripted(DirectUpdateCheckResponse::upToDate()), State::current(), "update_current",
         "无需执行其他操作。", "current"},
        {"store route", FrozenUpdateRoute::appStore(AppStoreUpdateAdapter(AppStoreListing::make("id"), std::make_shared<OpenRouter>())),
         State::externalRouteAvailable(), "update_route_available", "应用内不会把跳转成功视为更新安装完成。", "external_route"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->setMessages({});
        const auto center = makeCenter(c.route);
        center->checkForUpdates(clock.now());
        answer();
        EXPECT_EQ(center->state(), c.state);
        ASSERT_EQ(messages->messages().size(), 1u);
        EXPECT_EQ(messages->messages().front().code, c.code);
        EXPECT_EQ(messages->messages().front().message, c.text);
        const auto events = recorded();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].second, c.telemetry);
    }
}

TEST_F(AppUpdateCenterTest, ACallWhileCheckingChangesAndRecordsNothing) {
    const auto center = makeScriptedCenter();
    center->checkForUpdates(clock.now());
    const auto before = changes;
    center->checkForUpdates(clock.now() + std::chrono::seconds(1));
    EXPECT_EQ(checks->queued(), 1u);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(recorded().size(), 1u); // "started" of the first call only

    answer();
    EXPECT_EQ(center->state(), State::current());
    // A finished check may be repeated.
    center->checkForUpdates(clock.now());
    EXPECT_EQ(center->state(), State::checking());
    EXPECT_EQ(checks->queued(), 1u);
}

TEST_F(AppUpdateCenterTest, ACheckPastItsDeadlineFailsAsUnavailableAndItsLateAnswerIsDropped) {
    const auto center = makeScriptedCenter();
    const Clock::TimePoint pressed = clock.now();
    center->checkForUpdates(pressed);
    executor.advance(std::chrono::milliseconds(4'999));
    EXPECT_EQ(center->state(), State::checking());
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(center->state(), State::failed(UpdateFailure::unavailable()));
    EXPECT_EQ(center->lastCheckedAt(), pressed);

    checker->answer = DirectUpdateCheckResponse::available(UpdateVersion("9", "9"));
    answer(); // the stuck check finally answers
    EXPECT_EQ(center->state(), State::failed(UpdateFailure::unavailable()));
    ASSERT_EQ(messages->messages().size(), 1u);
    EXPECT_EQ(messages->messages().front().code, "update_failed_unavailable");

    // An answer in time cancels the deadline.
    center->checkForUpdates(pressed);
    answer();
    executor.advance(std::chrono::milliseconds(10'000));
    EXPECT_EQ(center->state(), State::available(UpdateVersion("9", "9")));
}

TEST_F(AppUpdateCenterTest, WithoutTheDiagnosticsCentreStateAndMessageStillFollow) {
    const auto center = makeScriptedCenter();
    diagnostics.reset();
    center->checkForUpdates(clock.now());
    answer();
    EXPECT_EQ(center->state(), State::current());
    EXPECT_EQ(messages->messages().size(), 1u);
    EXPECT_EQ(transport->sendCount(), 0u);
}

TEST_F(AppUpdateCenterTest, AnAnswerAfterTheCentreIsGoneDoesNothing) {
    auto center = makeScriptedCenter();
    center->checkForUpdates(clock.now());
    center.reset();
    answer();
    executor.advance(std::chrono::milliseconds(10'000));
    EXPECT_TRUE(messages->messages().empty());
    EXPECT_EQ(checker->calls.load(), 1);
}

// Threaded: the check runs on the serial check executor's own thread.
TEST(AppUpdateCenterThreads, TheCheckRunsOffTheMainThread) {
    Fakes::ManualMainExecutor executor;
    const auto checker = std::make_shared<ScriptedChecker>();
    const auto messages = std::make_shared<AppUserMessageCenter>(8, 600);
    AppUpdateCenter center(UpdateCoordinator(FrozenUpdateRoute::directDistribution(
                               DMGUpdateAdapter(UpdateTrustReference::make("o", "d"), checker))),
                           {}, messages, executor, std::make_shared<ThreadSerialExecutor>());
    center.checkForUpdates(Fakes::FakeClock().now());
    while (executor.queued() == 0) std::this_thread::yield();
    executor.runAll();
    EXPECT_EQ(center.state(), State::current());
    EXPECT_EQ(checker->calls.load(), 1);
    EXPECT_NE(checker->thread, std::this_thread::get_id());
}

} // namespace
} // namespace LQBatchRename

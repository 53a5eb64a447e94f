#include "Infrastructure/Telemetry/TelemetryPipeline.h"
#include "Infrastructure/Telemetry/TelemetryTestSupport.h"
#include "Packages/Support/LQError.h"
#include "support/HeldTelemetryTransport.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename::TelemetryTests {
namespace {

using namespace std::chrono_literals;
using Infrastructure::SanitizedTelemetryEvent;
using Infrastructure::TelemetryEventInput;
using Infrastructure::TelemetryFlushResult;
using Infrastructure::TelemetryHTTPSDestination;
using Infrastructure::TelemetryPipeline;
using Infrastructure::TelemetryTransporting;

using HeldTransport = Fakes::HeldTelemetryTransport;

// Answers inside send(), or throws from it.
class ImmediateTransport final : public TelemetryTransporting {
public:
    enum class Mode { accept, throwInstead };
    explicit ImmediateTransport(Mode mode) : m_mode(mode) {}
    void send(const std::vector<SanitizedTelemetryEvent>&, const TelemetryHTTPSDestination&,
              Completion completion) override {
        if (m_mode == Mode::throwInstead) throw std::runtime_error("refused");
        completion(nullptr);
    }

private:
    Mode m_mode;
};

struct OfflineError : BatchRenameCore::LQError {
    const char* what() const noexcept override { return "offline"; }
};

const char* const kDestination = "https://telemetry.example.com/v1/events";

struct PipelineFixture {
    explicit PipelineFixture(PolicyShape shape = {}, std::shared_ptr<TelemetryTransporting> transport = nullptr)
        : transport(std::make_shared<HeldTransport>()),
          pipeline(std::make_unique<TelemetryPipeline>(makePolicy(shape), TelemetryHTTPSDestination(kDestination),
                                                       transport ? transport : this->transport, main)) {}

    void record(const std::string& name, Clock::TimePoint at = kNow) {
        ASSERT_TRUE(pipeline->record(TelemetryEventInput{name, {{"result", "ok"}}, at}, at)) << name;
    }
    // Starts a flush whose result lands in the returned cell once the main executor runs.
    std::shared_ptr<std::optional<TelemetryFlushResult>> flush(Clock::TimePoint now = kNow) {
        auto result = std::make_shared<std::optional<TelemetryFlushResult>>();
        pipeline->flush(now, [result](TelemetryFlushResult r) { *result = r; });
        return result;
    }
    std::vector<std::string> queuedNames(Clock::TimePoint now = kNow) const {
        std::vector<std::string> out;
        for (const auto& event : pipeline->snapshot(now).events)
            out.push_back(event.name);
        return out;
    }

    Fakes::ManualMainExecutor main;
    std::shared_ptr<HeldTransport> transport;
    std::unique_ptr<TelemetryPipeline> pipeline;
};

TEST(TelemetryPipeline, RecordQueuesOnlyWhatTheRedactorLetsThrough) {
    PipelineFixture f;
    EXPECT_FALSE(f.pipeline->record(TelemetryEventInput{"Bad-Name", {}, kNow}, kNow));
    EXPECT_TRUE(f.pipeline->snapshot(kNow).events.empty());

    EXPECT_TRUE(
        f.pipeline->record(TelemetryEventInput{"app_launch", {{"result", "a/b"}, {"c", "x"}}, kNow - 5s}, kNow));
    const auto snapshot = f.pipeline->snapshot(kNow);
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.events[0], (SanitizedTelemetryEvent{"app_launch", {{"c", "x"}}, kNow - 5s}))
        << "sanitized, keeping its own time";
}

TEST(TelemetryPipeline, ResultsArriveOnTheMainExecutorNeverInsideFlush) {
    {
        PipelineFixture denied({.consent = TelemetryConsent::denied});
        const auto result = denied.flush();
        EXPECT_FALSE(*result);
        denied.main.runAll();
        EXPECT_EQ(*result, TelemetryFlushResult::disabled());
        EXPECT_EQ(denied.transport->sendCount(), 0u);
    }
    {
        PipelineFixture empty;
        const auto result = empty.flush();
        EXPECT_FALSE(*result);
        empty.main.runAll();
        EXPECT_EQ(*result, TelemetryFlushResult::empty());
        EXPECT_EQ(empty.transport->sendCount(), 0u);
    }
    {
        PipelineFixture inline_({}, std::make_shared<ImmediateTransport>(ImmediateTransport::Mode::accept));
        inline_.record("app_launch");
        const auto result = inline_.flush();
        EXPECT_FALSE(*result) << "the transport answered inside send()";
        EXPECT_FALSE(inline_.pipeline->isFlushing());
        inline_.main.runAll();
        EXPECT_EQ(*result, TelemetryFlushResult::sent(1));
        EXPECT_TRUE(inline_.queuedNames().empty());
    }
}

TEST(TelemetryPipeline, OnlyExpiredEventsQueuedIsEmptyAndCountsThem) {
    PipelineFixture f({.retention = 60});
    f.record("old", kNow - 61s);
    const auto result = f.flush(kNow);
    f.main.runAll();
    EXPECT_EQ(*result, TelemetryFlushResult::empty());
    EXPECT_EQ(f.transport->sendCount(), 0u);
    EXPECT_EQ(f.pipeline->snapshot(kNow - 3600s).droppedCount, 1);
}

TEST(TelemetryPipeline, EventsRecordedDuringASendStayQueuedAfterIt) {
    PipelineFixture f;
    for (const char* name : {"e1", "e2", "e3", "e4"})
        f.record(name);
    const auto result = f.flush();
    ASSERT_EQ(f.transport->sendCount(), 1u);
    EXPECT_EQ(f.transport->destination(0), kDestination);
    EXPECT_TRUE(f.pipeline->isFlushing());

    f.record("e5");
    f.record("e6");
    f.transport->answer(0);
    f.main.runAll();
    EXPECT_EQ(*result, TelemetryFlushResult::sent(4));
    EXPECT_EQ(f.queuedNames(), (std::vector<std::string>{"e5", "e6"}));
    EXPECT_FALSE(f.pipeline->isFlushing());
}

// The queue is full while the send runs: the two new events push out two of those being sent.
// Taking four events from the front afterwards would lose the two new ones unsent.
TEST(TelemetryPipeline, ASuccessfulSendRemovesTheEventsSentNotACount) {
    PipelineFixture f({.queueCapacity = 4});
    for (const char* name : {"e1", "e2", "e3", "e4"})
        f.record(name);
    const auto result = f.flush();
    f.record("e5");
    f.record("e6");
    f.transport->answer(0);
    f.main.runAll();
    EXPECT_EQ(*result, TelemetryFlushResult::sent(4));
    EXPECT_EQ(f.queuedNames(), (std::vector<std::string>{"e5", "e6"}));
}

TEST(TelemetryPipeline, ASecondFlushDuringASendSharesItsResultAndSendsNothingTwice) {
    PipelineFixture f;
    for (const char* name : {"e1", "e2"})
        f.record(name);
    const auto first = f.flush();
    f.record("e3");
    const auto second = f.flush();
    EXPECT_EQ(f.transport->sendCount(), 1u) << "one send in flight";

    f.transport->answer(0);
    f.main.runAll();
    EXPECT_EQ(*first, TelemetryFlushResult::sent(2));
    EXPECT_EQ(*second, TelemetryFlushResult::sent(2));
    EXPECT_EQ(f.queuedNames(), (std::vector<std::string>{"e3"}));

    const auto third = f.flush();
    ASSERT_EQ(f.transport->sendCount(), 2u);
    ASSERT_EQ(f.transport->events(1).size(), 1u);
    EXPECT_EQ(f.transport->events(1)[0].name, "e3");
    f.transport->answer(1);
    f.main.runAll();
    EXPECT_EQ(*third, TelemetryFlushResult::sent(1));
    EXPECT_TRUE(f.queuedNames().empty());
}

TEST(TelemetryPipeline, AFailedSendKeepsTheEventsAndLogsOnlyTheErrorCase) {
    Fakes::ScopedRecordingLog log;
    PipelineFixture f;
    for (const char* name : {"e1", "e2"})
        f.record(name);
    const auto typed = f.flush();
    f.transport->answer(0, std::make_exception_ptr(OfflineError{}));
    f.main.runAll();
    EXPECT_EQ(*typed, TelemetryFlushResult::deferred());
    EXPECT_EQ(f.queuedNames(), (std::vector<std::string>{"e1", "e2"}));

    const auto untyped = f.flush();
    ASSERT_EQ(f.transport->sendCount(), 2u) << "the same events go again at the next flush";
    EXPECT_EQ(f.transport->events(1).size(), 2u);
    f.transport->answer(1, std::make_exception_ptr(std::runtime_error("https://h/v1?sig=SECRET")));
    f.main.runAll();
    EXPECT_EQ(*untyped, TelemetryFlushResult::deferred());

    const auto lines = log.sink().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Fakes::LogLine{"com.qm.lqbatchrename", "diagnostics.telemetry",
                                        BatchRenameCore::LogLevel::error, "flush deferred events=2 error=offline"}));
    EXPECT_EQ(lines[1].message, "flush deferred events=2 error=unknown");
}

TEST(TelemetryPipeline, ASendThatThrowsIsDeferred) {
    PipelineFixture f({}, std::make_shared<ImmediateTransport>(ImmediateTransport::Mode::throwInstead));
    f.record("e1");
    const auto result = f.flush();
    f.main.runAll();
    EXPECT_EQ(*result, TelemetryFlushResult::deferred());
    EXPECT_EQ(f.queuedNames(), (std::vector<std::string>{"e1"}));
    EXPECT_FALSE(f.pipeline->isFlushing());
}

// A consent change replaces the pipeline; the old one's late answer must change nothing.
TEST(TelemetryPipeline, AnAnswerAfterThePipelineIsGoneIsIgnored) {
    PipelineFixture f;
    f.record("e1");
    const auto result = f.flush();
    f.transport->answer(0);
    f.pipeline.reset(); // gone before the main executor delivered the result
    f.main.runAll();
    EXPECT_FALSE(*result);

    PipelineFixture g;
    g.record("e1");
    const auto late = g.flush();
    g.pipeline.reset(); // gone before the transport answered
    g.transport->answer(0, std::make_exception_ptr(OfflineError{}));
    g.main.runAll();
    EXPECT_FALSE(*late);
}

// The transport answers from its own thread while the main thread keeps recording.
TEST(TelemetryPipeline, AnAnswerFromAnotherThreadRemovesExactlyTheEventsSent) {
    PipelineFixture f({.queueCapacity = 1000});
    for (int i = 0; i < 50; ++i)
        f.record("before");
    const auto result = f.flush();
    std::thread answering([&] { f.transport->answer(0); });
    for (int i = 0; i < 50; ++i)
        f.record("during");
    answering.join();
    f.main.runAll();
    EXPECT_EQ(*result, TelemetryFlushResult::sent(50));
    const auto left = f.queuedNames();
    EXPECT_EQ(left, std::vector<std::string>(50, "during"));
}

} // namespace
} // namespace LQBatchRename::TelemetryTests

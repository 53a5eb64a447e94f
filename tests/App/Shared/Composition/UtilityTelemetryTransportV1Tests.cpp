/*
 * Sends small batches through the telemetry transport and looks at what reaches the shell's sender
 * and how the completion is called. RecordingShell notes each event on arrival and posts its
 * answer to a manual executor, so a non-empty batch moves only when a test calls runAll. The
 * transport hands over the next event after the previous one is answered, and the whole batch gets
 * one completion. The last test covers the transport that refuses its batch without any executor.
 */
#include "App/Shared/Composition/UtilityTelemetryTransportV1.h"

#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::SanitizedTelemetryEvent;
using Utility::UtilityClientActionLogEvent;
using Utility::UtilityClientActionLogExtValue;

// A type of its own lets the stop test tell that the error handed back is the sender's, not one
// made by the transport.
struct ShellRefusal : BatchRenameCore::LQError {
    const char* what() const noexcept override { return "shellRefusal"; }
};

// The shell's sender as the coordinator offers it: answers each event later, on the main executor,
// and fails the events whose button the test names.
struct RecordingShell {
    std::shared_ptr<Fakes::ManualMainExecutor> main = std::make_shared<Fakes::ManualMainExecutor>();
    std::vector<UtilityClientActionLogEvent> received;
    // Compared with the button of the received event, which carries the telemetry event's name.
    std::vector<std::string> failing;

    // The sender keeps a pointer to this shell, so the shell must outlive the transport and stay
    // where it is; the tests declare it first.
    UtilityTelemetryTransportV1 transport() {
        return UtilityTelemetryTransportV1(main, [this](const UtilityClientActionLogEvent& event,
                                                         UtilityTelemetryTransportV1::SendCompletion completion) {
            received.push_back(event);
            const bool fails = std::find(failing.begin(), failing.end(), event.button) != failing.end();
            // A null exception pointer means success. The answer is posted during runAll, so one
            // runAll has to reach tasks added while it runs.
            main->post([completion, fails] { completion(fails ? std::make_exception_ptr(ShellRefusal{}) : nullptr); });
        });
    }
};

// Counting the calls catches a completion that runs twice as well as one that never runs.
struct Outcome {
    int calls = 0;
    std::exception_ptr error;
};

SanitizedTelemetryEvent event(std::string name, std::map<std::string, std::string> fields = {}) {
    return SanitizedTelemetryEvent{std::move(name), std::move(fields), {}};
}

const Infrastructure::TelemetryHTTPSDestination kDestination("https://logs.example.com");

TEST(UtilityTelemetryTransport, EachEventBecomesOneBehaviourLogEventInOrder) {
    RecordingShell shell;
    auto transport = shell.transport();
    Outcome outcome;
    transport.send({event("app_launch", {{"result", "started"}}), event("update_check")}, kDestination,
                   [&](std::exception_ptr error) {
                       ++outcome.calls;
                       outcome.error = error;
                   });
    EXPECT_TRUE(shell.received.empty()) << "the shell's sender runs on the main executor";
    shell.main->runAll();

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    const std::vector<UtilityClientActionLogEvent> expected{
        {"LQBatchRename", "app_launch", "diagnostics", {{"result", UtilityClientActionLogExtValue::string("started")}}, "1"},
        {"LQBatchRename", "update_check", "diagnostics", {}, "1"},
    };
    EXPECT_EQ(shell.received, expected);
}

TEST(UtilityTelemetryTransport, StopsAtTheFirstFailureAndRethrowsIt) {
    RecordingShell shell;
    shell.failing = {"second"};
    auto transport = shell.transport();
    Outcome outcome;
    transport.send({event("first"), event("second"), event("third")}, kDestination, [&](std::exception_ptr error) {
        ++outcome.calls;
        outcome.error = error;
    });
    shell.main->runAll();

    ASSERT_EQ(outcome.calls, 1);
    // The failing event is recorded before it is refused, so failing "second" leaves two entries,
    // not one.
    ASSERT_EQ(shell.received.size(), 2u) << "the third event is never attempted";
    EXPECT_EQ(shell.received[0].button, "first");
    EXPECT_EQ(shell.received[1].button, "second");
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), ShellRefusal);
}

TEST(UtilityTelemetryTransport, AnEmptyBatchCompletesAtOnceWithoutSending) {
    RecordingShell shell;
    auto transport = shell.transport();
    Outcome outcome;
    transport.send({}, kDestination, [&](std::exception_ptr error) {
        ++outcome.calls;
        outcome.error = error;
    });
    // No runAll comes before this, so the completion must have run inside send; the later count of
    // 0 shows that nothing was posted either.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(shell.main->runAll(), 0u);
    EXPECT_TRUE(shell.received.empty());
}

TEST(FailClosedTelemetryTransport, RefusesEveryBatchAsUnavailable) {
    FailClosedTelemetryTransportV1 transport;
    std::exception_ptr error;
    transport.send({event("app_launch")}, kDestination, [&](std::exception_ptr e) { error = e; });
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const FailClosedTelemetryErrorV1& caught) {
        EXPECT_EQ(caught, FailClosedTelemetryErrorV1{});
        EXPECT_STREQ(caught.what(), "unavailable");
    }
}

} // namespace
} // namespace LQBatchRename

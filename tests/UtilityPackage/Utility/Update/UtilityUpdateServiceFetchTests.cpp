/*
 * These tests run the update service on its own defaults: the fetch that goes through the HTTP
 * transport, the HEAD request for a package size, and the runner that moves blocking work off the
 * main thread. In the fetch tests a scripted transport supplies the answer, the service turns it
 * into a check result, and the failure's cause goes to the diagnostic log while the result carries
 * only the user's text. The runner tests replace the fetch and look at where it runs and what
 * happens when it cannot start. Results come back through the harness executor, which has to be
 * drained before a result can be read.
 */
#include "UpdateServiceHarness.h"

#include "support/RecordingLogSink.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace Utility {
namespace {

using UpdateServiceTestSupport::answering;
using UpdateServiceTestSupport::completeAnswer;
using UpdateServiceTestSupport::Harness;
using UpdateServiceTestSupport::httpResponse;
using UpdateServiceTestSupport::launchInformation;

// No fetch hook is given, so each row's body passes through the real request and envelope reading.
// The rows accept the code under errno or result_code, the payload under res or data, and
// isHighest as text or number.
TEST(UtilityUpdateServiceDefaultFetch, AsksTheServiceThroughTheAPIClientAndReadsTheEnvelope) {
    struct Case {
        const char* name;
        HTTPResponse response;
        UtilityUpdateCheckResult expected;
        // A failure's cause, for the diagnostic log only; the user reads the message table's text.
        std::string loggedCause;
    };
    // Four different faults end in this one text, so the result alone cannot tell them apart; the
    // logged cause is what does.
    const UtilityUpdateCheckResult refused =
        UtilityUpdateCheckResult::failed(std::string(updateUserText(UtilityUpdateMessage::serviceRefused)));
    // In the update row the size arrives as the text 1536 and is shown in decimal units without a
    // fraction: 1536 / 1000 = 1.536, hence 2 KB.
    const std::vector<Case> cases{
        {"newest, under res", httpResponse(200, R"({"errno":"1000","res":{"isHighest":"1"}})"),
         UtilityUpdateCheckResult::noUpdateAvailable(), ""},
        {"newest, under data", httpResponse(200, R"({"result_code":"1000","data":{"isHighest":1}})"),
         UtilityUpdateCheckResult::noUpdateAvailable(), ""},
        {"an update, with the facts under their other keys",
         httpResponse(200, R"({"errno":"1000","res":{"ProOLVer":"1.3.0","ProUpdateMemo":"Notes",)"
                           R"("ProUrlDowndLoad":"https://downloads.example.com/p.zip","edSignature":"c2ln",)"
                           R"("fileSize":"1536","forceUpdate":1}})"),
         UtilityUpdateCheckResult::updateAvailable(UtilityUpdatePromptInfo{"1.3.0", "Notes", "2 KB", true}), ""},
        {"refused with a message", httpResponse(200, R"({"errno":"2001","message":"参数错误"})"), refused, "参数错误"},
        {"success without payload", httpResponse(200, R"({"errno":"1000"})"), refused, "Unknown API error"},
        {"server error", httpResponse(500, "oops"), refused, "HTTP 500"},
        {"not JSON", httpResponse(200, "<html>"), refused,
         "The data couldn't be read because it isn't in the correct format."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The log and the harness are made anew for each row, so a message or request from one row
        // cannot satisfy the checks of the next.
        LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
        Harness harness;
        harness.transport->respond = [&](const HTTPRequest&) { return row.response; };
        auto service = harness.makeService(TestSupport::validDirectConfiguration());

        const auto result = harness.check(*service, launchInformation("1.3.0"));

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.expected) << result->message();
        if (!row.loggedCause.empty()) {
            EXPECT_TRUE(diagnosticLog.anyMessageContains("check service-refused: " + row.loggedCause,
                                                         UtilityUpdateLog::category))
                << ::testing::PrintToString(diagnosticLog.messages());
        }
        // One request in total: the update row brings its own fileSize, so no HEAD request for the
        // size follows the fetch.
        ASSERT_EQ(harness.transport->requests.size(), 1u);
        EXPECT_NE(harness.transport->requests[0].url.find("ClientUpdateSetMac"), std::string::npos);
        EXPECT_NE(harness.transport->requests[0].url.find("system=3"), std::string::npos);
    }
}

// The size is read from the header only when the status is no error and the whole text is a number
// that fits. A 302 still counts and a 404 does not, and 99999999999999999999 lies beyond the
// 64-bit maximum of 9223372036854775807.
TEST(UtilityUpdateServiceDefaultFetch, TakesThePackageSizeFromAHeadRequest) {
    struct Case {
        const char* name;
        int status;
        // Absent means the header is not sent at all, which is a separate row from a header that
        // is sent empty; both give no size.
        std::optional<std::string> contentLength;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"length", 200, "1048576", 1048576},
        {"signed length", 200, "+12", 12},
        {"redirect still counts", 302, "7", 7},
        {"client error", 404, "7", std::nullopt},
        {"no header", 200, std::nullopt, std::nullopt},
        {"empty header", 200, "", std::nullopt},
        {"trailing space", 200, "12 ", std::nullopt},
        {"overflow", 200, "99999999999999999999", std::nullopt},
    };
    const UtilityURL url = *UtilityURL::parse("https://downloads.example.com/p.zip");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UpdateServiceTestSupport::ScriptedTransport transport;
        transport.respond = [&](const HTTPRequest&) {
            HTTPResponse response = UpdateServiceTestSupport::httpResponse(row.status);
            if (row.contentLength) response.headers.emplace_back("content-length", *row.contentLength);
            return response;
        };

        EXPECT_EQ(UtilityUpdateService::remoteContentLength(transport, url), row.expected);
        ASSERT_EQ(transport.requests.size(), 1u);
        EXPECT_EQ(transport.requests[0].method, "HEAD");
        EXPECT_EQ(transport.requests[0].url, "https://downloads.example.com/p.zip");
    }
}

// The adapter turns a function that returns a whole envelope into the fetch hook. A code other
// than 1000 becomes a refused check, just as with the default fetch, and the untouched transport
// proves that the hook took its place.
TEST(UtilityUpdateServiceDefaultFetch, TheClientServiceEnvelopeCanStandInForTheDefault) {
    Harness harness;
    UtilityUpdateService::Hooks hooks;
    hooks.fetchClientUpdateSet = UtilityUpdateService::fetchingClientUpdateSet([](const UtilityUpdateRequestContext&) {
        APIResponse<ClientUpdateInfo> response;
        response.errno_ = "3000";
        response.message = "维护中";
        return response;
    });
    auto service = harness.makeService(TestSupport::validDirectConfiguration(), std::move(hooks));

    const auto result = harness.check(*service, launchInformation("1.3.0"));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, UtilityUpdateCheckResult::failed(std::string(updateUserText(UtilityUpdateMessage::serviceRefused))));
    EXPECT_TRUE(harness.transport->requests.empty());
}

TEST(UtilityUpdateServiceDefaultRunner, TheBlockingFetchRunsOffTheMainThreadAndComesBack) {
    Harness harness;
    const std::thread::id mainThread = std::this_thread::get_id();
    // It starts as true so that a fetch that never ran would fail the last check. It is atomic
    // because the worker writes it while this thread owns the test.
    std::atomic<bool> fetchedOnMainThread{true};
    UtilityUpdateService::Hooks hooks = answering([&] {
        fetchedOnMainThread = std::this_thread::get_id() == mainThread;
        return completeAnswer();
    });
    UtilityUpdateService::Environment environment = harness.environment();
    // The harness normally supplies its own runner; clearing it makes the service fall back to its
    // default one.
    environment.backgroundRunner = nullptr; // a thread of its own per piece of work
    UtilityUpdateService service(TestSupport::validDirectConfiguration(), harness.executor, std::move(hooks),
                                 std::move(environment));
    // A plain optional is enough here, because the callback is expected from the executor and this
    // thread is the one draining it.
    std::optional<UtilityUpdateCheckResult> received;

    service.checkForUpdates(launchInformation("1.3.0"), std::nullopt,
                            [&](const UtilityUpdateCheckResult& result) { received = result; });
    // A bounded wait for the worker's answer to reach the main executor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Nothing drains the executor on its own, so the loop must keep running it until the worker
    // has posted its answer. The deadline turns a lost answer into a failed test instead of a
    // hang.
    while (!received && std::chrono::steady_clock::now() < deadline) {
        harness.executor.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->kind(), UtilityUpdateCheckResult::Kind::updateAvailable);
    EXPECT_FALSE(fetchedOnMainThread);
}

} // namespace
} // namespace Utility

namespace Utility {
namespace {

// The runner throws the kind of error std::thread raises when the system has no thread to give.
// The exception must not escape from the check: the caller still gets a failed result, the fetch
// is never called, and the in-flight mark is cleared.
TEST(UtilityUpdateServiceDefaultRunner, ARunnerWithoutAThreadToGiveEndsTheCheckAsFailed) {
    UpdateServiceTestSupport::Harness harness;
    int fetches = 0;
    UtilityUpdateService::Environment environment = harness.environment();
    environment.backgroundRunner = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread could not be started");
    };
    UtilityUpdateService service(TestSupport::validDirectConfiguration(), harness.executor,
                                 UpdateServiceTestSupport::answering(UpdateServiceTestSupport::completeAnswer, &fetches),
                                 std::move(environment));
    std::optional<UtilityUpdateCheckResult> received;

    service.checkForUpdates(UpdateServiceTestSupport::launchInformation("1.3.0"), std::nullopt,
                            [&](const UtilityUpdateCheckResult& result) { received = result; });
    harness.executor.runAll();

    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->kind(), UtilityUpdateCheckResult::Kind::failed);
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(service.isCheckInFlight()); // the next check can run
}

} // namespace
} // namespace Utility

/*
 * Checks which success events a sampler lets through and how it accounts for those it holds back.
 * The sampler keeps an ordinal and a suppressed count for each request; shouldEmit advances them,
 * and takeSuppressedSuccessCount reads the count and forgets the request. The tests therefore feed
 * events first and take the count last, checking that passed and suppressed events add up. Other
 * events pass without touching that state, and one sampler may be shared between threads.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace BatchRenameCore;

namespace {

// Defaults to the one stage that is thinned, so a test varies only the request, outcome or stage
// it is about.
RenameDiagnosticEventV1 itemTerminal(std::optional<UUID> request, std::optional<RenameDiagnosticOutcomeV1> outcome,
                                     RenameDiagnosticStageV1 stage = RenameDiagnosticStageV1::engineItemTerminal) {
    return RenameDiagnosticEventV1({.stage = stage, .requestID = request, .outcome = outcome});
}

const auto kSucceeded = RenameDiagnosticOutcomeV1::succeeded;

} // namespace

TEST(SuccessSampler, PassesFirstTwentyThenEveryHundredth) {
    // The arguments are the number of first successes that pass and the stride after them.
    RenameDiagnosticSuccessSamplerV1 sampler(20, 100);
    const UUID request = UUID::random();
    std::vector<int> passed;
    for (int n = 1; n <= 250; ++n) {
        // After the first 20, a success passes when its distance from 20 is a multiple of 100,
        // hence 120 and 220.
        if (sampler.shouldEmit(itemTerminal(request, kSucceeded))) passed.push_back(n);
    }
    // Successes 1-20, 120 and 220 pass: 22 of 250.
    std::vector<int> expected;
    for (int n = 1; n <= 20; ++n) expected.push_back(n);
    expected.push_back(120);
    expected.push_back(220);
    EXPECT_EQ(passed, expected);
    // 250 successes less the 22 that passed. Taking the count also clears it, so the next call
    // gives 0.
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 228);
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 0);
    // Forgotten: the request starts again from ordinal 0.
    for (int n = 1; n <= 20; ++n) EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, kSucceeded))) << n;
    // The 21st success after the reset is the first to be held back, just as in a fresh request.
    EXPECT_FALSE(sampler.shouldEmit(itemTerminal(request, kSucceeded)));
}

TEST(SuccessSampler, OnlySucceededEngineItemTerminalsWithARequestAreThinned) {
    // With no free first successes, a wrongly counted event would be suppressed at once and show
    // up below.
    RenameDiagnosticSuccessSamplerV1 sampler(0, 1000);
    const UUID request = UUID::random();
    // Each of these five events misses one condition for thinning: the outcome, the request or the
    // stage.
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, RenameDiagnosticOutcomeV1::failed)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, RenameDiagnosticOutcomeV1::skipped)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, std::nullopt)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(std::nullopt, kSucceeded)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, kSucceeded, RenameDiagnosticStageV1::journalItemTerminal)));
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 0);

    // None of the above advanced the ordinal: the 1000th success passes, the 999 before it not.
    for (int n = 1; n < 1000; ++n) EXPECT_FALSE(sampler.shouldEmit(itemTerminal(request, kSucceeded)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, kSucceeded)));
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 999);
}

TEST(SuccessSampler, CountsRequestsSeparately) {
    // Only the first success of a request passes, so a shared ordinal would suppress the one for
    // b.
    RenameDiagnosticSuccessSamplerV1 sampler(1, 100);
    const UUID a = UUID::random(), b = UUID::random();
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(a, kSucceeded)));
    EXPECT_TRUE(sampler.shouldEmit(itemTerminal(b, kSucceeded)));
    EXPECT_FALSE(sampler.shouldEmit(itemTerminal(a, kSucceeded)));
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(a), 1);
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(b), 0);
}

TEST(SuccessSampler, OutOfRangeSettingsAreClamped) {
    // A negative first count becomes 0 and a stride below 1 becomes 1. A stride of 1 lets each
    // success through, so nothing is suppressed.
    RenameDiagnosticSuccessSamplerV1 sampler(-5, 0);
    EXPECT_EQ(sampler.firstSuccessCount(), 0);
    EXPECT_EQ(sampler.successStride(), 1);
    const UUID request = UUID::random();
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(sampler.shouldEmit(itemTerminal(request, kSucceeded)));
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 0);
}

TEST(SuccessSampler, ConcurrentSuccessesAreEachCountedOnce) {
    RenameDiagnosticSuccessSamplerV1 sampler(20, 100);
    const UUID request = UUID::random();
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Adds 1 for a passed event and 0 for a suppressed one; the total is atomic because
            // eight threads update it.
            for (int n = 0; n < 125; ++n) passed += sampler.shouldEmit(itemTerminal(request, kSucceeded));
        });
    }
    // Joining first ensures that all 8 x 125 calls are finished before the totals are read.
    for (auto& thread : threads) thread.join();
    // 1000 successes: 1-20, 120, ..., 920 pass.
    EXPECT_EQ(passed, 29);
    // Which thread gets a passing ordinal varies, but 20 + 9 passed and 971 suppressed always make
    // 1000.
    EXPECT_EQ(sampler.takeSuppressedSuccessCount(request), 971);
}

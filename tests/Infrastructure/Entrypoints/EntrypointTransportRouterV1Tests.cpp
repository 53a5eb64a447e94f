#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"

#include "EntrypointTransportTestSupport.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace LQBatchRename;
using namespace LQBatchRename::EntrypointTransportTesting;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::StableOutcomeIDV1;

namespace {

using Disposition = EntrypointTransportDispositionV1;

EntrypointTransportEnvelopeV1 envelope(EntrypointTransportKindV1 transport, char digest = 'a',
                                       const std::string& requestID = kRequestIDText) {
    return EntrypointTransportEnvelopeV1(transport, transport == EntrypointTransportKindV1::finderService
                                                        ? finderServiceRequest(digest, requestID)
                                                        : singleInstanceRequest(digest, requestID));
}

struct EntrypointTransportRouterTest : ::testing::Test {
    std::shared_ptr<RecordingPreviewReceiver> receiver = std::make_shared<RecordingPreviewReceiver>();
    EntrypointTransportRouterV1 router{receiver};
};

} // namespace

// MARK: - Deliveries

struct DeliveryCase {
    const char* name;
    EntrypointTransportKindV1 transport;
    StableOutcomeIDV1 first;
    StableOutcomeIDV1 repeat;
};

class RouterDelivery : public EntrypointTransportRouterTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(RouterDelivery, FirstDeliveryReachesTheReceiverOnceAndRepeatsAreAttached) {
    const DeliveryCase& c = GetParam();
    const auto delivered = envelope(c.transport);

    const auto first = router.forward(delivered);
    EXPECT_EQ(first, EntrypointTransportAcknowledgementV1(delivered.request(), c.first, Disposition::forwarded));
    ASSERT_EQ(receiver->accepted().size(), 1u);
    EXPECT_EQ(receiver->accepted()[0], delivered.request());

    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(router.forward(delivered),
                  EntrypointTransportAcknowledgementV1(delivered.request(), c.repeat, Disposition::attached));
    }
    EXPECT_EQ(receiver->accepted().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, RouterDelivery,
                         ::testing::Values(DeliveryCase{"FinderService", EntrypointTransportKindV1::finderService,
                                                        StableOutcomeIDV1::out009, StableOutcomeIDV1::out014},
                                           DeliveryCase{"SingleInstance", EntrypointTransportKindV1::singleInstance,
                                                        StableOutcomeIDV1::out024, StableOutcomeIDV1::out028}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntrypointTransportRouterTest, AnotherDigestUnderAKnownIdentifierIsAConflictThatChangesNothing) {
    router.forward(envelope(EntrypointTransportKindV1::singleInstance, 'a'));

    EXPECT_EQ(transportFaultOf([&] { router.forward(envelope(EntrypointTransportKindV1::singleInstance, 'b')); }),
              "transport requestDigestIntegrityConflict " + kRequestIDText);
    // The same identifier through the other transport is the same registration.
    EXPECT_EQ(transportFaultOf([&] { router.forward(envelope(EntrypointTransportKindV1::finderService, 'b')); }),
              "transport requestDigestIntegrityConflict " + kRequestIDText);
    EXPECT_EQ(router.forward(envelope(EntrypointTransportKindV1::singleInstance, 'a')).disposition(),
              Disposition::attached);
    EXPECT_EQ(receiver->accepted().size(), 1u);
}

TEST_F(EntrypointTransportRouterTest, DistinctIdentifiersAreEachFirstDeliveries) {
    EXPECT_EQ(router.forward(envelope(EntrypointTransportKindV1::finderService, 'a')).disposition(),
              Disposition::forwarded);
    EXPECT_EQ(router.forward(envelope(EntrypointTransportKindV1::finderService, 'a', kOtherRequestIDText)).disposition(),
              Disposition::forwarded);
    EXPECT_EQ(receiver->accepted().size(), 2u);
}

TEST_F(EntrypointTransportRouterTest, AReceiverRefusalPassesUnchangedAndRegistersNothing) {
    receiver->refuseWith(EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::targetAbsent));
    const auto delivered = envelope(EntrypointTransportKindV1::finderService);
    EXPECT_EQ(transportFaultOf([&] { router.forward(delivered); }), "transport targetAbsent");

    // Nothing was registered: another digest is no conflict, and the next delivery is a first one.
    EXPECT_EQ(transportFaultOf([&] { router.forward(envelope(EntrypointTransportKindV1::finderService, 'b')); }),
              "transport targetAbsent");
    receiver->acceptAgain();
    EXPECT_EQ(router.forward(delivered).outcomeID(), StableOutcomeIDV1::out009);
    EXPECT_EQ(receiver->accepted().size(), 3u);
}

TEST(EntrypointTransportRouter, RoutersKeepSeparateRegistrations) {
    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    EntrypointTransportRouterV1 one(receiver);
    EntrypointTransportRouterV1 other(receiver);
    const auto delivered = envelope(EntrypointTransportKindV1::singleInstance);
    EXPECT_EQ(one.forward(delivered).disposition(), Disposition::forwarded);
    EXPECT_EQ(other.forward(delivered).disposition(), Disposition::forwarded);
    EXPECT_EQ(receiver->accepted().size(), 2u);
}

// MARK: - Concurrent deliveries (run under ThreadSanitizer)

namespace {

constexpr int kThreads = 8;

// Waits for a condition that a correct router reaches; a router that stalls fails the test
// instead of hanging it.
template <class Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Holds an acceptance until every delivery has started, then a little longer, so that the others
// reach the router while it is still running. The pause only widens the window; no outcome
// depends on its length.
bool holdUntilAllStarted(const std::atomic<int>& started) {
    if (!eventually([&] { return started.load() == kThreads; })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

} // namespace

TEST_F(EntrypointTransportRouterTest, ConcurrencyRepeatsArrivingDuringAcceptanceWaitAndAreAttached) {
    // The first acceptance holds until every delivery has been started; a router that handed the
    // identifier to the receiver again would show a second call.
    std::atomic<int> started{0};
    receiver->onAccept([&](std::size_t) { ASSERT_TRUE(holdUntilAllStarted(started)); });
    const auto delivered = envelope(EntrypointTransportKindV1::singleInstance);

    std::vector<std::future<EntrypointTransportAcknowledgementV1>> answers;
    for (int i = 0; i < kThreads; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            ++started;
            return router.forward(delivered);
        }));
    }
    int forwarded = 0;
    int attached = 0;
    for (auto& answer : answers) {
        const auto ack = answer.get();
        if (ack.disposition() == Disposition::forwarded) {
            ++forwarded;
            EXPECT_EQ(ack.outcomeID(), StableOutcomeIDV1::out024);
        } else {
            ++attached;
            EXPECT_EQ(ack.outcomeID(), StableOutcomeIDV1::out028);
        }
    }
    EXPECT_EQ(forwarded, 1);
    EXPECT_EQ(attached, kThreads - 1);
    EXPECT_EQ(receiver->accepted().size(), 1u);
}

TEST_F(EntrypointTransportRouterTest, ConcurrencyARefusedAcceptanceLetsAWaitingDeliveryBecomeTheFirst) {
    std::atomic<int> started{0};
    receiver->refuseWith(EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::targetAbsent), /*once=*/true);
    receiver->onAccept([&](std::size_t call) {
        if (call == 1) {
            ASSERT_TRUE(holdUntilAllStarted(started));
        }
    });
    const auto delivered = envelope(EntrypointTransportKindV1::finderService);

    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < kThreads; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            ++started;
            std::string outcome;
            const std::string fault = transportFaultOf([&] {
                outcome = std::string(BatchRenameCore::rawValue(router.forward(delivered).disposition()));
            });
            return fault == "none" ? outcome : fault;
        }));
    }
    std::multiset<std::string> outcomes;
    for (auto& answer : answers) outcomes.insert(answer.get());
    EXPECT_EQ(outcomes.count("transport targetAbsent"), 1u);
    EXPECT_EQ(outcomes.count("forwarded"), 1u);
    EXPECT_EQ(outcomes.count("attached"), static_cast<std::size_t>(kThreads - 2));
    EXPECT_EQ(receiver->accepted().size(), 2u);
}

TEST_F(EntrypointTransportRouterTest, ConcurrencyOtherIdentifiersAreServedWhileOneIsBeingAccepted) {
    // The receiver holds the first identifier until the second one has been forwarded: a router
    // that kept its lock while the receiver runs would never get there.
    TestSupport::Gate secondForwarded;
    receiver->onAccept([&](std::size_t call) {
        if (call == 1) secondForwarded.wait();
    });
    auto first = std::async(std::launch::async,
                            [&] { return router.forward(envelope(EntrypointTransportKindV1::singleInstance)); });
    ASSERT_TRUE(eventually([&] { return receiver->accepted().size() == 1; }));
    auto second = std::async(std::launch::async, [&] {
        return router.forward(envelope(EntrypointTransportKindV1::singleInstance, 'a', kOtherRequestIDText));
    });
    const bool served = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    secondForwarded.open();
    EXPECT_TRUE(served);
    EXPECT_EQ(second.get().disposition(), Disposition::forwarded);
    EXPECT_EQ(first.get().disposition(), Disposition::forwarded);
}

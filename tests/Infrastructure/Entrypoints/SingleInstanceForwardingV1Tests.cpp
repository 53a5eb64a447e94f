/*
 * Tests both ends of request forwarding between two running instances: a router that receives
 * payload bytes and a client that sends them. The router checks the peer, then the payload, then
 * hands a new request to the receiver and answers with acknowledgement bytes; a repeat is answered
 * without reaching the receiver again. The client refuses unsuitable requests before sending and
 * accepts only a reply that matches what it sent. Fakes stand in for the validator, transport and
 * receiver, and faults are compared as text through transportFaultOf. A loopback test joins the
 * two ends, and the last tests cover construction and parallel deliveries.
 */
#include "Infrastructure/Entrypoints/SingleInstanceForwardingV1.h"

#include "EntrypointTransportTestSupport.h"
#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace LQBatchRename;
using namespace LQBatchRename::EntrypointTransportTesting;
using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::StableOutcomeIDV1;
using Case = EntrypointTransportErrorV1::Case;
using Disposition = EntrypointTransportDispositionV1;

namespace {

// Equals the digest that singleInstanceRequest() carries by default, which is why replyText can
// use it as its own default.
const std::string kSingleInstanceForwardingDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// Answers with a set verdict and records every evidence it was shown.
class FakePeerValidator final : public SingleInstancePeerValidatingV1 {
public:
    explicit FakePeerValidator(bool verdict) : m_verdict(verdict) {}
    // Locked because the concurrency test calls this from several threads at once.
    bool validate(const SingleInstancePeerEvidenceV1& peer) override {
        std::scoped_lock lock(m_mutex);
        m_seen.push_back(peer);
        return m_verdict;
    }
    // Returns a copy made under the lock, so the caller can compare it without holding anything.
    std::vector<SingleInstancePeerEvidenceV1> seen() const {
        std::scoped_lock lock(m_mutex);
        return m_seen;
    }

private:
    const bool m_verdict;
    // Mutable so that the const snapshot method can lock it.
    mutable std::mutex m_mutex;
    std::vector<SingleInstancePeerEvidenceV1> m_seen;
};

// Records what it was asked to send and answers with a set reply, or throws a set error.
class FakeByteTransport final : public SingleInstanceByteTransportingV1 {
public:
    // The bytes are recorded before the failure check, so sent() also lists attempts that ended in
    // an error. A set failure takes precedence over the reply and stays in force for later sends.
    std::string send(const std::string& requestBytes) override {
        std::scoped_lock lock(m_mutex);
        m_sent.push_back(requestBytes);
        if (m_failure) throw *m_failure;
        return m_reply;
    }
    void reply(std::string bytes) {
        std::scoped_lock lock(m_mutex);
        m_reply = std::move(bytes);
    }
    void fail(EntrypointTransportErrorV1 error) {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(error);
    }
    std::vector<std::string> sent() const {
        std::scoped_lock lock(m_mutex);
        return m_sent;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_reply;
    std::optional<EntrypointTransportErrorV1> m_failure;
    std::vector<std::string> m_sent;
};

// The length is given explicitly because the string contains a NUL byte; without it the
// constructor would stop after the first character. The bytes are not valid text either, so the
// comparison of seen evidence shows that they pass through unaltered.
const SingleInstancePeerEvidenceV1 kPeer{4242, std::string("\x01\x00\xff", 3)};

// Builds the expected wire bytes with the production codec, so the router tests feed exactly what
// a client would send.
std::string payloadFor(EntrypointTransportKindV1 transport, const OperationRequestV1& request) {
    return EntrypointTransportCodecV1::encode(EntrypointTransportEnvelopeV1(transport, request));
}

// Writes the acknowledgement by hand, independently of the codec. Keys are in sorted order with no
// whitespace because the router's answer is compared byte for byte. Arguments are inserted without
// escaping, so they must not contain quotes or backslashes.
std::string replyText(const std::string& outcome, const std::string& disposition = "forwarded",
                      const std::string& digest = kSingleInstanceForwardingDigestA, const std::string& requestID = kRequestIDText) {
    return R"({"disposition":")" + disposition + R"(","outcome_id":")" + outcome + R"(","request_digest":")" + digest +
           R"(","request_id":")" + requestID + R"(","schema_version":1})";
}

// GoogleTest builds a new fixture for every test, so no registration carries over from one to the
// next. The router comes last because it is initialised from the two members above it.
struct SingleInstanceRequestRouterTest : ::testing::Test {
    std::shared_ptr<FakePeerValidator> validator = std::make_shared<FakePeerValidator>(true);
    std::shared_ptr<RecordingPreviewReceiver> receiver = std::make_shared<RecordingPreviewReceiver>();
    SingleInstanceRequestRouterV1 router{validator, receiver};
};

} // namespace

// MARK: - Receiving

TEST_F(SingleInstanceRequestRouterTest, AnswersFirstAndRepeatedDeliveriesWithAcknowledgementBytes) {
    const std::string payload = payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest());

    // The first delivery registers the request and is answered with OUT-024 and "forwarded". The
    // same bytes again give OUT-028 and "attached", and the receiver still holds one request.
    EXPECT_EQ(router.receive(payload, kPeer), replyText("OUT-024", "forwarded"));
    EXPECT_EQ(router.receive(payload, kPeer), replyText("OUT-028", "attached"));
    ASSERT_EQ(receiver->accepted().size(), 1u);
    EXPECT_EQ(receiver->accepted()[0], singleInstanceRequest());
    // Two entries for two deliveries: a repeat does not skip the peer check.
    EXPECT_EQ(validator->seen(), (std::vector<SingleInstancePeerEvidenceV1>{kPeer, kPeer}));
}

// Read on their own, the four payloads would lead to different results: one is valid, one is too
// large, one is not JSON and one names the wrong transport. Getting rejectedSender for all of them
// shows that the peer check comes before the size check and the parsing.
TEST(SingleInstanceRequestRouter, ARefusedSenderIsRejectedBeforeThePayloadIsRead) {
    auto validator = std::make_shared<FakePeerValidator>(false);
    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    SingleInstanceRequestRouterV1 router(validator, receiver);
    const std::string payloads[] = {
        payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest()),
        std::string(1'048'577, ' '),
        "not json",
        payloadFor(EntrypointTransportKindV1::finderService, finderServiceRequest()),
    };
    for (const std::string& payload : payloads)
        EXPECT_EQ(transportFaultOf([&] { router.receive(payload, kPeer); }), "transport rejectedSender");
    EXPECT_EQ(validator->seen().size(), 4u);
    EXPECT_TRUE(receiver->accepted().empty());
}

// An exception from the validator must not escape as it is or let the payload through; it is
// turned into the same rejectedSender as a plain false.
TEST(SingleInstanceRequestRouter, AValidatorThatFailsCountsAsARefusal) {
    struct ThrowingValidator final : SingleInstancePeerValidatingV1 {
        bool validate(const SingleInstancePeerEvidenceV1&) override { throw std::runtime_error("broken"); }
    };
    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    SingleInstanceRequestRouterV1 router(std::make_shared<ThrowingValidator>(), receiver);
    EXPECT_EQ(transportFaultOf([&] {
                  router.receive(payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest()), kPeer);
              }),
              "transport rejectedSender");
    EXPECT_TRUE(receiver->accepted().empty());
}

struct ReceiveFaultCase {
    const char* name;
    std::string payload;
    std::string expected;
};

// Uses WithParamInterface because the router fixture already derives from ::testing::Test, and
// TestWithParam would bring in that base a second time.
class SingleInstanceReceiveFaults : public SingleInstanceRequestRouterTest,
                                    public ::testing::WithParamInterface<ReceiveFaultCase> {};

// The validator accepts here, so each fault comes from the payload itself.
TEST_P(SingleInstanceReceiveFaults, RefusesWithoutReachingTheReceiver) {
    EXPECT_EQ(transportFaultOf([&] { router.receive(GetParam().payload, kPeer); }), GetParam().expected);
    EXPECT_TRUE(receiver->accepted().empty());
}

// The expected texts also fix the order of checks. 1,048,577 spaces are not JSON either, yet the
// fault is payloadTooLarge, so size is tested before parsing. UnknownTopLevelKey also lacks
// request and transport, but the extra key is what gets reported. SchemaVersionTwo has an empty
// request, and the version is refused before that matters. The acknowledgement row lists four
// unknown keys and leaves out schema_version, which an envelope has too.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleInstanceReceiveFaults,
    ::testing::Values(
        ReceiveFaultCase{"FinderServiceEnvelope",
                         payloadFor(EntrypointTransportKindV1::finderService, finderServiceRequest()),
                         "transport entrypointMismatch"},
        ReceiveFaultCase{"Oversized", std::string(1'048'577, ' '), "transport payloadTooLarge"},
        ReceiveFaultCase{"NotJSON", "not json", "reader dataCorrupted at "},
        ReceiveFaultCase{"UnknownTopLevelKey", R"({"extra":1,"schema_version":1})", "transport unknownFields extra"},
        ReceiveFaultCase{"SchemaVersionTwo", R"({"request":{},"schema_version":2,"transport":"single-instance"})",
                         "transport protocolIncompatible"},
        ReceiveFaultCase{"AcknowledgementInsteadOfEnvelope", replyText("OUT-024"),
                         "transport unknownFields disposition outcome_id request_digest request_id"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both requests share one identifier and differ only in digest. The second is neither a repeat nor
// a new request, so it is refused with the identifier in the error, and the receiver keeps only
// the first.
TEST_F(SingleInstanceRequestRouterTest, AnotherDigestUnderAKnownIdentifierIsAConflict) {
    router.receive(payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest('a')), kPeer);
    EXPECT_EQ(transportFaultOf([&] {
                  router.receive(payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest('b')), kPeer);
              }),
              "transport requestDigestIntegrityConflict " + kRequestIDText);
    EXPECT_EQ(receiver->accepted().size(), 1u);
}

TEST_F(SingleInstanceRequestRouterTest, ReceiverErrorsPassUnchangedAndAConflictNamesTheReceivedRequest) {
    const std::string payload = payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest());
    receiver->refuseWith(EntrypointTransportErrorV1(Case::targetAbsent));
    EXPECT_EQ(transportFaultOf([&] { router.receive(payload, kPeer); }), "transport targetAbsent");

    // The receiver's conflict names another identifier on purpose. The router must replace it with
    // the identifier of the request it was handling, whereas the targetAbsent above goes through
    // untouched.
    receiver->refuseWith(EntrypointTransportErrorV1::requestDigestIntegrityConflict(uuidOf(kOtherRequestIDText)));
    EXPECT_EQ(transportFaultOf([&] { router.receive(payload, kPeer); }),
              "transport requestDigestIntegrityConflict " + kRequestIDText);

    // Nothing was registered by the refusals: the next delivery is the first.
    receiver->acceptAgain();
    EXPECT_EQ(router.receive(payload, kPeer), replyText("OUT-024", "forwarded"));
}

// MARK: - Forwarding from a second instance

struct SingleInstanceClientTest : ::testing::Test {
    std::shared_ptr<FakeByteTransport> transport = std::make_shared<FakeByteTransport>();
    SingleInstanceClientV1 client{transport};
};

// The acknowledgement is compared as a whole value, so identifier, digest, outcome and disposition
// must all agree with the request. The sent bytes must equal the codec's envelope, with exactly
// one send per forward.
TEST_F(SingleInstanceClientTest, SendsTheEnvelopeBytesAndReturnsTheMatchingAcknowledgement) {
    const OperationRequestV1 request = singleInstanceRequest();
    transport->reply(replyText("OUT-024", "forwarded"));
    EXPECT_EQ(client.forward(request),
              EntrypointTransportAcknowledgementV1(request, StableOutcomeIDV1::out024, Disposition::forwarded));
    EXPECT_EQ(transport->sent(),
              (std::vector<std::string>{payloadFor(EntrypointTransportKindV1::singleInstance, request)}));

    // A repeat's answer counts as delivered; so do dispositions no component produces.
    transport->reply(replyText("OUT-028", "attached"));
    EXPECT_EQ(client.forward(request).disposition(), Disposition::attached);
    transport->reply(replyText("OUT-027", "rejected"));
    EXPECT_EQ(client.forward(request).disposition(), Disposition::rejected);
}

// Mode and entrypoint are checked separately: the first request has the right entrypoint but the
// execute mode, and the other two have the wrong entrypoint. The empty sent list shows that the
// refusal happens before the transport is touched.
TEST_F(SingleInstanceClientTest, RefusesRequestsThatAreNotSingleInstancePreviewsBeforeSending) {
    EXPECT_EQ(transportFaultOf([&] {
                  client.forward(transportRequest(OperationEntrypointV1::singleInstance, OperationModeV1::execute));
              }),
              "transport executeModeForbidden");
    EXPECT_EQ(transportFaultOf([&] { client.forward(transportRequest(OperationEntrypointV1::gui)); }),
              "transport entrypointMismatch");
    EXPECT_EQ(transportFaultOf([&] { client.forward(finderServiceRequest()); }), "transport entrypointMismatch");
    EXPECT_TRUE(transport->sent().empty());
}

TEST_F(SingleInstanceClientTest, AnOversizedRequestIsNotSent) {
    // The last argument alone is 1,048,576 characters, so the envelope encoded around it is longer
    // still and passes the size limit.
    const OperationRequestV1 request = transportRequest(OperationEntrypointV1::singleInstance,
                                                        OperationModeV1::preview, 'a', kRequestIDText,
                                                        std::string(1'048'576, 'o'));
    EXPECT_EQ(transportFaultOf([&] { client.forward(request); }), "transport payloadTooLarge");
    EXPECT_TRUE(transport->sent().empty());
}

// The error thrown inside send() must come out of forward() with its case intact, not wrapped or
// replaced.
TEST_F(SingleInstanceClientTest, TransportErrorsPassUnchanged) {
    transport->fail(EntrypointTransportErrorV1(Case::targetAbsent));
    EXPECT_EQ(transportFaultOf([&] { client.forward(singleInstanceRequest()); }), "transport targetAbsent");
}

// The expected text is "none" when forward() returns without throwing.
struct ReplyCase {
    const char* name;
    std::string reply;
    std::string expected;
};

class SingleInstanceClientReplies : public SingleInstanceClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SingleInstanceClientReplies, AcceptsOnlyTheAcknowledgementOfTheRequestSent) {
    transport->reply(GetParam().reply);
    EXPECT_EQ(transportFaultOf([&] { client.forward(singleInstanceRequest()); }), GetParam().expected);
}

// A reply for another digest or another request is a conflict, and the error names the request
// that was sent, not the one in the reply. OUT-009 is a conflict although its identifier and
// digest match, while OUT-001 has an error of its own. The size limit applies to replies as well,
// and an empty reply is a parsing fault, not a silent success.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleInstanceClientReplies,
    ::testing::Values(
        ReplyCase{"Matching", replyText("OUT-024"), "none"},
        ReplyCase{"AnotherDigest", replyText("OUT-024", "forwarded", kDigestB),
                  "transport requestDigestIntegrityConflict " + kRequestIDText},
        ReplyCase{"AnotherRequest", replyText("OUT-024", "forwarded", kSingleInstanceForwardingDigestA, kOtherRequestIDText),
                  "transport requestDigestIntegrityConflict " + kRequestIDText},
        ReplyCase{"FinderTransportOutcome", replyText("OUT-009"),
                  "transport requestDigestIntegrityConflict " + kRequestIDText},
        ReplyCase{"BusinessOutcome", replyText("OUT-001"), "transport businessOutcomeUsedAsAcknowledgement"},
        ReplyCase{"UnknownKey", R"({"extra":true})", "transport unknownFields extra"},
        ReplyCase{"Oversized", std::string(1'048'577, ' '), "transport payloadTooLarge"},
        ReplyCase{"Empty", "", "reader dataCorrupted at "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SingleInstanceForwarding, ClientAndRouterTalkThroughTheirBytes) {
    // A transport that hands the bytes straight to a running instance's router.
    struct LoopbackTransport final : SingleInstanceByteTransportingV1 {
        // Not owned, and null until the test sets it, which must happen before the first
        // forward(). The router is declared before the transport and the client, so it is
        // destroyed after both.
        SingleInstanceRequestRouterV1* router = nullptr;
        std::string send(const std::string& bytes) override { return router->receive(bytes, kPeer); }
    };
    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    SingleInstanceRequestRouterV1 router(std::make_shared<FakePeerValidator>(true), receiver);
    auto loopback = std::make_shared<LoopbackTransport>();
    loopback->router = &router;
    const SingleInstanceClientV1 client(loopback);

    // The first call registers the request and the second is recognised as a repeat. The third
    // reuses the identifier with digest b, and the router's exception travels through send() and
    // the client to the caller with its text unchanged.
    EXPECT_EQ(client.forward(singleInstanceRequest()).outcomeID(), StableOutcomeIDV1::out024);
    EXPECT_EQ(client.forward(singleInstanceRequest()).outcomeID(), StableOutcomeIDV1::out028);
    EXPECT_EQ(transportFaultOf([&] { client.forward(singleInstanceRequest('b')); }),
              "transport requestDigestIntegrityConflict " + kRequestIDText);
    EXPECT_EQ(receiver->accepted().size(), 1u);
}

// MARK: - Construction

TEST(SingleInstanceTransportConstruction, BuildsFromTheFactoriesAndPassesTheirErrors) {
    auto transport = std::make_shared<FakeByteTransport>();
    auto validator = std::make_shared<FakePeerValidator>(false);
    // The factories capture by reference and return the test's own objects, so the checks below
    // can tell whether exactly these instances were used.
    const SingleInstanceTransportConstructionV1 construction([&] { return transport; }, [&] { return validator; });
    EXPECT_EQ(construction.makeClient().transport(), transport);

    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    const auto router = construction.makeRouter(receiver);
    ASSERT_NE(router, nullptr);
    // "{}" is no valid envelope, but the validator refuses first. The rejectedSender result and
    // the single recorded evidence show that the router really uses the validator from the
    // factory.
    EXPECT_EQ(transportFaultOf([&] { router->receive("{}", kPeer); }), "transport rejectedSender");
    EXPECT_EQ(validator->seen().size(), 1u);

    // The two factories throw different errors, so the result reveals which one ran: makeClient()
    // calls the transport factory and makeRouter() the validator factory. The return types are
    // spelled out because a lambda that only throws would be deduced as void.
    const SingleInstanceTransportConstructionV1 failing(
        []() -> std::shared_ptr<SingleInstanceByteTransportingV1> {
            throw EntrypointTransportErrorV1(Case::targetAbsent);
        },
        []() -> std::shared_ptr<SingleInstancePeerValidatingV1> { throw EntrypointTransportErrorV1(Case::forwardTimeout); });
    EXPECT_EQ(transportFaultOf([&] { failing.makeClient(); }), "transport targetAbsent");
    EXPECT_EQ(transportFaultOf([&] { failing.makeRouter(receiver); }), "transport forwardTimeout");

    // A factory that returns null counts as a failure: both make functions throw targetAbsent and
    // do not build an object around the null pointer.
    const SingleInstanceTransportConstructionV1 empty([] { return nullptr; }, [] { return nullptr; });
    EXPECT_EQ(transportFaultOf([&] { empty.makeClient(); }), "transport targetAbsent");
    EXPECT_EQ(transportFaultOf([&] { empty.makeRouter(receiver); }), "transport targetAbsent");
}

// Known requests are held per router, not by the construction object. The same payload is
// therefore a first delivery for each of the two routers, and the shared receiver gets it twice.
TEST(SingleInstanceTransportConstruction, EachRouterStartsWithoutRegistrations) {
    const SingleInstanceTransportConstructionV1 construction(
        [] { return std::make_shared<FakeByteTransport>(); }, [] { return std::make_shared<FakePeerValidator>(true); });
    auto receiver = std::make_shared<RecordingPreviewReceiver>();
    const std::string payload = payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest());
    EXPECT_EQ(construction.makeRouter(receiver)->receive(payload, kPeer), replyText("OUT-024"));
    EXPECT_EQ(construction.makeRouter(receiver)->receive(payload, kPeer), replyText("OUT-024"));
    EXPECT_EQ(receiver->accepted().size(), 2u);
}

// MARK: - Concurrent deliveries (run under ThreadSanitizer)

TEST_F(SingleInstanceRequestRouterTest, ConcurrencyDeliveriesFromManyThreadsReachTheReceiverOncePerIdentifier) {
    constexpr int kThreads = 8;
    const std::string ids[] = {kRequestIDText, kOtherRequestIDText};
    std::atomic<int> started{0};
    // Holds the accepting thread until all eight tasks have started, so the others arrive while an
    // accept is still in progress. The counter rises just before receive() is called, and the
    // short sleep gives those threads time to get inside. The deadline keeps the test from hanging
    // if some thread does not start.
    receiver->onAccept([&](std::size_t) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (started.load() < kThreads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });

    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < kThreads; ++i) {
        const std::string payload =
            payloadFor(EntrypointTransportKindV1::singleInstance, singleInstanceRequest('a', ids[i % 2]));
        // launch::async is required: deferred tasks would run one after another inside get(),
        // without any overlap. The index and payload are captured by value because both belong to
        // the loop iteration and may be gone when the thread reads them.
        replies.push_back(std::async(std::launch::async, [&, i, payload] {
            ++started;
            return router.receive(payload, SingleInstancePeerEvidenceV1{i, {}});
        }));
    }
    std::multiset<std::string> answers;
    // get() rethrows what receive() threw, so a refused delivery fails the test here instead of
    // merely being absent from the counts.
    for (auto& reply : replies) answers.insert(reply.get());
    for (const std::string& id : ids) {
        // A multiset is used because repeats give identical text. For each identifier the count is
        // 1 forwarded plus 8 / 2 - 1 = 3 attached, which accounts for its four deliveries.
        EXPECT_EQ(answers.count(replyText("OUT-024", "forwarded", kSingleInstanceForwardingDigestA, id)), 1u) << id;
        EXPECT_EQ(answers.count(replyText("OUT-028", "attached", kSingleInstanceForwardingDigestA, id)), static_cast<std::size_t>(kThreads / 2 - 1))
            << id;
    }
    EXPECT_EQ(receiver->accepted().size(), 2u);
    // Every delivery is validated, repeats included, so eight deliveries leave eight evidence
    // entries even though only two requests were accepted.
    EXPECT_EQ(validator->seen().size(), static_cast<std::size_t>(kThreads));
}

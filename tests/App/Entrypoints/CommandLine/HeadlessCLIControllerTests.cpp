#include "App/Entrypoints/CommandLine/HeadlessCLIControllerV1.h"
#include "App/Entrypoints/CommandLine/HeadlessCLIProcessAdapterV1.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::UUID;

const UUID kRequestID = *UUID::parse("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

std::string requestJSON(OperationEntrypointV1 entrypoint, OperationModeV1 mode) {
    return BatchRenameCore::ProtocolJSONCodecV1::encode(
        OperationRequestV1(kRequestID, entrypoint, "rename-file", {"grant-1"}, mode, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, DigestV1(std::string(64, 'a'))));
}

ResultEnvelopeV1 returnedEnvelope(ResultEnvelopeStateV1 state) {
    return ResultEnvelopeV1(kRequestID, std::nullopt, state, BatchRenameCore::ResultCountsV1(0, 0, 0, 0, 0), {},
                            std::nullopt, std::nullopt);
}

// Answers with a scripted envelope or throws; records what it was given.
class FakeOperationSubmitter final : public HeadlessCLIOperationSubmittingV1 {
public:
    ResultEnvelopeV1 submit(const OperationRequestV1& request) override {
        std::scoped_lock lock(mutex);
        submitted.push_back(request);
        if (!answer) throw std::runtime_error("the core is gone");
        return *answer;
    }
    void cancel(const UUID& requestID) noexcept override {
        std::scoped_lock lock(mutex);
        cancelled.push_back(requestID);
    }

    std::mutex mutex;
    std::optional<ResultEnvelopeV1> answer;
    std::vector<OperationRequestV1> submitted;
    std::vector<UUID> cancelled;
};

struct HeadlessCLIController : ::testing::Test {
    std::shared_ptr<FakeOperationSubmitter> submitter = std::make_shared<FakeOperationSubmitter>();
    HeadlessCLIControllerV1 controller{submitter};
};

// The failure envelope as the process writes it, with the given request identifier.
std::string failureEnvelopeJSON(const std::string& requestID, const std::string& state, const std::string& outcome,
                                const std::string& errorCode) {
    return R"({"counts":{"cancelled":0,"failed":1,"not_started":0,"succeeded":0,"total":1},"items":[{"error_code":")" +
           errorCode + R"(","item_id":"cli-process","outcome_id":")" + outcome +
           R"(","redo_eligible":false,"retry_eligible":false,"state":"failed","undo_eligible":false}],"request_id":")" +
           requestID + R"(","schema_version":1,"state":")" + state + R"("})";
}

// The request identifier a written envelope carries.
std::string writtenRequestID(const std::string& stdoutBytes) {
    return BatchRenameCore::parseJSON(stdoutBytes).asObject().at("request_id").asString();
}

// MARK: - Failures the command line reports itself

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string requestData;
    std::string standardError;
    std::int32_t exitCode;
    // With JSON: the envelope's state, outcome and error code, and whether it names the request.
    std::optional<std::vector<std::string>> envelope;
    bool carriesRequestID = false;
};

class HeadlessCLIControllerFailure : public HeadlessCLIController, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeadlessCLIControllerFailure, WritesTheFixedMessageAndSubmitsNothing) {
    const FailureCase& c = GetParam();
    const HeadlessCLIProcessResultV1 result = controller.run(c.arguments, c.requestData);

    EXPECT_EQ(result.stderr, c.standardError);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(submitter->submitted.empty());
    if (!c.envelope) {
        EXPECT_EQ(result.stdout, "");
        return;
    }
    const auto& e = *c.envelope;
    const std::string id = writtenRequestID(result.stdout);
    EXPECT_EQ(result.stdout, failureEnvelopeJSON(id, e[0], e[1], e[2]));
    if (c.carriesRequestID) {
        EXPECT_EQ(id, kRequestID.uuidString());
    } else {
        // A fresh identifier, never the one in the data.
        ASSERT_TRUE(UUID::parse(id).has_value());
        EXPECT_NE(*UUID::parse(id), kRequestID);
    }
}

const std::string kPreviewRequest = requestJSON(OperationEntrypointV1::cli, OperationModeV1::preview);
const std::string kInvalidUsage = "参数无效\n";
const std::string kIncompatible = "请求协议不兼容\n";
const std::string kMismatch = "请求入口或模式与参数不一致\n";
const std::vector<std::string> kRejectedUsage{"rejected", "OUT-019", "cli.invalid-usage"};
const std::vector<std::string> kFailedProtocol{"failed", "OUT-023", "cli.protocol-or-invariant"};

INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessCLIControllerFailure,
    ::testing::Values(
        // The raw arguments decide JSON, even when their "--json" is the duplicate.
        FailureCase{"JSONTwice", {"--json", "--json"}, kPreviewRequest, kInvalidUsage, 1, kRejectedUsage},
        FailureCase{"UnknownOptionAfterJSON", {"--json", "-v"}, kPreviewRequest, kInvalidUsage, 1, kRejectedUsage},
        FailureCase{"UnknownOptionAlone", {"--verbose"}, kPreviewRequest, kInvalidUsage, 1, std::nullopt},
        FailureCase{"AttachedJSONValueDoesNotCount", {"--json=1"}, kPreviewRequest, kInvalidUsage, 1, std::nullopt},
        FailureCase{"RequestNotJSON", {"--json"}, "rename everything", kIncompatible, 7, kFailedProtocol},
        FailureCase{"RequestWithUndefinedKey",
                    {"--json"},
                    R"({"surplus":true,)" + kPreviewRequest.substr(1),
                    kIncompatible,
                    7,
                    kFailedProtocol},
        FailureCase{"EmptyRequestWithoutJSON", {}, "", kIncompatible, 7, std::nullopt},
        FailureCase{"GraphicalEntrypoint",
                    {"--json"},
                    requestJSON(OperationEntrypointV1::gui, OperationModeV1::preview),
                    kMismatch,
                    1,
                    kRejectedUsage,
                    true},
        FailureCase{"ExecuteRequestWithoutExecuteOption",
                    {"--json"},
                    requestJSON(OperationEntrypointV1::cli, OperationModeV1::execute),
                    kMismatch,
                    1,
                    kRejectedUsage,
                    true},
        FailureCase{"PreviewRequestWithExecuteOption", {"--execute"}, kPreviewRequest, kMismatch, 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessCLIController, ACoreThatThrowsIsReportedWithTheRequestsIdentifier) {
    submitter->answer.reset();
    const auto json = controller.run({"--json"}, kPreviewRequest);
    EXPECT_EQ(json.stdout, failureEnvelopeJSON(kRequestID.uuidString(), "failed", "OUT-023", "cli.protocol-or-invariant"));
    EXPECT_EQ(json.stderr, "操作核心未返回可验证终态\n");
    EXPECT_EQ(json.exitCode, 7);

    const auto text = controller.run({}, kPreviewRequest);
    EXPECT_EQ(text, (HeadlessCLIProcessResultV1{"", "操作核心未返回可验证终态\n", 7}));
    EXPECT_EQ(submitter->submitted.size(), 2u);
}

// MARK: - Envelopes the core returns

TEST_F(HeadlessCLIController, SubmitsTheDecodedRequestAndWritesOneLineWithoutJSON) {
    const std::string executeRequest = requestJSON(OperationEntrypointV1::cli, OperationModeV1::execute);
    submitter->answer = returnedEnvelope(ResultEnvelopeStateV1::succeeded);

    const auto result = controller.run({"--execute"}, executeRequest);

    EXPECT_EQ(result, (HeadlessCLIProcessResultV1{"request_id=0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9 state=succeeded\n", "", 0}));
    ASSERT_EQ(submitter->submitted.size(), 1u);
    EXPECT_EQ(submitter->submitted[0], BatchRenameCore::ProtocolJSONCodecV1::decode<OperationRequestV1>(executeRequest));
}

TEST_F(HeadlessCLIController, WritesTheReturnedEnvelopeAsJSONAndExitsByIt) {
    // The envelope is not compared with the request: another identifier passes through as it is.
    const UUID otherID = UUID::random();
    std::vector<BatchRenameCore::ResultItemV1> items{{"a", BatchRenameCore::StableOutcomeIDV1::out017,
                                                      BatchRenameCore::ResultItemStateV1::committed, "a/b.txt",
                                                      std::nullopt, false, true, false},
                                                     {"b", BatchRenameCore::StableOutcomeIDV1::out020,
                                                      BatchRenameCore::ResultItemStateV1::failed, std::nullopt,
                                                      "permission", true, false, false}};
    submitter->answer = ResultEnvelopeV1(otherID, DigestV1(std::string(64, 'b')), ResultEnvelopeStateV1::partial,
                                         BatchRenameCore::ResultCountsV1(2, 1, 1, 0, 0), items, std::nullopt, "journal-1");

    const auto result = controller.run({"--json"}, kPreviewRequest);

    EXPECT_EQ(ResultEnvelopeV1::fromJSON(BatchRenameCore::parseJSON(result.stdout)), *submitter->answer);
    EXPECT_NE(result.stdout.find(R"("final_name":"a/b.txt")"), std::string::npos) << "slashes stay unescaped";
    EXPECT_EQ(result.stderr, "");
    EXPECT_EQ(result.exitCode, 4);
}

TEST_F(HeadlessCLIController, TextLineCarriesTheStatesRawValue) {
    submitter->answer = returnedEnvelope(ResultEnvelopeStateV1::recoveryRequired);
    const auto result = controller.run({}, kPreviewRequest);
    EXPECT_EQ(result.stdout, "request_id=" + kRequestID.uuidString() + " state=recovery-required\n");
    EXPECT_EQ(result.exitCode, 7);
}

TEST_F(HeadlessCLIController, CancelReachesTheSubmitterWhileItsRunWaits) {
    // A core that holds the request until it is cancelled, then reports it cancelled.
    struct WaitingSubmitter final : HeadlessCLIOperationSubmittingV1 {
        ResultEnvelopeV1 submit(const OperationRequestV1&) override {
            started.open();
            cancelled.wait();
            return returnedEnvelope(ResultEnvelopeStateV1::cancelled);
        }
        void cancel(const UUID& requestID) noexcept override {
            cancelledID = requestID;
            cancelled.open();
        }
        TestSupport::Gate started, cancelled;
        UUID cancelledID;
    };
    auto waiting = std::make_shared<WaitingSubmitter>();
    const HeadlessCLIControllerV1 waitingController{waiting};

    std::optional<HeadlessCLIProcessResultV1> result;
    std::thread run([&] { result = waitingController.run({}, kPreviewRequest); });
    waiting->started.wait();
    waitingController.cancel(kRequestID);
    run.join();

    EXPECT_EQ(waiting->cancelledID, kRequestID);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout, "request_id=" + kRequestID.uuidString() + " state=cancelled\n");
    EXPECT_EQ(result->exitCode, 6);
}

// MARK: - Process adapter

TEST(HeadlessCLIControllerConstructor, UnavailableConstructorRefusesWithTargetAbsent) {
    UnavailableHeadlessCLIControllerConstructorV1 constructor;
    try {
        constructor.makeController();
        FAIL() << "made a controller";
    } catch (const EntrypointTransportErrorV1& error) {
        EXPECT_EQ(error, EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::targetAbsent));
    }
}

TEST(HeadlessCLIProcessAdapter, WithoutAControllerEveryRunEndsWithTheFixedMessage) {
    const HeadlessCLIProcessAdapterV1 adapter{std::make_shared<UnavailableHeadlessCLIControllerConstructorV1>()};
    const HeadlessCLIProcessResultV1 expected{"", "操作核心不可用\n", 7};
    EXPECT_EQ(adapter.run({"--json"}, kPreviewRequest), expected);
    EXPECT_EQ(adapter.run({"--json", "--json"}, "not json"), expected);
    EXPECT_EQ(adapter.run({}, ""), expected);
}

TEST(HeadlessCLIProcessAdapter, MakesAControllerPerRunAndPassesItsAnswerOn) {
    struct CountingConstructor final : HeadlessCLIControllerConstructingV1 {
        HeadlessCLIControllerV1 makeController() override {
            ++made;
            return HeadlessCLIControllerV1{submitter};
        }
        std::shared_ptr<FakeOperationSubmitter> submitter = std::make_shared<FakeOperationSubmitter>();
        int made = 0;
    };
    auto constructor = std::make_shared<CountingConstructor>();
    constructor->submitter->answer = returnedEnvelope(ResultEnvelopeStateV1::rejected);
    const HeadlessCLIProcessAdapterV1 adapter{constructor};

    EXPECT_EQ(adapter.run({}, kPreviewRequest),
              (HeadlessCLIProcessResultV1{"request_id=" + kRequestID.uuidString() + " state=rejected\n", "", 2}));
    EXPECT_EQ(adapter.run({"-x"}, kPreviewRequest), (HeadlessCLIProcessResultV1{"", "参数无效\n", 1}));
    EXPECT_EQ(constructor->made, 2);
    EXPECT_EQ(constructor->submitter->submitted.size(), 1u);
}

} // namespace
} // namespace LQBatchRename

/*
 * Checks that an undo request reaches the handler chosen by its operation key, and that a request
 * without a handler is refused. Recording handlers keep the arguments they receive and answer with
 * an envelope of their own, which shows both where a call went and whether anything was altered on
 * the way. Refusals are compared as whole error values, including the ID of the refused request. A
 * last test expects the same kind of refusal from the retry planner.
 */
#include "App/Operation/Rename/RenameUndoHandlerRouterV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/UnavailableAppOperationRetryPlannerV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::BatchPlanV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;

// The random ID makes two requests with the same key unequal, so comparing a recorded request also
// proves that it is this one.
OperationRequestV1 request(std::string operation) {
    return OperationRequestV1(UUID::random(), BatchRenameCore::OperationEntrypointV1::gui, std::move(operation), {},
                              BatchRenameCore::OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, DigestV1::sha256("payload"));
}

ResultEnvelopeV1 envelope(const UUID& id, ResultEnvelopeStateV1 state = ResultEnvelopeStateV1::succeeded) {
    return ResultEnvelopeV1(id, std::nullopt, state, BatchRenameCore::ResultCountsV1(0, 0, 0, 0, 0), {}, std::nullopt, std::nullopt);
}

// Records what it was handed and answers an envelope of its own, or throws on request.
class RecordingUndoHandler final : public AppOperationUndoHandlingV1 {
public:
    // When set, undo throws this after recording its arguments, so a failing call still counts as
    // a call.
    std::optional<Error> failure;
    // Stays empty until undo is called, which is what calls() relies on.
    std::optional<OperationRequestV1> lastRequest;
    std::optional<BatchPlanV1> lastPlan;
    std::optional<ResultEnvelopeV1> lastResult;
    // The random ID and the partial state set this apart from the succeeded envelopes passed in
    // and from the other handlers' answers, so equality identifies the handler that replied.
    ResultEnvelopeV1 answer = envelope(UUID::random(), ResultEnvelopeStateV1::partial);

    ResultEnvelopeV1 undo(const OperationRequestV1& originalRequest, const BatchPlanV1& originalPlan,
                          const ResultEnvelopeV1& result) override {
        lastRequest = originalRequest;
        lastPlan = originalPlan;
        lastResult = result;
        if (failure) throw *failure;
        return answer;
    }
};

class RenameUndoRouting : public ::testing::Test {
protected:
    std::shared_ptr<RecordingUndoHandler> file = std::make_shared<RecordingUndoHandler>();
    std::shared_ptr<RecordingUndoHandler> folder = std::make_shared<RecordingUndoHandler>();
    std::shared_ptr<RecordingUndoHandler> attributes = std::make_shared<RecordingUndoHandler>();
    // Must stay below the three handlers: members are initialized in declaration order, and this
    // one copies their pointers.
    RenameUndoHandlerRouterV1 router{file, folder, attributes};

    // Counts the handlers that were reached, not the calls made: two calls to the same handler
    // still give 1. GoogleTest builds a new fixture for each test, so the count starts at 0.
    int calls() const { return int(file->lastRequest.has_value()) + int(folder->lastRequest.has_value()) + int(attributes->lastRequest.has_value()); }
};

TEST_F(RenameUndoRouting, ForwardsByExactOperationKeyAndPassesEverythingThrough) {
    const struct {
        const char* key;
        RecordingUndoHandler* handler;
    } routes[] = {{"rename-file", file.get()}, {"rename-folder", folder.get()}, {"attributes", attributes.get()}};
    for (const auto& route : routes) {
        SCOPED_TRACE(route.key);
        const OperationRequestV1 r = request(route.key);
        const BatchPlanV1 plan = BatchRenameCore::BatchPlanDigestV1::makePlan(r, {});
        const ResultEnvelopeV1 result = envelope(r.requestID());

        EXPECT_EQ(router.undo(r, plan, result), route.handler->answer);
        EXPECT_EQ(route.handler->lastRequest, r);
        EXPECT_EQ(route.handler->lastPlan, plan);
        EXPECT_EQ(route.handler->lastResult, result);
    }
    EXPECT_EQ(calls(), 3);
}

TEST_F(RenameUndoRouting, RefusesEveryOtherKeyWithoutCallingAHandler) {
    // Near misses of the valid keys: changed case, a trailing space, a shared prefix and a missing
    // last letter. Matching must therefore be exact, with no trimming or case folding.
    for (const char* key : {"create", "Rename-Folder", "rename-folder ", "rename", "RENAME-FILE", "attribute"}) {
        SCOPED_TRACE(key);
        const OperationRequestV1 r = request(key);
        // A try block is used instead of EXPECT_THROW because the value of the error is compared
        // too; reaching ADD_FAILURE means that nothing was thrown.
        try {
            router.undo(r, BatchRenameCore::BatchPlanDigestV1::makePlan(r, {}), envelope(r.requestID()));
            ADD_FAILURE() << "routed";
        } catch (const Error& error) {
            EXPECT_EQ(error, Error::undoUnavailable(r.requestID()));
        }
    }
    EXPECT_EQ(calls(), 0);
}

// The handler's own error, unlike any the router makes (another case, another request), is the
// one that comes out: the router neither maps it nor replaces it with its refusal.
TEST_F(RenameUndoRouting, HandlerErrorComesOutUnchanged) {
    const OperationRequestV1 r = request("rename-folder");
    const Error handlerError = Error::missingExecutionResult(UUID::random());
    // If the two errors were equal, the comparison at the end could not tell a forwarded error
    // from the router's own refusal.
    ASSERT_NE(handlerError, Error::undoUnavailable(r.requestID()));
    folder->failure = handlerError;
    try {
        router.undo(r, BatchRenameCore::BatchPlanDigestV1::makePlan(r, {}), envelope(r.requestID()));
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error, handlerError);
    }
    EXPECT_EQ(folder->lastRequest, r);
    // A count of 1 also shows that the router did not go on to another handler after the failure.
    EXPECT_EQ(calls(), 1);
}

TEST(RenameUndoRoutingSlots, EmptySlotIsFailClosed) {
    // The folder slot is passed as null and the attributes slot is left out; both must refuse just
    // as an unknown key does.
    RenameUndoHandlerRouterV1 router(std::make_shared<RecordingUndoHandler>(), nullptr);
    for (const char* key : {"rename-folder", "attributes"}) {
        const OperationRequestV1 r = request(key);
        try {
            router.undo(r, BatchRenameCore::BatchPlanDigestV1::makePlan(r, {}), envelope(r.requestID()));
            ADD_FAILURE() << key << " routed";
        } catch (const Error& error) {
            EXPECT_EQ(error, Error::undoUnavailable(r.requestID())) << key;
        }
    }
}

TEST(UnavailableRetryPlanner, RefusesEveryRetry) {
    UnavailableAppOperationRetryPlannerV1 planner;
    const OperationRequestV1 r = request("rename-file");
    // One item in total, none committed, one failed, and that item is flagged as eligible for
    // retry. The refusal therefore cannot be put down to there being nothing to retry.
    const ResultEnvelopeV1 retryable(r.requestID(), std::nullopt, ResultEnvelopeStateV1::partial,
                                     BatchRenameCore::ResultCountsV1(1, 0, 1, 0, 0),
                                     {BatchRenameCore::ResultItemV1("a", BatchRenameCore::StableOutcomeIDV1::out043,
                                                                    BatchRenameCore::ResultItemStateV1::failed, std::nullopt,
                                                                    "rename-io-failure", true, false, false)},
                                     std::nullopt, std::nullopt);
    try {
        // The last argument is a new random ID, while the error must carry the ID of the original
        // request.
        planner.makeFailedOnlyRetryPreview(r, BatchRenameCore::BatchPlanDigestV1::makePlan(r, {}), retryable, UUID::random());
        ADD_FAILURE() << "planned";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::retryUnavailable(r.requestID()));
    }
}

} // namespace
} // namespace LQBatchRename

#include "App/Entrypoints/FinderEntrypointCoordinatorV1.h"

#include "App/Entrypoints/NSApplicationEntrypointActivatorV1.h"
#include "EntrypointRuntimeTestSupport.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::StableOutcomeIDV1;
using BatchRenameCore::UUID;
using Case = EntrypointTransportErrorV1::Case;
using Paths = std::vector<std::string>;
using TestSupport::EntryRuntime::entryRequest;
using TestSupport::EntryRuntime::refusalOf;
using TestSupport::EntryRuntime::selectionOutcome;

struct BuilderFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds a request of the configured mode and entrypoint under the identifier it is given.
struct RecordingBuilder final : FinderPreviewRequestBuildingV1 {
    OperationModeV1 mode = OperationModeV1::preview;
    OperationEntrypointV1 entrypoint = OperationEntrypointV1::finderService;
    bool fails = false;
    std::vector<std::pair<Paths, UUID>> calls;
    OperationRequestV1 buildPreviewRequest(const Paths& orderedPaths, const UUID& requestID) override {
        calls.emplace_back(orderedPaths, requestID);
        if (fails) throw BuilderFault("no operation");
        return entryRequest(entrypoint, mode, requestID);
    }
};

struct RecordingReceiver final : EntrypointPreviewRequestReceivingV1 {
    std::optional<Case> refusal;
    std::vector<OperationRequestV1> requests;
    void acceptForPreview(const OperationRequestV1& request) override {
        requests.push_back(request);
        if (refusal) throw EntrypointTransportErrorV1(*refusal);
    }
};

struct CountingActivator final : EntrypointApplicationActivatingV1 {
    int activations = 0;
    void activateMainApplication() override { ++activations; }
};

struct Coordination {
    std::shared_ptr<RecordingBuilder> builder = std::make_shared<RecordingBuilder>();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    std::shared_ptr<CountingActivator> activator = std::make_shared<CountingActivator>();
    FinderEntrypointCoordinatorV1 coordinator{builder, receiver, activator};
};

TEST(FinderEntrypointCoordinator, DeliversTheSelectionThenActivates) {
    Coordination c;
    const auto outcome = selectionOutcome(c.coordinator, {"/b", "/a", "/b"});
    ASSERT_EQ(refusalOf(outcome), std::nullopt);
    const auto& acknowledgement = std::get<EntrypointTransportAcknowledgementV1>(outcome);

    ASSERT_EQ(c.builder->calls.size(), 1u);
    EXPECT_EQ(c.builder->calls[0].first, (Paths{"/b", "/a", "/b"}));
    ASSERT_EQ(c.receiver->requests.size(), 1u);
    EXPECT_EQ(c.receiver->requests[0].requestID(), c.builder->calls[0].second);
    EXPECT_EQ(acknowledgement.requestID(), c.builder->calls[0].second);
    EXPECT_EQ(acknowledgement.requestDigest(), c.receiver->requests[0].payloadDigest());
    EXPECT_EQ(acknowledgement.outcomeID(), StableOutcomeIDV1::out009);
    EXPECT_EQ(acknowledgement.disposition(), EntrypointTransportDispositionV1::forwarded);
    EXPECT_EQ(c.activator->activations, 1);
}

TEST(FinderEntrypointCoordinator, EveryCallIsAFirstDeliveryOfItsOwn) {
    Coordination c;
    const auto first = selectionOutcome(c.coordinator, {"/a"});
    const auto second = selectionOutcome(c.coordinator, {"/a"});
    ASSERT_EQ(c.receiver->requests.size(), 2u);
    EXPECT_NE(c.receiver->requests[0].requestID(), c.receiver->requests[1].requestID());
    for (const auto& outcome : {first, second}) {
        ASSERT_EQ(refusalOf(outcome), std::nullopt);
        EXPECT_EQ(std::get<EntrypointTransportAcknowledgementV1>(outcome).outcomeID(), StableOutcomeIDV1::out009);
    }
    EXPECT_EQ(c.activator->activations, 2);
}

struct RefusalCase {
    const char* name;
    std::function<void(Coordination&)> arrange;
    Paths selection;
    Case refusal;
    bool built;
    bool delivered;
};

class FinderEntrypointCoordinatorRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FinderEntrypointCoordinatorRefusal, StopsAtTheFirstFailureAndActivatesNothing) {
    const auto& p = GetParam();
    Coordination c;
    p.arrange(c);
    EXPECT_EQ(refusalOf(selectionOutcome(c.coordinator, p.selection)), p.refusal);
    EXPECT_EQ(c.builder->calls.size(), p.built ? 1u : 0u);
    EXPECT_EQ(c.receiver->requests.size(), p.delivered ? 1u : 0u);
    EXPECT_EQ(c.activator->activations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinderEntrypointCoordinatorRefusal,
    ::testing::Values(
        RefusalCase{"EmptySelection", [](Coordination&) {}, {}, Case::invalidFinderSelection, false, false},
        RefusalCase{"ExecuteRequest", [](Coordination& c) { c.builder->mode = OperationModeV1::execute; }, {"/a"},
                    Case::executeModeForbidden, true, false},
        RefusalCase{"WindowRequest", [](Coordination& c) { c.builder->entrypoint = OperationEntrypointV1::gui; },
                    {"/a"}, Case::entrypointMismatch, true, false},
        RefusalCase{"SecondInstanceRequest",
                    [](Coordination& c) { c.builder->entrypoint = OperationEntrypointV1::singleInstance; }, {"/a"},
                    Case::entrypointMismatch, true, false},
        RefusalCase{"ReceiverRefuses", [](Coordination& c) { c.receiver->refusal = Case::targetAbsent; }, {"/a"},
                    Case::targetAbsent, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinderEntrypointCoordinator, PassesTheBuildersErrorUnchanged) {
    Coordination c;
    c.builder->fails = true;
    const auto outcome = selectionOutcome(c.coordinator, {"/a"});
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(outcome));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(outcome)), BuilderFault);
    EXPECT_TRUE(c.receiver->requests.empty());
    EXPECT_EQ(c.activator->activations, 0);
}

TEST(NSApplicationEntrypointActivator, RunsItsFunctionOnTheMainExecutor) {
    Fakes::ManualMainExecutor main;
    int raised = 0;
    NSApplicationEntrypointActivatorV1 activator(main, [&] { ++raised; });
    activator.activateMainApplication();
    EXPECT_EQ(raised, 0);
    main.runAll();
    EXPECT_EQ(raised, 1);
}

} // namespace
} // namespace LQBatchRename

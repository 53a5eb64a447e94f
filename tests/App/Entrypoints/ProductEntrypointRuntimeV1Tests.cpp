#include "App/Entrypoints/ProductEntrypointRuntimeV1.h"

#include "App/Entrypoints/EntrypointOperationGatewayV1.h"
#include "App/Entrypoints/FailClosedEntrypointPlaceholdersV1.h"
#include "EntrypointRuntimeTestSupport.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using Case = EntrypointTransportErrorV1::Case;
using TestSupport::EntryRuntime::entryRequest;
using TestSupport::EntryRuntime::refusalOf;
using TestSupport::EntryRuntime::selectionOutcome;

EnvironmentLookupV1 noTestMode() {
    return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

struct CountingReceiver final : EntrypointPreviewRequestReceivingV1 {
    int calls = 0;
    void acceptForPreview(const OperationRequestV1&) override { ++calls; }
};

struct NamedHandler final : FinderServiceSelectionHandlingV1 {
    void forwardOrderedSelection(std::vector<std::string>, Completion done) override {
        done(std::make_exception_ptr(std::runtime_error("named")));
    }
};

const SingleInstancePeerEvidenceV1 kPeer{4242, "token"};

TEST(ProductEntrypointRuntime, WithoutAHandlerRefusesEverySelection) {
    Fakes::ManualMainExecutor main;
    ProductEntrypointRuntimeV1 runtime(nullptr, main, nullptr, noTestMode());
    ASSERT_NE(runtime.finderHandler(), nullptr);
    EXPECT_EQ(refusalOf(selectionOutcome(*runtime.finderHandler(), {})), Case::invalidFinderSelection);
    EXPECT_EQ(refusalOf(selectionOutcome(*runtime.finderHandler(), {"/a"})), Case::targetAbsent);
}

TEST(ProductEntrypointRuntime, KeepsTheGivenHandler) {
    Fakes::ManualMainExecutor main;
    auto handler = std::make_shared<NamedHandler>();
    ProductEntrypointRuntimeV1 runtime(handler, main, nullptr, noTestMode());
    EXPECT_EQ(runtime.finderHandler(), handler);
}

TEST(ProductEntrypointRuntime, NeverHasTheServicesEntryInstalled) {
    Fakes::ManualMainExecutor main;
    ProductEntrypointRuntimeV1 runtime(std::make_shared<NamedHandler>(), main, nullptr, noTestMode());
    EXPECT_FALSE(runtime.isFinderServiceInstalled());
    runtime.install();
    main.advance(1s);
    EXPECT_FALSE(runtime.isFinderServiceInstalled());
}

TEST(ProductEntrypointRuntime, SingleInstanceDoorsAreClosed) {
    Fakes::ManualMainExecutor main;
    ProductEntrypointRuntimeV1 runtime(std::make_shared<NamedHandler>(), main, nullptr, noTestMode());
    const auto request = entryRequest(OperationEntrypointV1::singleInstance);
    const std::string payload = EntrypointTransportCodecV1::encode(
        EntrypointTransportEnvelopeV1(EntrypointTransportKindV1::singleInstance, request));

    EXPECT_EQ(refusalOf([&] { runtime.singleInstanceClient().forward(request); }), Case::targetAbsent);
    EXPECT_EQ(refusalOf([&] { runtime.singleInstanceRouter()->receive(payload, kPeer); }), Case::rejectedSender);

    const auto& construction = runtime.singleInstanceConstruction();
    EXPECT_EQ(refusalOf([&] { construction.makeClient().forward(request); }), Case::targetAbsent);
    auto receiver = std::make_shared<CountingReceiver>();
    EXPECT_EQ(refusalOf([&] { construction.makeRouter(receiver)->receive(payload, kPeer); }), Case::rejectedSender);
    EXPECT_EQ(receiver->calls, 0);
}

TEST(FailClosedPlaceholders, RefuseEveryCall) {
    FailClosedEntrypointPreviewReceiverV1 receiver;
    for (const auto entrypoint : {OperationEntrypointV1::finderService, OperationEntrypointV1::singleInstance}) {
        EXPECT_EQ(refusalOf([&] { receiver.acceptForPreview(entryRequest(entrypoint)); }), Case::targetAbsent);
    }
    UnavailableSingleInstanceByteTransportV1 transport;
    EXPECT_EQ(refusalOf([&] { transport.send(""); }), Case::targetAbsent);
    RejectingSingleInstancePeerValidatorV1 validator;
    EXPECT_FALSE(validator.validate(kPeer));
    EXPECT_FALSE(validator.validate({getpid(), ""}));
}

TEST(FailClosedPlaceholders, ARouterThatAdmitsThePeerStillReachesNoReceiver) {
    struct AcceptingValidator final : SingleInstancePeerValidatingV1 {
        bool validate(const SingleInstancePeerEvidenceV1&) override { return true; }
    };
    SingleInstanceRequestRouterV1 router(std::make_shared<AcceptingValidator>(),
                                         std::make_shared<FailClosedEntrypointPreviewReceiverV1>());
    const auto payload = EntrypointTransportCodecV1::encode(EntrypointTransportEnvelopeV1(
        EntrypointTransportKindV1::singleInstance, entryRequest(OperationEntrypointV1::singleInstance)));
    EXPECT_EQ(refusalOf([&] { router.receive(payload, kPeer); }), Case::targetAbsent);
}

struct GatewayCase {
    const char* name;
    OperationModeV1 mode;
    OperationEntrypointV1 entrypoint;
    std::optional<Case> refusal; // nullopt: handed to the handler
};

class EntrypointOperationGatewayAdmission : public ::testing::TestWithParam<GatewayCase> {};

TEST_P(EntrypointOperationGatewayAdmission, AdmitsOnlyServicesAndSecondInstancePreviews) {
    const auto& c = GetParam();
    std::vector<OperationRequestV1> handled;
    EntrypointOperationGatewayV1 gateway([&](const OperationRequestV1& request) { handled.push_back(request); });
    const auto request = entryRequest(c.entrypoint, c.mode);
    EXPECT_EQ(refusalOf([&] { gateway.acceptForPreview(request); }), c.refusal);
    if (c.refusal) {
        EXPECT_TRUE(handled.empty());
    } else {
        EXPECT_EQ(handled, std::vector<OperationRequestV1>{request});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntrypointOperationGatewayAdmission,
    ::testing::Values(
        GatewayCase{"ServicesPreview", OperationModeV1::preview, OperationEntrypointV1::finderService, std::nullopt},
        GatewayCase{"SecondInstancePreview", OperationModeV1::preview, OperationEntrypointV1::singleInstance,
                    std::nullopt},
        GatewayCase{"ServicesExecute", OperationModeV1::execute, OperationEntrypointV1::finderService,
                    Case::executeModeForbidden},
        GatewayCase{"ModeBeforeEntrypoint", OperationModeV1::execute, OperationEntrypointV1::gui,
                    Case::executeModeForbidden},
        GatewayCase{"Window", OperationModeV1::preview, OperationEntrypointV1::gui, Case::entrypointMismatch},
        GatewayCase{"MenuAction", OperationModeV1::preview, OperationEntrypointV1::finderAction,
                    Case::entrypointMismatch},
        GatewayCase{"CommandLine", OperationModeV1::preview, OperationEntrypointV1::cli, Case::entrypointMismatch},
        GatewayCase{"Recovery", OperationModeV1::preview, OperationEntrypointV1::recovery, Case::entrypointMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntrypointOperationGateway, PassesTheHandlersErrorUnchanged) {
    struct HandlerFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    int calls = 0;
    EntrypointOperationGatewayV1 gateway([&](const OperationRequestV1&) {
        ++calls;
        throw HandlerFault("busy");
    });
    EXPECT_THROW(gateway.acceptForPreview(entryRequest(OperationEntrypointV1::singleInstance)), HandlerFault);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace LQBatchRename

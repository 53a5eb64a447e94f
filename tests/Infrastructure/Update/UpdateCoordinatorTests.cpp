#include "Infrastructure/Update/UpdateCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using R = UpdateCheckResult;

class StubRouter final : public AppStoreUpdateRouting {
public:
    explicit StubRouter(bool answer) : m_answer(answer) {}
    bool canRouteToListing(const AppStoreListing& listing) const noexcept override {
        asked.push_back(listing.identifier);
        return m_answer;
    }
    mutable std::vector<std::string> asked;

private:
    bool m_answer;
};

// Answers with a response or throws what it was given; counts its calls and keeps the trust.
class StubChecker final : public BriscoUpdateChecking {
public:
    explicit StubChecker(std::function<DirectUpdateCheckResponse()> answer) : m_answer(std::move(answer)) {}
    DirectUpdateCheckResponse check(const UpdateTrustReference& trust) const override {
        ++calls;
        lastTrust = trust;
        return m_answer();
    }
    mutable int calls = 0;
    mutable UpdateTrustReference lastTrust;

private:
    std::function<DirectUpdateCheckResponse()> m_answer;
};

UpdateTrustReference trust() {
    return UpdateTrustReference::make(" origin ", "digest");
}

TEST(AppStoreListing, BlankIdentifierIsRefusedAndOthersKeptUntrimmed) {
    for (const char* blank : {"", "    ", "\t\r\n"}) {
        try {
            (void)AppStoreListing::make(blank);
            ADD_FAILURE() << "accepted a blank listing";
        } catch (const UpdateConfigurationError& error) {
            EXPECT_EQ(error.kind, UpdateConfigurationError::Case::missingListingIdentifier);
        }
    }
    EXPECT_EQ(AppStoreListing::make("  id123  ").identifier, "  id123  ");
    EXPECT_EQ(decodeAppStoreListing(encodeAppStoreListing(AppStoreListing{" "})), AppStoreListing{" "});
}

TEST(AppStoreUpdateAdapter, TranslatesTheRoutersAnswer) {
    const auto yes = std::make_shared<StubRouter>(true);
    const AppStoreUpdateAdapter open(AppStoreListing::make("id9"), yes);
    EXPECT_EQ(open.checkForUpdates(), R::externalRouteAvailable());
    EXPECT_EQ(yes->asked, std::vector<std::string>{"id9"});
    const AppStoreUpdateAdapter closed(AppStoreListing::make("id9"), std::make_shared<StubRouter>(false));
    EXPECT_EQ(closed.checkForUpdates(), R::failed(UpdateFailure::unavailable()));
    EXPECT_EQ(closed.channel(), UpdateDistributionChannel::macAppStore);
}

TEST(DMGUpdateAdapter, TranslatesEveryAnswerAndEveryThrownError) {
    struct Case {
        const char* name;
        std::function<DirectUpdateCheckResponse()> answer;
        R expected;
    };
    const Case cases[] = {
        {"available", [] { return DirectUpdateCheckResponse::available(UpdateVersion("2.0", "200")); },
         R::available(UpdateVersion("2.0", "200"))},
        {"rejected", [] { return DirectUpdateCheckResponse::rejected(UpdateFailure::rollbackRejected()); },
         R::failed(UpdateFailure::rollbackRejected())},
        {"up to date", [] { return DirectUpdateCheckResponse::upToDate(); }, R::upToDate()},
        {"throws offline", []() -> DirectUpdateCheckResponse { throw UpdateFailure::offline(); },
         R::failed(UpdateFailure::offline())},
        {"throws another error", []() -> DirectUpdateCheckResponse { throw std::runtime_error("socket closed"); },
         R::failed(UpdateFailure::adapterFailure())},
        {"throws a non-exception", []() -> DirectUpdateCheckResponse { throw 42; }, R::failed(UpdateFailure::adapterFailure())},
    };
    for (const Case& c : cases) {
        const auto checker = std::make_shared<StubChecker>(c.answer);
        const DMGUpdateAdapter adapter(trust(), checker);
        EXPECT_EQ(adapter.checkForUpdates(), c.expected) << c.name;
        EXPECT_EQ(checker->lastTrust, trust()) << c.name << ": the trust reference reaches the checker unchanged";
    }
}

TEST(UpdateCoordinator, RouteChannelsAndTheFailClosedWiring) {
    const UpdateCoordinator direct(failClosedUpdateRoute(UpdateDistributionChannel::directDistributionDMG));
    EXPECT_EQ(direct.route().channel(), UpdateDistributionChannel::directDistributionDMG);
    ASSERT_NE(direct.route().directDistributionAdapter(), nullptr);
    EXPECT_EQ(direct.route().directDistributionAdapter()->trust(),
              (UpdateTrustReference{"configuration-required", "configuration-required"}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(direct.checkForUpdates(), R::failed(UpdateFailure::invalidConfiguration()));

    const UpdateCoordinator store(failClosedUpdateRoute(UpdateDistributionChannel::macAppStore));
    EXPECT_EQ(store.route().channel(), UpdateDistributionChannel::macAppStore);
    ASSERT_NE(store.route().appStoreAdapter(), nullptr);
    EXPECT_EQ(store.route().appStoreAdapter()->listing().identifier, "configuration-required");
    EXPECT_EQ(store.checkForUpdates(), R::failed(UpdateFailure::unavailable()));

    // The channel comes from the route's case, whatever the port answers.
    const UpdateCoordinator routed(FrozenUpdateRoute::appStore(
        AppStoreUpdateAdapter(AppStoreListing::make("x"), std::make_shared<StubRouter>(true))));
    EXPECT_EQ(routed.route().channel(), UpdateDistributionChannel::macAppStore);
    EXPECT_EQ(routed.checkForUpdates(), R::externalRouteAvailable());
}

TEST(UpdateCoordinator, CoreOperationRunsFirstAndAThrowSkipsTheCheck) {
    const auto checker = std::make_shared<StubChecker>([] { return DirectUpdateCheckResponse::upToDate(); });
    const UpdateCoordinator coordinator(FrozenUpdateRoute::directDistribution(DMGUpdateAdapter(trust(), checker)));

    EXPECT_THROW(coordinator.performCoreOperation([]() -> int { throw std::logic_error("core failed"); }),
                 std::logic_error);
    EXPECT_EQ(checker->calls, 0);

    const auto result = coordinator.performCoreOperation([&] {
        EXPECT_EQ(checker->calls, 0) << "the check ran before the operation";
        return 5;
    });
    EXPECT_EQ(result.value, 5);
    EXPECT_EQ(result.update, R::upToDate());
    EXPECT_EQ(checker->calls, 1);

    const UpdateCoordinator failing(failClosedUpdateRoute(UpdateDistributionChannel::directDistributionDMG));
    const auto kept = failing.performCoreOperation([] { return std::string("renamed"); });
    EXPECT_EQ(kept.value, "renamed");
    EXPECT_EQ(kept.update, R::failed(UpdateFailure::invalidConfiguration()));
}


} // namespace
} // namespace LQBatchRename

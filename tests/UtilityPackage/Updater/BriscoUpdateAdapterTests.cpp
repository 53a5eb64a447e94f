#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"

#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace Utility {
namespace {

using Stage = PackageBriscoUserDriver::Stage;

constexpr const char* kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Key validation: the accepted key comes back trimmed; the rest fail with their error, in the
// order the checks run.
struct KeyCase {
    const char* name;
    std::optional<std::string> key;
    std::optional<std::string> accepted;
    std::optional<BriscoUpdateAdapterError> error;
};

class PublicKeyValidation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PublicKeyValidation, AcceptsOnlyAPlainPublicKey) {
    const KeyCase& c = GetParam();
    if (c.accepted) {
        EXPECT_EQ(BriscoUpdateAdapter::validatedPublicEDKey(c.key), *c.accepted);
        return;
    }
    try {
        BriscoUpdateAdapter::validatedPublicEDKey(c.key);
        ADD_FAILURE() << "accepted";
    } catch (const BriscoUpdateAdapterError& e) {
        EXPECT_EQ(e, *c.error) << e.errorDescription();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PublicKeyValidation,
    ::testing::Values(
        KeyCase{"Plain", kKey, kKey, {}},
        KeyCase{"SurroundingBlanksAndNewline", std::string(" \t") + kKey + "\n", kKey, {}},
        // Nothing else is checked: not base64, any length.
        KeyCase{"AnyOtherText", "abc", "abc", {}},
        KeyCase{"Absent", std::nullopt, {}, BriscoUpdateAdapterError::missingBriscoPublicKey()},
        KeyCase{"Empty", "", {}, BriscoUpdateAdapterError::missingBriscoPublicKey()},
        KeyCase{"OnlyWhiteSpace", " \n\t ", {}, BriscoUpdateAdapterError::missingBriscoPublicKey()},
        KeyCase{"BuildSettingReference", "$(BRISCO_KEY)", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"BuildSettingReferenceInside", "abc$(KEY)", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"AngleBrackets", "<public key>", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"ReplaceAnyCase", "rePlace-me", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"PlaceholderWord", "key placeholder", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"YourPrefix", "your_key", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"PropertyName", "briscopublicedkey", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"EngineToken", "brisco_public_ed_key", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        // The placeholder test runs first.
        KeyCase{"PlaceholderAndPrivate", "REPLACE_WITH_PRIVATE_KEY", {}, BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey()},
        KeyCase{"PrivateKeyWords", "my private_key", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"PrivateSigningKeyPhrase", "Private Signing Key abc", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"EnginePrivate", "brisco private abc", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"Pkcs8Marker", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI", {},
                BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"OpenSSHMarker", "-----BEGIN OPENSSH PRIVATE KEY-----", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"Pkcs12FileLowerCase", "signing.p12", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"P8File", "AuthKey.p8", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()},
        KeyCase{"CerFile", "dev.cer", {}, BriscoUpdateAdapterError::privateSigningKeyMaterialRejected()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BriscoUpdateAdapterErrors, KeyErrorsCarryTheirEnglishMessages) {
    const auto message = [](const std::optional<std::string>& key) {
        try {
            BriscoUpdateAdapter::validatedPublicEDKey(key);
        } catch (const BriscoUpdateAdapterError& e) {
            return e.errorDescription();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message(std::nullopt),
              "Missing Brisco public key. Configure BriscoPublicEDKey/publicEDKey in the host app for direct distribution.");
    EXPECT_EQ(message("<key>"), "Brisco public key is an unresolved placeholder.");
    EXPECT_EQ(message("PRIVATE_KEY"), "Brisco private signing key material is not allowed in Package or client configuration.");
}

struct URLCase {
    const char* name;
    std::string url;
    std::optional<BriscoUpdateAdapterError> error;
};

class FeedAddressCheck : public ::testing::TestWithParam<URLCase> {};

TEST_P(FeedAddressCheck, PassesOnlyHTTPAndHTTPS) {
    const URLCase& c = GetParam();
    if (!c.error) {
        EXPECT_NO_THROW(BriscoUpdateAdapter::validateHTTPURL(c.url, "appcastFeedURL"));
        return;
    }
    try {
        BriscoUpdateAdapter::validateHTTPURL(c.url, "appcastFeedURL");
        ADD_FAILURE() << "accepted";
    } catch (const BriscoUpdateAdapterError& e) {
        EXPECT_EQ(e, *c.error) << e.errorDescription();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FeedAddressCheck,
    ::testing::Values(URLCase{"Http", "http://127.0.0.1:8080/a/appcast.xml", {}},
                      URLCase{"HttpsInCapitals", "HTTPS://example.com/feed", {}},
                      URLCase{"Ftp", "ftp://example.com/feed", BriscoUpdateAdapterError::unsupportedURLScheme("appcastFeedURL", "ftp")},
                      URLCase{"FileInCapitals", "FILE:///tmp/feed", BriscoUpdateAdapterError::unsupportedURLScheme("appcastFeedURL", "file")},
                      URLCase{"NoScheme", "/tmp/appcast.xml", BriscoUpdateAdapterError::unsupportedURLScheme("appcastFeedURL", std::nullopt)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BriscoUpdateAdapterErrors, AnAddressWithoutSchemeNamesNil) {
    try {
        BriscoUpdateAdapter::validateHTTPURL("appcast.xml", "appcastFeedURL");
        FAIL() << "accepted";
    } catch (const BriscoUpdateAdapterError& e) {
        EXPECT_EQ(e.errorDescription(), "Unsupported Brisco URL scheme for appcastFeedURL: (nil). Use http or https.");
    }
}

// An updater that records what the adapter asks of it; its start can be told to fail.
struct FakeUpdater final : BriscoUpdater {
    struct Log {
        int created = 0;
        int starts = 0;
        int checks = 0;
        int failingStarts = 0;
        std::optional<std::string> feedAddressAtCheck;
        BriscoUpdaterDelegate* delegate = nullptr;
        BriscoUserDriving* driver = nullptr;
        std::string key;
        BriscoUpdater* updater = nullptr;
    };
    Log& log;
    BriscoUpdaterDelegate& delegate;
    explicit FakeUpdater(Log& l, BriscoUpdaterDelegate& d) : log(l), delegate(d) {}
    void start() override {
        ++log.starts;
        if (log.failingStarts > 0) {
            --log.failingStarts;
            throw std::runtime_error("updater cannot start");
        }
    }
    void checkForUpdates() override {
        ++log.checks;
        log.feedAddressAtCheck = delegate.feedURLString(*this);
    }
};

BriscoUpdaterFactory fakeFactory(FakeUpdater::Log& log) {
    return [&log](BriscoUserDriving& driver, BriscoUpdaterDelegate& delegate, const std::string& key) {
        ++log.created;
        log.driver = &driver;
        log.delegate = &delegate;
        log.key = key;
        auto updater = std::make_unique<FakeUpdater>(log, delegate);
        log.updater = updater.get();
        return updater;
    };
}

// A feed writer that records its calls and answers "<folder>/appcast.xml"; it can be told to fail.
struct FakeWriter final : LocalAppcastWriting {
    mutable std::vector<BriscoAppcastItem> written;
    bool fails = false;
    std::string writeAppcast(const BriscoAppcastItem& item, const std::string& directoryURL) const override {
        if (fails) throw std::runtime_error("disk full");
        written.push_back(item);
        return directoryURL + "/appcast.xml";
    }
};

BriscoAppcastItem validItem() {
    return BriscoAppcastItem{.downloadURL = "http://127.0.0.1:1/t/package.tar.gz",
                             .version = "2.0.0",
                             .shortVersion = "2.0",
                             .releaseNotes = "notes",
                             .edSignature = "c2ln",
                             .installationType = "application",
                             .fileSize = 10,
                             .minimumSystemVersion = std::nullopt,
                             .publicationDate = std::chrono::system_clock::time_point{}};
}

struct AdapterFixture : ::testing::Test {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    std::shared_ptr<FakeWriter> writer = std::make_shared<FakeWriter>();
    std::shared_ptr<UtilityDirectUpdateEventRelay> relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    std::vector<UtilityUpdateProcessState> relayed;
    FakeUpdater::Log log;
    std::unique_ptr<BriscoUpdateAdapter> adapter;

    void SetUp() override {
        relay->stateHandler = [this](const UtilityUpdateProcessState& state) { relayed.push_back(state); };
        adapter = std::make_unique<BriscoUpdateAdapter>(std::string(" ") + kKey + "\n", writer, relay, executor,
                                                        fakeFactory(log));
    }

    std::vector<std::exception_ptr> completions;
    BriscoUpdateAdapter::Completion completion() {
        return [this](std::exception_ptr error) { completions.push_back(error); };
    }
};

TEST_F(AdapterFixture, ConstructionRefusesABadKeyAndStoresTheTrimmedOne) {
    EXPECT_EQ(adapter->publicEDKey(), kKey);
    EXPECT_THROW(BriscoUpdateAdapter(std::optional<std::string>(), writer, relay, executor, fakeFactory(log)), BriscoUpdateAdapterError);
    const BriscoDirectConfiguration configuration{"$(KEY)", AppcastMetadataSource::clientUpdateSet(), false,
                                                  std::nullopt, std::nullopt};
    EXPECT_THROW(BriscoUpdateAdapter(configuration, writer, relay, executor, fakeFactory(log)), BriscoUpdateAdapterError);
    EXPECT_EQ(log.created, 0);
}

TEST_F(AdapterFixture, TriggerMakesAndStartsTheUpdaterOnceAndPreparesTheDriver) {
    adapter->localAppcastURL = "http://127.0.0.1:9/feed";
    adapter->triggerBriscoUpdate();
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.checks, 1);
    EXPECT_EQ(log.key, kKey);
    EXPECT_EQ(log.driver, &adapter->userDriver());
    EXPECT_EQ(log.delegate, adapter.get());
    EXPECT_EQ(log.feedAddressAtCheck, "http://127.0.0.1:9/feed");
    EXPECT_EQ(adapter->userDriver().stage, Stage::preparing);
    EXPECT_TRUE(adapter->hasPreparedUserCycle);
    EXPECT_TRUE(adapter->hasStartedUpdater());
    EXPECT_TRUE(relayed.empty()); // preparing is not published

    // The driver's states go to the relay.
    ASSERT_EQ(adapter->requestCancellation(), UtilityDirectUpdateCancellationDisposition::deferred);
    EXPECT_EQ(relayed, std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::cancelling()});

    // A prepared cycle is not reset by the next trigger: the deferred cancel survives.
    adapter->triggerBriscoUpdate();
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.checks, 2);
    EXPECT_TRUE(adapter->userDriver().cancellationRequested());

    // The cycle's end resets the driver and the flag, and nothing waits, so nothing is resumed.
    adapter->didFinishUpdateCycle(*log.updater, BriscoUpdateCheck::updates, nullptr);
    EXPECT_FALSE(adapter->hasPreparedUserCycle);
    EXPECT_EQ(adapter->userDriver().stage, Stage::idle);
    EXPECT_FALSE(adapter->userDriver().cancellationRequested());
    EXPECT_EQ(executor.runAll(), 0u);

    // The next trigger prepares afresh and does not start the updater again.
    adapter->triggerBriscoUpdate();
    EXPECT_EQ(adapter->userDriver().stage, Stage::preparing);
    EXPECT_EQ(log.starts, 1);
}

TEST_F(AdapterFixture, AFailedStartEndsTheWaitWithItsErrorAndIsTriedAgain) {
    log.failingStarts = 1;
    adapter->updateCycleWaiter().waitForCycle([this] { adapter->triggerBriscoUpdate(); }, completion());
    executor.runAll();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(completions[0]), std::runtime_error);
    EXPECT_FALSE(adapter->updateCycleWaiter().isWaiting());
    EXPECT_FALSE(adapter->hasStartedUpdater());
    EXPECT_EQ(log.checks, 0);

    adapter->updateCycleWaiter().waitForCycle([this] { adapter->triggerBriscoUpdate(); }, completion());
    EXPECT_EQ(log.starts, 2);
    EXPECT_EQ(log.checks, 1);
    adapter->didFinishUpdateCycle(*log.updater, BriscoUpdateCheck::updates, nullptr);
    executor.runAll();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1], nullptr);
}

TEST_F(AdapterFixture, PerformAndWaitPublishesTheFeedThenEndsWithTheCyclesError) {
    std::vector<std::string> provided;
    const auto provider = [&](const std::string& fileURL) {
        provided.push_back(fileURL);
        return std::string("http://127.0.0.1:7/token/appcast.xml");
    };
    adapter->performUpdateAndWaitForCycle(validItem(), "file:///cache", provider, completion());
    ASSERT_EQ(writer->written.size(), 1u);
    EXPECT_EQ(writer->written[0], validItem());
    EXPECT_EQ(provided, std::vector<std::string>{"file:///cache/appcast.xml"});
    EXPECT_EQ(adapter->localAppcastURL, "http://127.0.0.1:7/token/appcast.xml");
    EXPECT_EQ(log.feedAddressAtCheck, "http://127.0.0.1:7/token/appcast.xml");

    // A second cycle while the first is awaited.
    adapter->performUpdateAndWaitForCycle(validItem(), "file:///cache", provider, completion());
    executor.runAll();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(completions[0]), BriscoUpdateAdapterError);
    EXPECT_EQ(log.checks, 1);

    adapter->didFinishUpdateCycle(*log.updater, BriscoUpdateCheck::updates,
                                  std::make_exception_ptr(std::runtime_error("engine failed")));
    executor.runAll();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_THROW(std::rethrow_exception(completions[1]), std::runtime_error);
}

TEST_F(AdapterFixture, FeedFailuresStartNoCycleAndKeepTheEarlierAddress) {
    adapter->localAppcastURL = "http://127.0.0.1:7/earlier";
    const auto ftp = [](const std::string&) { return std::string("ftp://127.0.0.1/feed"); };
    const auto throwing = [](const std::string&) -> std::string { throw std::runtime_error("not registered"); };
    const auto http = [](const std::string&) { return std::string("http://127.0.0.1:7/feed"); };

    BriscoAppcastItem noSignature = validItem();
    noSignature.edSignature = " ";
    adapter->performUpdateAndWaitForCycle(noSignature, "file:///cache", http, completion());
    adapter->performUpdateAndWaitForCycle(validItem(), "file:///cache", ftp, completion());
    adapter->performUpdateAndWaitForCycle(validItem(), "file:///cache", throwing, completion());
    writer->fails = true;
    adapter->performUpdateAndWaitForCycle(validItem(), "file:///cache", http, completion());
    EXPECT_TRUE(completions.empty()); // never inside the call
    executor.runAll();

    ASSERT_EQ(completions.size(), 4u);
    try {
        std::rethrow_exception(completions[0]);
    } catch (const BriscoUpdateAdapterError& e) {
        EXPECT_EQ(e, BriscoUpdateAdapterError::missingBriscoMetadata({"edSignature"}));
    }
    try {
        std::rethrow_exception(completions[1]);
    } catch (const BriscoUpdateAdapterError& e) {
        EXPECT_EQ(e, BriscoUpdateAdapterError::unsupportedURLScheme("appcastFeedURL", "ftp"));
    }
    EXPECT_THROW(std::rethrow_exception(completions[2]), std::runtime_error);
    EXPECT_THROW(std::rethrow_exception(completions[3]), std::runtime_error);
    EXPECT_EQ(writer->written.size(), 2u); // the invalid item never reached the writer
    EXPECT_EQ(adapter->localAppcastURL, "http://127.0.0.1:7/earlier");
    EXPECT_EQ(log.created, 0);
    EXPECT_FALSE(adapter->updateCycleWaiter().isWaiting());
}

TEST_F(AdapterFixture, CheckAndPrepareOnlyPublishWhilePerformStartsWithoutWaiting) {
    const auto http = [](const std::string&) { return std::string("http://127.0.0.1:7/feed"); };
    const UtilityUpdateCheckResult result = adapter->checkForUpdates(validItem(), "file:///cache", http);
    EXPECT_EQ(result, UtilityUpdateCheckResult::updateAvailable(std::nullopt));
    EXPECT_EQ(adapter->localAppcastURL, "http://127.0.0.1:7/feed");
    EXPECT_EQ(adapter->prepareLocalAppcast(validItem(), "file:///other"), "file:///other/appcast.xml");
    EXPECT_EQ(log.checks, 0);

    adapter->performUpdate(validItem(), "file:///cache", http);
    EXPECT_EQ(log.checks, 1);
    EXPECT_FALSE(adapter->updateCycleWaiter().isWaiting());
}

} // namespace
} // namespace Utility

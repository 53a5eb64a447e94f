/*
 * Checks how the update service is put together for a configuration, using fakes in place of the
 * network, the updater and the main thread. The fixture's make passes a configuration and a feed
 * writer to makeUpdateService, and m_updater counts the updaters made, so a test can show that
 * building a service makes none. Storage settings and the feed writer matter only to a
 * configuration with direct settings. The last test runs a whole check for updates with different
 * public keys and looks at the result the callback receives.
 */
#include "UtilityPackage/Updater/UtilityDirectDistribution.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "support/ManualMainExecutor.h"
#include "UtilityPackage/Updater/DirectUpdateSessionFakes.h"

#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace LQBatchRename::TestSupport;
using Utility::UtilityDirectDistribution;
using UtilityDirectDistributionDisposition = Utility::UtilityDirectUpdateCancellationDisposition;

// Holds what must outlive the services made in a test: the executor, which the tests run by hand,
// and the record that the updater factory writes to.
class MakeUpdateServiceTest : public ::testing::Test {
protected:
    // The writer is a parameter because its absence is itself a tested case; everything else is
    // the same for each call.
    std::unique_ptr<Utility::UtilityUpdateService> make(const Utility::UtilityConfiguration& configuration,
                                                        std::shared_ptr<Utility::LocalAppcastWriting> writer) {
        UtilityDirectDistribution::Environment environment;
        environment.updaterFactory = recordingUpdaterFactory(m_updater);
        // Only HOME is answered, so the default folders depend on this fixed value and not on the
        // machine that runs the tests.
        environment.environmentLookup = [](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return std::string("/home/tester");
            return std::nullopt;
        };
        return UtilityDirectDistribution::makeUpdateService(configuration, m_main, std::nullopt, {}, {}, std::move(writer),
                                                            std::make_shared<ScriptedPackageDownloader>(), environment);
    }

    LQBatchRename::Fakes::ManualMainExecutor m_main;
    std::shared_ptr<UpdaterRecord> m_updater = std::make_shared<UpdaterRecord>();
};

TEST_F(MakeUpdateServiceTest, EditionsWithoutDirectSettingsGetAServiceWithoutHooksAndNeverLookAtStorage) {
    Utility::UtilityConfiguration store = Utility::TestSupport::validAppStoreConfiguration();
    Utility::UtilityConfiguration directWithoutSettings = Utility::TestSupport::validDirectConfiguration();
    // The second way to have no direct update: the configuration is otherwise the valid direct
    // one, but its direct settings are absent.
    directWithoutSettings.distribution.direct.reset();
    for (Utility::UtilityConfiguration configuration : {store, directWithoutSettings}) {
        // Storage settings the direct edition would refuse.
        configuration.storage.namespace_ = " ";
        // The null writer is deliberate. Together with the blank namespace it would make a direct
        // configuration throw, so a service coming back shows that neither was looked at.
        const auto service = make(configuration, nullptr);
        ASSERT_NE(service, nullptr);
        // With no direct update behind the service, cancelling is still allowed and answers
        // inactive.
        EXPECT_EQ(service->cancelActiveDirectUpdate(), UtilityDirectDistributionDisposition::inactive);
    }
    EXPECT_EQ(m_updater->made, 0);
}

TEST_F(MakeUpdateServiceTest, TheDirectEditionThrowsTheStorageErrorAndMakesNoService) {
    Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    configuration.storage.namespace_ = " ";
    // The writer is present here, so that the storage setting is the only thing left to object to.
    EXPECT_THROW(make(configuration, std::make_shared<RecordingAppcastWriter>()),
                 Utility::UtilityStorageConfigurationError);

    configuration = Utility::TestSupport::validDirectConfiguration();
    // A cache directory must be an absolute path; a relative one raises the same error type as the
    // blank namespace.
    configuration.storage.updateCacheDirectory = "relative/cache";
    EXPECT_THROW(make(configuration, std::make_shared<RecordingAppcastWriter>()),
                 Utility::UtilityStorageConfigurationError);
}

TEST_F(MakeUpdateServiceTest, TheDirectEditionNeedsAFeedWriterAndStartsInactive) {
    const Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    // A missing writer is an invalid_argument and not a storage error: the configuration is valid,
    // the caller's argument is not.
    EXPECT_THROW(make(configuration, nullptr), std::invalid_argument);
    const auto service = make(configuration, std::make_shared<RecordingAppcastWriter>());
    ASSERT_NE(service, nullptr);
    // No run has made the adapter yet.
    EXPECT_EQ(service->cancelActiveDirectUpdate(), UtilityDirectDistributionDisposition::inactive);
    // Making the service does not make an updater, so the factory must not have been called by
    // now.
    EXPECT_EQ(m_updater->made, 0);
}

TEST(DirectDistributionKeyCheck, IsTheAdaptersCheck) {
    // Surrounding blanks and line breaks are cut off and the rest is returned unchanged. The text
    // "key=" passes although it is far too short for a real key, so this check does not look at
    // the key's length.
    EXPECT_EQ(UtilityDirectDistribution::validateBriscoPublicEDKey(std::string(" key=\n")), "key=");
    try {
        UtilityDirectDistribution::validateBriscoPublicEDKey(std::nullopt);
        FAIL() << "accepted";
    } catch (const Utility::BriscoUpdateAdapterError& error) {
        // The whole error is compared, not just its type, so an absent key must be reported as
        // exactly this case.
        EXPECT_EQ(error, Utility::BriscoUpdateAdapterError::missingBriscoPublicKey());
    }
}

} // namespace

namespace {

// Without a key that verifies packages, a newer version answered by the service is not offered
// (it could only fail after the prompt); with one, it is.
TEST_F(MakeUpdateServiceTest, OffersNoDirectUpdateWithoutAValidKey) {
    // One row per state of the public key. The answer from the service is the same in each row, so
    // the key alone decides between failed and updateAvailable.
    struct Case {
        const char* name;
        std::optional<std::string> key;
        Utility::UtilityUpdateCheckResult::Kind expected;
    };
    // Without a key nothing is offered, and the check says the build cannot update itself.
    for (const Case& c : {Case{"no key", std::nullopt, Utility::UtilityUpdateCheckResult::Kind::failed},
                          Case{"a placeholder", "BRISCO_PUBLIC_ED_KEY", Utility::UtilityUpdateCheckResult::Kind::failed},
                          Case{"a key", "kUDyXR+NJLmD7A7qDI5WfABAj2D33eJWQ+sDbvybg+k=",
                               Utility::UtilityUpdateCheckResult::Kind::updateAvailable}}) {
        SCOPED_TRACE(c.name);
        Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
        // The key is the only setting that changes between rows; the rest is the valid direct
        // configuration.
        configuration.distribution.direct->publicEDKey = c.key;
        UtilityDirectDistribution::Environment environment;
        environment.updaterFactory = recordingUpdaterFactory(m_updater);
        environment.environmentLookup = [](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return std::string("/home/tester");
            return std::nullopt;
        };
        // Runs background work at once on the calling thread, so that no thread has to be waited
        // for and only the main executor is left to drain.
        environment.serviceEnvironment.backgroundRunner = [](std::function<void()> work) { work(); };
        const auto service = UtilityDirectDistribution::makeUpdateService(
            configuration, m_main, std::nullopt,
            [](const Utility::UtilityUpdateRequestContext&) {
                Utility::ClientUpdateInfo info;
                info.onlineVersion = "9.0.0";
                info.downloadURLString = "https://downloads.example.com/LQBatchRename-9.0.0.tar.gz";
                info.briscoEdSignature = "c2lnbmF0dXJl";
                info.briscoFileSize = 1234;
                info.isHighest = "0";
                return info;
            },
            {}, std::make_shared<RecordingAppcastWriter>(), std::make_shared<ScriptedPackageDownloader>(), environment);
        Utility::DoLoadInfoData launch;
        // The same version as in the service's answer, so that both sources agree on what is
        // newest.
        launch.olVersion = "9.0.0";
        std::optional<Utility::UtilityUpdateCheckResult> result;
        service->checkForUpdates(launch, std::nullopt, [&](const Utility::UtilityUpdateCheckResult& r) { result = r; });
        // A task may queue another one, so the queue is run again until a pass finds nothing to
        // do.
        while (m_main.runAll() > 0) {}
        // Stays empty if the callback never ran, which must stop the row before the result is
        // read.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind(), c.expected);
        if (c.expected == Utility::UtilityUpdateCheckResult::Kind::failed) {
            // The message must be the one saying that direct updates are unavailable; failed alone
            // could also come from some other error in the check.
            EXPECT_EQ(result->message(),
                      Utility::updateUserText(Utility::UtilityUpdateMessage::directUpdateUnavailable));
        }
    }
}

} // namespace

/*
 * Checks what makeUpdateService() returns or throws for different configurations, and that the
 * public key check trims its input and rejects a missing key. The fixture feeds the factory a
 * recording updater, a fixed environment and a scripted downloader, so a test varies just the
 * configuration and the feed writer. The shared updater record shows whether an updater was made,
 * which must not happen merely because a service was created.
 */
#include "UtilityPackage/UtilityDirectDistribution/UtilityDirectDistribution.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapter.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateAdapterError.h"
#include "support/ManualMainExecutor.h"
#include "UtilityPackage/UtilityDirectDistribution/DirectUpdateSessionFakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace LQBatchRename::TestSupport;
using Utility::UtilityDirectDistribution;
using Disposition = Utility::UtilityDirectUpdateCancellationDisposition;

class MakeUpdateServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<Utility::UtilityUpdateService> make(const Utility::UtilityConfiguration& configuration,
                                                        std::shared_ptr<Utility::LocalAppcastWriting> writer) {
        // A fresh environment is built per call, but the updater factory writes to the fixture's
        // shared record, so the count in m_updater covers the services made within one test.
        UtilityDirectDistribution::Environment environment;
        environment.updaterFactory = recordingUpdaterFactory(m_updater);
        environment.environmentLookup = [](std::string_view name) -> std::optional<std::string> {
            // Only HOME has a value; other variables read as unset, which keeps the real
            // environment of the test machine out of the result.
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
    directWithoutSettings.distribution.direct.reset();
    // The loop variable is a copy, so spoiling its storage settings leaves the two source
    // configurations unchanged.
    for (Utility::UtilityConfiguration configuration : {store, directWithoutSettings}) {
        // Storage settings the direct edition would refuse.
        configuration.storage.namespace_ = " ";
        // The null writer is a second trap: with direct settings present it would throw, so
        // getting a service shows that neither the storage nor the writer was checked.
        const auto service = make(configuration, nullptr);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->cancelActiveDirectUpdate(), Disposition::inactive);
    }
    EXPECT_EQ(m_updater->made, 0);
}

TEST_F(MakeUpdateServiceTest, TheDirectEditionThrowsTheStorageErrorAndMakesNoService) {
    Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    configuration.storage.namespace_ = " ";
    EXPECT_THROW(make(configuration, std::make_shared<RecordingAppcastWriter>()),
                 Utility::UtilityStorageConfigurationError);

    // Starting again from a valid configuration leaves the relative cache path as the one fault,
    // so the blank namespace above cannot cause this throw.
    configuration = Utility::TestSupport::validDirectConfiguration();
    configuration.storage.updateCacheDirectory = "relative/cache";
    EXPECT_THROW(make(configuration, std::make_shared<RecordingAppcastWriter>()),
                 Utility::UtilityStorageConfigurationError);
}

TEST_F(MakeUpdateServiceTest, TheDirectEditionNeedsAFeedWriterAndStartsInactive) {
    const Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    // The configuration is valid here, so the missing writer is what raises invalid_argument.
    EXPECT_THROW(make(configuration, nullptr), std::invalid_argument);
    const auto service = make(configuration, std::make_shared<RecordingAppcastWriter>());
    ASSERT_NE(service, nullptr);
    // No run has made the adapter yet.
    EXPECT_EQ(service->cancelActiveDirectUpdate(), Disposition::inactive);
    EXPECT_EQ(m_updater->made, 0);
}

TEST(DirectDistributionKeyCheck, IsTheAdaptersCheck) {
    EXPECT_EQ(UtilityDirectDistribution::validateBriscoPublicEDKey(std::string(" key=\n")), "key=");
    try {
        // A try block is used instead of EXPECT_THROW because the error's value is compared, not
        // just its type. FAIL() is reached only if nothing was thrown.
        UtilityDirectDistribution::validateBriscoPublicEDKey(std::nullopt);
        FAIL() << "accepted";
    } catch (const Utility::BriscoUpdateAdapterError& error) {
        EXPECT_EQ(error, Utility::BriscoUpdateAdapterError::missingBriscoPublicKey());
    }
}

} // namespace

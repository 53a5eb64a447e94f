/*
 * Drives a direct update run from start to completion, with recording fakes for the package
 * download, the local server, the feed writer and the updater. A test calls run(), which queues
 * the work; settle() drains the background and main queues; finishCycle() then plays the engine
 * callback that ends a run. Published states collect in m_states and final results in
 * m_completions, so a test can check both what happened and when. The session is built on first
 * use, so m_configuration must be changed before the first run() or session() call, and a fake's
 * failure must be set before the settle() that reaches it.
 */
#include "UtilityPackage/Updater/BriscoUpdateSession.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/UpdatePackageBuilder.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"
#include "UtilityPackage/Updater/DirectUpdateSessionFakes.h"
#include "UtilityPackage/Updater/TestUpdatePackageKey.h"
#include "UtilityPackage/Updater/UpdateArchiveFixtures.h"

#include "UtilityPackage/Updater/UpdateFailureMessage.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace LQBatchRename::TestSupport;
using Utility::UtilityUpdateProcessState;
using Disposition = Utility::UtilityDirectUpdateCancellationDisposition;
using ContentType = Utility::LocalUpdateHTTPServer::ContentType;
using BriscoUpdateSessionStage = Utility::PackageBriscoUserDriver::Stage;

// The announced size of 10 differs from the 12 bytes measured after the fake download, so a test
// can tell which of the two reached the local feed. Tests that need another item change their copy
// before passing it to run().
Utility::UtilityDirectUpdateState directUpdate() {
    Utility::UtilityDirectUpdateState state;
    state.appcast.downloadURL = *Utility::UtilityURL::parse("https://updates.example/releases/LQ-2.0.0.tar.gz");
    state.appcast.version = "200";
    state.appcast.shortVersion = "2.0.0";
    state.appcast.releaseNotes = "Faster.\nSafer.";
    state.appcast.edSignature = "c2lnbmF0dXJl";
    state.appcast.installationType = "package";
    state.appcast.fileSize = 10;
    state.appcast.minimumSystemVersion = "13.0";
    return state;
}

class BriscoUpdateSessionTest : public ::testing::Test {
protected:
    BriscoUpdateSessionTest() {
        // The handler keeps every state in the order it was published, including repeats, so
        // comparing the whole vector also checks order and count.
        m_relay->stateHandler = [this](const UtilityUpdateProcessState& state) { m_states.push_back(state); };
        m_configuration = *Utility::TestSupport::validDirectConfiguration().distribution.direct;
        // The space and newline around the key have to be trimmed by the session: the first test
        // expects both the adapter and the updater to hold the bare key.
        m_configuration.publicEDKey = std::string(" ") + kTestUpdatePublicKey + "\n";
    }

    // Builds the session on the first call and returns the same one afterwards, which is what lets
    // a test see the adapter, server and updater carried from one run to the next. After
    // m_session.reset() another call would build a fresh session, so a test about a destroyed
    // session must not call this again.
    Utility::BriscoUpdateSession& session() {
        if (!m_session) {
            Utility::BriscoUpdateSession::Environment environment;
            environment.mainExecutor = &m_main;
            environment.clock = &m_clock;
            // Background work is only queued here. It stays pending until settle(), which gives
            // tests a moment between run() and the download in which to inspect, cancel or destroy
            // the session.
            environment.backgroundRunner = [this](std::function<void()> task) { m_background.post(std::move(task)); };
            environment.updaterFactory = recordingUpdaterFactory(m_updater);
            // The factory shares ownership of the record and counts each server it makes, so a
            // reused server leaves made at 1 while a replaced one raises it to 2.
            environment.serverFactory = [record = m_server] {
                ++record->made;
                return std::make_unique<RecordingUpdateServer>(record);
            };
            m_session = std::make_unique<Utility::BriscoUpdateSession>(m_configuration, m_writer, m_relay, environment);
        }
        return *m_session;
    }

    // The session takes the cache folder as a file URL, while the downloader and the directory
    // checks use the plain path of the same folder.
    std::string cacheURL() const { return Utility::StorageFileURL::directoryURL(m_folder.path() + "/cache/update"); }

    // Each completion appends its error, with a null pointer for success. The size of
    // m_completions therefore shows how often completions were called, and stays 0 while a run is
    // still open.
    void run(Utility::UtilityDirectUpdateState state = directUpdate()) {
        session().runDirectUpdate(state, cacheURL(), m_downloader, [this](std::exception_ptr error) {
            m_completions.push_back(error);
        });
    }

    // Runs the download and everything it leads to on the main executor.
    void settle() {
        // Adding the two results makes every round drain both queues. A task on one queue may post
        // to the other, so the loop ends only after a round in which neither had anything to run.
        while (m_background.runAll() + m_main.runAll() > 0) {
        }
    }

    // Needs a run that has already been settled, because the delegate is set only once an updater
    // exists. ASSERT_NE leaves this helper alone and not the calling test, so the checks after the
    // call still execute.
    void finishCycle(std::exception_ptr error) {
        ASSERT_NE(m_updater->delegate, nullptr);
        m_updater->delegate->didFinishUpdateCycle(*m_updater->updater, Utility::BriscoUpdateCheck::updates, error);
        // The end of the cycle may queue further work, so the queues are drained before the caller
        // looks at m_completions.
        settle();
    }

    // Keeps order and duplicates, so comparing the result with a one-element vector proves that
    // the failure was published exactly once.
    std::vector<UtilityUpdateProcessState> failedStates() const {
        std::vector<UtilityUpdateProcessState> failed;
        for (const auto& state : m_states)
            if (state.kind() == UtilityUpdateProcessState::Kind::failed) failed.push_back(state);
        return failed;
    }

    TemporaryFolder m_folder;
    // The session's environment holds plain pointers to the executor and the clock, so both have
    // to outlive m_session.
    LQBatchRename::Fakes::ManualMainExecutor m_main;
    LQBatchRename::Fakes::FakeClock m_clock;
    QueuedBackgroundRunner m_background;
    std::shared_ptr<Utility::UtilityDirectUpdateEventRelay> m_relay = std::make_shared<Utility::UtilityDirectUpdateEventRelay>();
    std::shared_ptr<RecordingAppcastWriter> m_writer = std::make_shared<RecordingAppcastWriter>();
    std::shared_ptr<ServerRecord> m_server = std::make_shared<ServerRecord>();
    std::shared_ptr<UpdaterRecord> m_updater = std::make_shared<UpdaterRecord>();
    std::shared_ptr<ScriptedPackageDownloader> m_downloader = std::make_shared<ScriptedPackageDownloader>();
    // These values last only until the constructor body assigns the shared fixture configuration
    // over them.
    Utility::BriscoDirectConfiguration m_configuration{std::nullopt, Utility::AppcastMetadataSource::clientUpdateSet(),
                                                       true, std::nullopt, std::nullopt};
    std::vector<UtilityUpdateProcessState> m_states;
    std::vector<std::exception_ptr> m_completions;
    // Declared last so that it is destroyed first, while the executor, clock and queue it was
    // given still exist.
    std::unique_ptr<Utility::BriscoUpdateSession> m_session;
};

// Looks at the run at three points: before any queued work, after the queues are drained, and
// after the engine ends its cycle.
TEST_F(BriscoUpdateSessionTest, ARunDownloadsPublishesALocalFeedAndWaitsForTheCycle) {
    run();

    // Before the download: preparing published, the driver prepared, nothing completed yet.
    EXPECT_EQ(m_states, std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::preparing()});
    // Nothing has been drained yet, so the adapter must have been created and prepared inside the
    // run call itself.
    ASSERT_NE(session().adapter(), nullptr);
    EXPECT_EQ(session().adapter()->userDriver().stage, BriscoUpdateSessionStage::preparing);
    EXPECT_TRUE(session().adapter()->hasPreparedUserCycle);
    EXPECT_EQ(session().adapter()->publicEDKey(), kTestUpdatePublicKey);
    EXPECT_EQ(m_background.pending(), 1u);

    settle();

    ASSERT_EQ(m_downloader->calls.size(), 1u);
    EXPECT_EQ(m_downloader->calls[0].remoteURL, "https://updates.example/releases/LQ-2.0.0.tar.gz");
    EXPECT_EQ(m_downloader->calls[0].expectedContentLength, 10);
    EXPECT_EQ(m_downloader->calls[0].directory, fs::path(m_folder.path()) / "cache" / "update");
    EXPECT_EQ(m_server->made, 1);
    EXPECT_EQ(m_server->starts, 1);
    const std::string packageFileURL = Utility::StorageFileURL::appendingFile(cacheURL(), "package.tar.gz");
    const std::string feedFileURL = Utility::StorageFileURL::appendingFile(cacheURL(), "appcast.xml");
    // The order is part of the check. The package is registered first and gets token/1, because
    // the feed has to contain that address; the finished feed then gets token/2.
    const decltype(m_server->registrations) expectedRegistrations{{packageFileURL, ContentType::updatePackage},
                                                                  {feedFileURL, ContentType::appcast}};
    EXPECT_EQ(m_server->registrations, expectedRegistrations);

    ASSERT_EQ(m_writer->items.size(), 1u);
    Utility::BriscoAppcastItem expectedItem;
    expectedItem.downloadURL = "http://127.0.0.1:4321/token/1";
    expectedItem.version = "200";
    expectedItem.shortVersion = "2.0.0";
    expectedItem.releaseNotes = "Faster.\nSafer.";
    expectedItem.edSignature = "c2lnbmF0dXJl";
    expectedItem.installationType = "package";
    expectedItem.fileSize = 12; // measured on disk, not the announced 10
    expectedItem.minimumSystemVersion = "13.0";
    // The test never advances the fake clock, so the time read here equals the one the session
    // used for the item.
    expectedItem.publicationDate = m_clock.now();
    EXPECT_EQ(m_writer->items[0], expectedItem);
    EXPECT_EQ(m_writer->directories, std::vector<std::string>{cacheURL()});

    // The updater is pointed at the feed's address, token/2, and finds the package address,
    // token/1, inside the feed.
    EXPECT_EQ(session().adapter()->localAppcastURL, "http://127.0.0.1:4321/token/2");
    EXPECT_EQ(m_updater->made, 1);
    EXPECT_EQ(m_updater->starts, 1);
    EXPECT_EQ(m_updater->checks, 1);
    EXPECT_EQ(m_updater->publicEDKey, kTestUpdatePublicKey);
    EXPECT_EQ(m_updater->feedURLAtCheck, "http://127.0.0.1:4321/token/2");
    // The check has started, yet the run stays open: completion waits for the engine to report the
    // end of its cycle.
    EXPECT_TRUE(m_completions.empty());

    finishCycle(nullptr);

    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_EQ(m_completions[0], nullptr);
    EXPECT_TRUE(failedStates().empty());
    // Nothing is cleaned up: the package and the feed stay in the cache folder.
    EXPECT_EQ(treeListing(fs::path(m_folder.path()) / "cache" / "update"),
              (std::set<std::string>{"appcast.xml", "package.tar.gz"}));
}

// The session passes the downloader a check for already cached files. The fake keeps that
// function, and the test calls it on a really signed package and on an altered copy.
TEST_F(BriscoUpdateSessionTest, ACachedPackageIsTrustedOnlyWhenItsSignatureVerifiesWithTheConfiguredKey) {
    const fs::path build = fs::path(m_folder.path()) / "build";
    fs::create_directories(build / "bin");
    std::ofstream(build / "bin" / "lqbatchrename") << "#!/bin/sh\n";
    const fs::path package = fs::path(m_folder.path()) / "signed.tar.gz";
    Utility::writeUpdatePackage(build, package, "2.0.0");
    const Utility::UpdatePackageSummary signedPackage = Utility::signUpdatePackage(package, kTestUpdatePrivateKey);

    Utility::UtilityDirectUpdateState state = directUpdate();
    // Signature and length both come from the signed file, so the announced item describes exactly
    // this package and the check can succeed.
    state.appcast.edSignature = signedPackage.edSignature;
    state.appcast.fileSize = static_cast<std::int64_t>(signedPackage.length);
    run(state);
    settle();

    ASSERT_TRUE(m_downloader->cachedCheck);
    EXPECT_TRUE(m_downloader->cachedCheck(package));
    const std::string bytes = readText(package);
    const fs::path tampered = fs::path(m_folder.path()) / "tampered.tar.gz";
    std::string changed = bytes;
    // Flipping the lowest bit of the middle byte keeps the length unchanged, so comparing sizes
    // could not tell the two files apart; only the signature can.
    changed[changed.size() / 2] ^= 1;
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the check reads it.
    std::ofstream(tampered, std::ios::binary) << changed;
    EXPECT_FALSE(m_downloader->cachedCheck(tampered));
}

TEST_F(BriscoUpdateSessionTest, ADownloadAnsweredWithNotFoundRegistersNothing) {
    m_downloader->failure = std::make_exception_ptr(
        Utility::RemotePackageDownloadError(Utility::RemotePackageDownloadError::Case::badServerResponse, {}, 404));
    run();
    settle();
    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::downloadFailed)))});
    // The server is made only after a successful download, so a 404 leaves nothing to register and
    // no update check to start.
    EXPECT_EQ(m_server->made, 0);
    EXPECT_EQ(m_updater->checks, 0);
}

TEST_F(BriscoUpdateSessionTest, AServerThatCannotStartFailsTheRunAndIsMadeAgainNextTime) {
    m_server->startFailure = std::make_exception_ptr(Utility::LocalUpdateHTTPServerError::failedToStart("no sockets"));
    run();
    settle();
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::updateFailed)))});
    // The failed server is not kept. That is why the second run below asks the factory again and
    // made goes from 1 to 2.
    EXPECT_EQ(session().updateServer(), nullptr);

    m_server->startFailure = nullptr;
    run();
    settle();
    EXPECT_EQ(m_server->made, 2);
    EXPECT_NE(session().updateServer(), nullptr);
    EXPECT_EQ(m_updater->checks, 1);
}

// Unlike a server that failed to start, the updater is kept and started again: after two runs made
// is 1 and starts is 2. Only the second run gets as far as a check.
TEST_F(BriscoUpdateSessionTest, AnUpdaterThatCannotStartFailsTheRunAndStartsAgainNextTime) {
    m_updater->startFailure = std::make_exception_ptr(
        Utility::BriscoUpdateEngineError(Utility::BriscoUpdateEngineError::Case::engineFailed));
    run();
    settle();
    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{
                                  UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::updateFailed)))});

    m_updater->startFailure = nullptr;
    run();
    settle();
    EXPECT_EQ(m_updater->made, 1);
    EXPECT_EQ(m_updater->starts, 2);
    EXPECT_EQ(m_updater->checks, 1);
}

// Both endings hand a non-null error to the completion. They differ in what is published: an
// invalid signature gives a failed state, a cancelled cycle gives none.
TEST_F(BriscoUpdateSessionTest, ACycleEndingWithAnErrorFailsTheRunButACancelledOneDoesNotPublishFailed) {
    run();
    settle();
    finishCycle(std::make_exception_ptr(
        Utility::BriscoUpdateEngineError(Utility::BriscoUpdateEngineError::Case::invalidSignature)));
    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_NE(m_completions[0], nullptr);
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{
                                  UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::signatureInvalid)))});

    // Only the states are cleared. Completions keep adding up, so the second run's error is found
    // at index 1.
    m_states.clear();
    run();
    settle();
    finishCycle(std::make_exception_ptr(Utility::BriscoUpdateEngineError(Utility::BriscoUpdateEngineError::Case::cancelled)));
    ASSERT_EQ(m_completions.size(), 2u);
    EXPECT_NE(m_completions[1], nullptr);
    EXPECT_TRUE(failedStates().empty());
}

TEST_F(BriscoUpdateSessionTest, AMissingKeyFailsBeforeAnythingIsDownloadedAndTheNextRunTriesAgain) {
    // Must come before run(), which builds the session from this configuration.
    m_configuration.publicEDKey.reset();
    run();
    // Even an immediate failure is delivered through the executor, so a caller never sees its
    // completion run before its own call has returned.
    EXPECT_TRUE(m_completions.empty()) << "completed inside the call";
    settle();
    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::directUpdateUnavailable)))});
    EXPECT_EQ(session().adapter(), nullptr);
    EXPECT_TRUE(m_downloader->calls.empty());
    // Without an adapter there is no cycle to cancel, so the answer is the same as when nothing
    // runs.
    EXPECT_EQ(session().cancelDirectUpdate(), Disposition::inactive);
}

TEST_F(BriscoUpdateSessionTest, AnInvalidItemFailsAfterThePackageIsRegisteredAndWritesNoFeed) {
    Utility::UtilityDirectUpdateState state = directUpdate();
    state.appcast.installationType = "dmg";
    run(state);
    settle();
    EXPECT_EQ(failedStates(), std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::directUpdateUnavailable)))});
    // The item is checked only after the package has its local address, so one registration exists
    // here instead of the usual two, and the feed is neither written nor registered.
    EXPECT_EQ(m_server->registrations.size(), 1u);
    EXPECT_TRUE(m_writer->items.empty());
    EXPECT_EQ(m_updater->checks, 0);
}

TEST_F(BriscoUpdateSessionTest, ACancelDuringTheDownloadIsDeferredStopsTheDownloadAndPublishesNoFailure) {
    // With no run started, cancelling has nothing to act on and reports inactive. The same call
    // after run() is deferred, because the driver is then in its preparing stage.
    EXPECT_EQ(session().cancelDirectUpdate(), Disposition::inactive);
    run();
    EXPECT_EQ(session().cancelDirectUpdate(), Disposition::deferred);
    settle();

    ASSERT_EQ(m_completions.size(), 1u);
    // The completion still gets an error, but one that isCancellation recognises, which lets a
    // caller tell a stop by the user from a real failure.
    EXPECT_TRUE(Utility::BriscoUpdateSession::isCancellation(m_completions[0]));
    EXPECT_EQ(m_states, (std::vector<UtilityUpdateProcessState>{UtilityUpdateProcessState::preparing(),
                                                                UtilityUpdateProcessState::cancelling()}));
    EXPECT_EQ(m_server->made, 0);
    EXPECT_EQ(m_updater->checks, 0);
}

TEST_F(BriscoUpdateSessionTest, ACancelWhileWaitingForTheCycleIsLeftToTheEngine) {
    run();
    settle();
    // The engine has not called back yet, so the driver is still preparing: the request is deferred
    // and reaches the engine's first stage; the run keeps waiting for the cycle.
    EXPECT_EQ(session().cancelDirectUpdate(), Disposition::deferred);
    settle();
    EXPECT_TRUE(m_completions.empty());
    // The engine's own cancelled error is what ends the run; the deferred request alone did not
    // complete it.
    finishCycle(std::make_exception_ptr(Utility::BriscoUpdateEngineError(Utility::BriscoUpdateEngineError::Case::cancelled)));
    ASSERT_EQ(m_completions.size(), 1u);
    EXPECT_TRUE(failedStates().empty());
    // After the cycle the driver is idle again.
    EXPECT_EQ(session().cancelDirectUpdate(), Disposition::inactive);
}

TEST_F(BriscoUpdateSessionTest, ASecondRunReusesTheAdapterAndServerAndRegistersAgain) {
    run();
    settle();
    // Kept only to compare addresses; the session still owns the adapter.
    const Utility::BriscoUpdateAdapter* firstAdapter = session().adapter();
    finishCycle(nullptr);
    run();
    settle();

    EXPECT_EQ(session().adapter(), firstAdapter);
    EXPECT_EQ(m_server->made, 1);
    EXPECT_EQ(m_server->starts, 1);
    // Each run registers a package and a feed, so two runs make four registrations on one server.
    // The second package gets token/3 and the second feed token/4, the address expected below.
    EXPECT_EQ(m_server->registrations.size(), 4u);
    EXPECT_EQ(session().adapter()->localAppcastURL, "http://127.0.0.1:4321/token/4");
    EXPECT_EQ(m_updater->made, 1);
    EXPECT_EQ(m_updater->starts, 1);
    EXPECT_EQ(m_updater->checks, 2);
    EXPECT_EQ(m_downloader->calls.size(), 2u);
}

TEST_F(BriscoUpdateSessionTest, ARunWhoseSessionIsGoneDropsItsCompletion) {
    run();
    // The background task is still queued at this point, so settle() runs it after its session has
    // been destroyed. It has to notice this, and the completion is dropped rather than called with
    // an error.
    m_session.reset();
    settle();
    EXPECT_TRUE(m_completions.empty());
    EXPECT_EQ(m_server->made, 0);
}

} // namespace

// The whole direct road with the real pieces: a signed package served over loopback HTTP, fetched
// by the direct run into the update cache with libcurl, described by the written feed, served by
// the loopback update server, fetched again and verified by the update engine, unpacked and
// switched by the installer in a temporary install root, and "relaunched" through a recording
// launcher.

#include "UtilityPackage/Updater/BriscoUpdateSession.h"

#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "UtilityPackage/Updater/TestUpdatePackageKey.h"
#include "UtilityPackage/Updater/UpdateArchiveFixtures.h"
#include "UtilityPackage/Updater/UpdatePackageBuilder.h"
#include "UtilityPackage/Updater/UpdatePackageManifest.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingUpdateApplicationLauncher.h"
#include "support/TemporaryFolder.h"

#include "UtilityPackage/Updater/UpdateFailureMessage.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace LQBatchRename::TestSupport;
using Utility::UtilityUpdateProcessState;

// Fixture that builds the whole update road in one temporary folder: packages to serve, the update
// cache, engine staging and the install root all lie under it. A test makes a package with
// servedPackage, drives it with runToEnd, then reads m_states, m_installer, m_launcher and the
// files on disk.
class DirectUpdateEndToEnd : public ::testing::Test {
protected:
    // The installer is built in the initializer list from root() and m_launcher, which works
    // because m_folder and m_launcher are declared before m_installer and so already exist here.
    DirectUpdateEndToEnd()
        : m_installer(std::make_shared<Utility::VersionedUpdateInstaller>(
              Utility::VersionedUpdateInstaller::Options{root(), "bin/lqbatchrename", {}}, m_launcher)) {
        // Running before a test body starts, so servedPackage can ask it for addresses straight
        // away.
        m_remote.start();
        Utility::BriscoUpdateEngine::Environment engine;
        // The engine and the session share one executor, so a single runAll loop in runToEnd moves
        // both along.
        engine.mainExecutor = &m_main;
        engine.downloader = std::make_shared<Utility::CurlBriscoUpdateDownloader>();
        engine.installer = m_installer;
        // A sibling of cache(), not a folder inside it, so the engine's staging files do not show
        // up where a test lists the cache and expects just the package and the feed.
        engine.stagingDirectory = fs::path(m_folder.path()) / "cache" / "engine";
        engine.relaunchArguments = {"--updated"};
        // Lower than the 2.0.0 packages the tests announce; the engine has a versionNotNewer error
        // for an update that is not above this.
        engine.runningVersion = "1.0.0";
        // States are appended in the order they are reported, so front() is the first of a run and
        // back() the latest.
        m_relay->stateHandler = [this](const UtilityUpdateProcessState& state) { m_states.push_back(state); };
        Utility::BriscoUpdateSession::Environment environment;
        environment.mainExecutor = &m_main;
        environment.updaterFactory = Utility::BriscoUpdateEngine::factory(engine);
        // Starts from a configuration that is already valid and swaps in the public half of the
        // key that servedPackage signs with; with another key no package here would verify.
        Utility::BriscoDirectConfiguration direct = *Utility::TestSupport::validDirectConfiguration().distribution.direct;
        direct.publicEDKey = kTestUpdatePublicKey;
        m_session = std::make_unique<Utility::BriscoUpdateSession>(
            direct,
            std::make_shared<Utility::LocalAppcastWriter>("appcast.xml", "Utility Updates",
                                                          LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()),
            m_relay, environment);
    }

    // Install root: a version is unpacked into a folder named after it, such as 2.0.0, and
    // "current" leads to the active one.
    fs::path root() const { return fs::path(m_folder.path()) / "data" / "LQBatchRename" / "app"; }
    fs::path cache() const { return fs::path(m_folder.path()) / "cache" / "update"; }

    // A signed package of a build folder with `extra` entries, served by the remote server.
    Utility::UtilityDirectUpdateState servedPackage(const std::string& version, std::vector<PackageEntry> entries) {
        // The version is part of the file name, so two packages served in one test, such as 2.0.0
        // and 2.0.1, do not overwrite each other.
        const fs::path package = fs::path(m_folder.path()) / "remote" / ("LQ-" + version + ".tar.gz");
        fs::create_directories(package.parent_path());
        // The manifest goes in front of the caller's entries and names the same version as the
        // state below; the engine has a packageVersionMismatch error for when the two differ.
        entries.insert(entries.begin(), PackageEntry::file(std::string(Utility::kUpdatePackageManifestName),
                                                           Utility::updatePackageManifestText(version)));
        writePackage(package, entries);
        // Signed after the archive is complete, since the signature and the length describe the
        // finished bytes. Any later change to the file would make both wrong.
        const Utility::UpdatePackageSummary summary = Utility::signUpdatePackage(package, kTestUpdatePrivateKey);
        const std::string address = m_remote.registerFile(
            Utility::StorageFileURL::appendingFile(Utility::StorageFileURL::directoryURL(package.parent_path().string()),
                                                   package.filename().string()),
            Utility::LocalUpdateHTTPServer::ContentType::updatePackage);
        // The state plays the part of the release answer. Signature and size come from the
        // summary, so they match the served bytes until a test changes them on purpose.
        Utility::UtilityDirectUpdateState state;
        state.appcast.downloadURL = *Utility::UtilityURL::parse(address);
        state.appcast.version = version;
        state.appcast.shortVersion = version;
        state.appcast.edSignature = summary.edSignature;
        state.appcast.installationType = "package";
        state.appcast.fileSize = static_cast<std::int64_t>(summary.length);
        return state;
    }

    // The smallest tree the installer accepts here: an executable at the launcher path given in
    // its options, and a marker whose text tells which package ended up installed.
    static std::vector<PackageEntry> application(const std::string& marker) {
        return {PackageEntry::file("bin/lqbatchrename", "#!/bin/sh\n", 0755), PackageEntry::file("share/marker", marker)};
    }

    // Runs one direct run to its end; answers its error.
    std::exception_ptr runToEnd(const Utility::UtilityDirectUpdateState& state) {
        // Two levels of "nothing": an empty optional means the run has not ended, while a null
        // exception_ptr inside it means it ended without an error.
        std::optional<std::exception_ptr> result;
        m_session->runDirectUpdate(state, Utility::StorageFileURL::directoryURL(cache().string()), m_downloader,
                                   [&](std::exception_ptr error) { result = error; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs queued main work until the completion has set the result, and sleeps 5 ms only when
        // nothing was queued, which leaves time for work on other threads. The deadline turns a
        // hang into a failed test after 60 seconds.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            if (m_main.runAll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(result) << "the run did not end";
        // A run that timed out also answers null, which reads like success; the expectation above
        // is what marks the test as failed then.
        return result.value_or(nullptr);
    }

    // Keeps the reported order, so back() is the most recent failure even after several runs in
    // one test.
    std::vector<UtilityUpdateProcessState> failed() const {
        std::vector<UtilityUpdateProcessState> states;
        for (const auto& state : m_states)
            if (state.kind() == UtilityUpdateProcessState::Kind::failed) states.push_back(state);
        return states;
    }

    // Declared first and therefore destroyed last, after the members that work with files under
    // it.
    TemporaryFolder m_folder;
    LQBatchRename::Fakes::ManualMainExecutor m_main;
    Utility::LocalUpdateHTTPServer m_remote;
    // Has to stay declared before m_installer, which receives it on construction.
    RecordingUpdateApplicationLauncher m_launcher;
    std::shared_ptr<Utility::VersionedUpdateInstaller> m_installer;
    std::shared_ptr<Utility::UtilityDirectUpdateEventRelay> m_relay = std::make_shared<Utility::UtilityDirectUpdateEventRelay>();
    std::shared_ptr<Utility::RemotePackageDownloader> m_downloader = std::make_shared<Utility::RemotePackageDownloader>(
        std::make_shared<Utility::CurlBriscoUpdateDownloader>());
    std::vector<UtilityUpdateProcessState> m_states;
    // Declared last, so it is destroyed first, while the executor, relay and downloader it was
    // given still exist.
    std::unique_ptr<Utility::BriscoUpdateSession> m_session;
};

TEST_F(DirectUpdateEndToEnd, ASignedPackageIsDownloadedVerifiedInstalledAndRelaunched) {
    const Utility::UtilityDirectUpdateState state = servedPackage("2.0.0", application("two"));
    const std::exception_ptr error = runToEnd(state);

    EXPECT_EQ(error, nullptr) << Utility::BriscoUpdateSession::failureDescription(error);
    EXPECT_EQ(m_installer->currentVersion(), "2.0.0");
    EXPECT_EQ(readText(root() / "current" / "share" / "marker"), "two");
    // The launch is expected at the version's own folder, not through "current".
    const std::vector<RecordingUpdateApplicationLauncher::Launch> expected{
        {root() / "2.0.0" / "bin" / "lqbatchrename", {"--updated"}}};
    EXPECT_EQ(m_launcher.launches(), expected);
    EXPECT_EQ(m_states.front(), UtilityUpdateProcessState::preparing());
    EXPECT_EQ(m_states.back(), UtilityUpdateProcessState::installing());
    EXPECT_TRUE(failed().empty());
    // The package under its address's name, and the feed.
    EXPECT_EQ(treeListing(cache()),
              (std::set<std::string>{Utility::RemotePackageDownloader::packageFileName(state.appcast.downloadURL.text()),
                                     "appcast.xml"}));
}

// The archive is signed after the link is added, so its signature is valid and the refusal has to
// come from looking at the entries: share/etc points to an absolute path outside the package.
TEST_F(DirectUpdateEndToEnd, ASignedPackageWithAnEntryOutsideItsTreeInstallsNothing) {
    std::vector<PackageEntry> entries = application("bad");
    entries.push_back(PackageEntry::symbolicLink("share/etc", "/etc"));
    const std::exception_ptr error = runToEnd(servedPackage("2.0.0", entries));

    EXPECT_NE(error, nullptr);
    EXPECT_EQ(failed().back(), UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::packageInvalid))));
    EXPECT_EQ(m_installer->currentVersion(), std::nullopt);
    // Not even a partly unpacked version folder may stay behind.
    EXPECT_TRUE(treeListing(root()).empty());
    EXPECT_TRUE(m_launcher.launches().empty());
}

TEST_F(DirectUpdateEndToEnd, APackageWhoseSignatureDoesNotVerifyInstallsNothing) {
    Utility::UtilityDirectUpdateState state = servedPackage("2.0.0", application("two"));
    // A well-formed signature from the right key, but made over the 2.0.1 package. Version,
    // address and size still describe 2.0.0, so the signature is the one fact that does not fit.
    state.appcast.edSignature = servedPackage("2.0.1", application("other")).appcast.edSignature;
    LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
    const std::exception_ptr error = runToEnd(state);

    EXPECT_NE(error, nullptr);
    // The user reads the table's text; the diagnostic log keeps the cause and no signature.
    EXPECT_EQ(failed().back(), UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::signatureInvalid))));
    EXPECT_TRUE(diagnosticLog.anyMessageContains("signature-invalid invalidSignature: The update package signature is invalid.",
                                                 Utility::UtilityUpdateLog::category))
        << ::testing::PrintToString(diagnosticLog.messages());
    for (const std::string& line : diagnosticLog.messages())
        EXPECT_EQ(line.find(state.appcast.edSignature), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(root() / "2.0.0"));
    EXPECT_TRUE(m_launcher.launches().empty());
}

TEST_F(DirectUpdateEndToEnd, ACachedPackageIsUsedOnlyWhileItsSignatureVerifies) {
    const Utility::UtilityDirectUpdateState state = servedPackage("2.0.0", application("two"));
    ASSERT_EQ(runToEnd(state), nullptr);
    // The remote server is gone: only the cached package can serve the next run.
    m_remote.stop();
    // The same version runs through to a second relaunch, because the engine's runningVersion
    // stays 1.0.0 whatever has been installed.
    EXPECT_EQ(runToEnd(state), nullptr);
    EXPECT_EQ(m_launcher.launches().size(), 2u);

    // The same length with other bytes is not trusted: the run goes to the (gone) server.
    const fs::path cached = cache() / Utility::RemotePackageDownloader::packageFileName(state.appcast.downloadURL.text());
    std::string bytes = readText(cached);
    ASSERT_FALSE(bytes.empty());
    // Flips the lowest bit of the middle byte, so 0x41 would become 0x40. The size stays equal,
    // which means a length comparison alone could not notice the change.
    bytes[bytes.size() / 2] ^= 1;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the next run reads them.
    std::ofstream(cached, std::ios::binary | std::ios::trunc) << bytes;
    const std::exception_ptr error = runToEnd(state);
    EXPECT_NE(error, nullptr);
    // A download failure, not an invalid signature, shows that the altered copy was dropped before
    // the engine was offered it.
    EXPECT_EQ(failed().back(), UtilityUpdateProcessState::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::downloadFailed))));
    EXPECT_EQ(m_launcher.launches().size(), 2u);
}

} // namespace

// The update engine behind the adapter, against a real loopback HTTP server and libcurl, with a
// recording installer: what is installed, what is refused and what the shell is shown.

#include "UtilityPackage/Updater/BriscoUpdateEngine.h"

#include "Ed25519TestKey.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Utility/Network/LoopbackHTTPServer.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include "ProcessStatePrinting.h"
#include "UpdateArchiveFixtures.h"
#include "UtilityPackage/Updater/UpdatePackageManifest.h"

#include "UtilityPackage/Updater/UpdateFailureMessage.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace Utility {

namespace {

using State = UtilityUpdateProcessState;
using LQBatchRename::TestSupport::LoopbackConnection;
using LQBatchRename::TestSupport::LoopbackHTTPServer;
using LQBatchRename::TestSupport::LoopbackRequest;

// Installs nothing: records what it was handed (the package's bytes at the moment of the call).
struct RecordingInstaller final : UpdatePackageInstalling {
    // Bytes are copied rather than the path kept, because the engine's staging folder is expected
    // to be empty once the cycle has ended.
    struct Install {
        std::string bytes;
        std::string version;
    };
    // Mutable so that the const installCount can lock it. Tests that read the vectors directly do
    // so after the cycle has completed.
    mutable std::mutex mutex;
    std::vector<Install> installs;
    std::vector<std::vector<std::string>> relaunches;
    // When set before the cycle, install throws a copy of it and records nothing, so installCount
    // stays 0.
    std::optional<UpdatePackageInstallError> failure;

    // The file is read before the lock is taken and before the failure is looked at; the whole
    // package goes through memory, which is fine at about 200 KB.
    UpdatePackageInstallation install(const std::filesystem::path& packageFile, const std::string& version) override {
        std::ifstream in(packageFile, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::scoped_lock lock(mutex);
        if (failure) throw *failure;
        installs.push_back({bytes.str(), version});
        // The paths are made up from the version, for example /install/2.0.0/launcher; nothing is
        // created there, and relaunch below ignores the installation it gets.
        return UpdatePackageInstallation{version, "/install/" + version, "/install/" + version + "/launcher", std::nullopt};
    }
    void relaunch(const UpdatePackageInstallation&, const std::vector<std::string>& arguments) override {
        std::scoped_lock lock(mutex);
        relaunches.push_back(arguments);
    }
    std::size_t installCount() const {
        std::scoped_lock lock(mutex);
        return installs.size();
    }
};

// How the server answers for the package.
enum class PackageAnswer {
    whole,            // the package, with its length
    truncated,        // announces the whole length, sends half, closes
    longer,           // ten bytes more than the package, announced as such
    unannouncedLonger, // ten bytes more, no Content-Length (ends when the connection closes)
    notFound,         // 404
    held,             // announces the whole length, sends a first part, then holds the connection
};

std::string feedText(const std::string& url, std::uint64_t length, const std::string& signature,
                     const std::string& version = "2.0.0") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:brisco=\"" + std::string(kBriscoXMLNamespaceURI) + "\">\n"
           "  <channel>\n"
           "    <title>Utility Updates</title>\n"
           "    <item>\n"
           "      <title>Version 2.0</title>\n"
           "      <description>notes</description>\n"
           "      <pubDate>Tue, 02 Jan 2024 03:04:05 +0000</pubDate>\n"
           "      \n"
           "      <enclosure url=\"" + url + "\"\n"
           "                 brisco:version=\"" + version + "\"\n"
           "                 brisco:shortVersionString=\"2.0\"\n"
           "                 length=\"" + std::to_string(length) + "\"\n"
           "                 type=\"application/octet-stream\"\n"
           "                 brisco:edSignature=\"" + signature + "\"\n"
           "                 brisco:installationType=\"application\" />\n"
           "    </item>\n"
           "  </channel>\n"
           "</rss>";
}

// A package's bytes: a tar.gz whose manifest names `version` (none: no manifest) and that holds a
// launcher and about 200 KB that do not compress.
std::string package(std::optional<std::string> version = "2.0.0") {
    std::string blob;
    // A linear congruential generator with a fixed seed, so each run gets the same blob. The
    // unsigned 32-bit arithmetic wraps by definition, and the shift by 24 keeps the top byte,
    // whose values vary more than the low bits. Without such noise, gzip would shrink the archive,
    // and the half that the truncated answer sends would be far smaller than about 100 KB.
    std::uint32_t state = 12345;
    for (int i = 0; i < 200'000; ++i) {
        state = state * 1664525u + 1013904223u;
        blob.push_back(static_cast<char>(state >> 24));
    }
    std::vector<LQBatchRename::TestSupport::PackageEntry> entries;
    // Leaving the entry out, rather than writing an empty one, gives the signed package without a
    // manifest that one refusal case needs.
    if (version)
        entries.push_back(LQBatchRename::TestSupport::PackageEntry::file(std::string(kUpdatePackageManifestName),
                                                                          updatePackageManifestText(*version)));
    // The mode is octal: 0755 makes the launcher executable.
    entries.push_back(LQBatchRename::TestSupport::PackageEntry::file("bin/lqbatchrename", "#!/bin/sh\n", 0755));
    entries.push_back(LQBatchRename::TestSupport::PackageEntry::file("share/blob", blob));
    // The archive is only written to disk to be read back; callers get the bytes and never the
    // path.
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "package.tar.gz";
    LQBatchRename::TestSupport::writePackage(file, entries);
    return LQBatchRename::TestSupport::readText(file);
}

// Wires a real adapter and engine to a loopback server, a recording installer and a manual
// executor. Member order matters: what the server's handler reads is declared before the server,
// so it is built earlier and destroyed later, and the adapter comes after everything it is given.
// A test changes the fields after SetUp, then calls startCycle and runCycle.
struct EngineFixture : ::testing::Test {
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const TestSupport::Ed25519TestKey key;
    // Names 2.0.0 while the running version is 1.0.0, so the cycle succeeds unless a test changes
    // something. Replacing these bytes also requires a new feed, since the feed carries their
    // length and signature.
    std::string packageBytes = package();

    // What the server serves; set before the cycle starts.
    std::string feed;
    bool feedNotFound = false;
    PackageAnswer packageAnswer = PackageAnswer::whole;
    // Atomic because the handler sets it while the test's own thread polls it: with the held
    // answer the handler is still blocked when the test reads it.
    std::atomic<bool> packageRequested{false};

    // Answers two targets, the feed and the package, and 404 for the rest. The fields are read at
    // the time of the request, so a test can change them up to the start of its cycle.
    LoopbackHTTPServer server{[this](const LoopbackRequest& request, LoopbackConnection& connection) {
        if (request.target == "/t/appcast.xml") {
            if (feedNotFound) connection.respond(404, "missing");
            else connection.respond(200, feed, {{"Content-Type", "application/rss+xml"}});
            return;
        }
        if (request.target != "/t/package.tar.gz") {
            connection.respond(404);
            return;
        }
        // Set before any byte is sent, so a test can wait for it even when the answer never
        // finishes.
        packageRequested = true;
        // Writes the response head by hand so that the announced length can differ from what is
        // sent. Without a length, only the closing of the connection marks the end of the body.
        const auto head = [&](std::optional<std::size_t> length) {
            std::string text = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
            connection.write(text + "\r\n");
        };
        switch (packageAnswer) {
        case PackageAnswer::whole: connection.respond(200, packageBytes); break;
        // For a package of 200,000 bytes this announces 200,000 and sends 100,000, so the client
        // sees the connection close early.
        case PackageAnswer::truncated:
            head(packageBytes.size());
            connection.write(std::string_view(packageBytes).substr(0, packageBytes.size() / 2));
            break;
        // Header and body agree with each other here; it is the feed's length that is ten less, so
        // the feed must be compared with what is served.
        case PackageAnswer::longer: connection.respond(200, packageBytes + std::string(10, 'x')); break;
        // With no announced length, the surplus can only be noticed by counting the bytes as they
        // arrive.
        case PackageAnswer::unannouncedLonger:
            head(std::nullopt);
            connection.write(packageBytes + std::string(10, 'x'));
            break;
        case PackageAnswer::notFound: connection.respond(404, "gone"); break;
        // The handler stays in this call, so the transfer cannot complete by itself: it ends when
        // the client gives up or the server stops.
        case PackageAnswer::held:
            head(packageBytes.size());
            connection.write(std::string_view(packageBytes).substr(0, 1000));
            connection.holdUntilStopped();
            break;
        }
    }};

    // Work posted by the engine waits here until a test calls runAll, which lets the state handler
    // and the completions run on the test's own thread.
    LQBatchRename::Fakes::ManualMainExecutor executor;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::shared_ptr<UtilityDirectUpdateEventRelay> relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    std::vector<State> states;
    int terminations = 0;
    // Only a path at this point; the fixture does not create the folder, which is why
    // stagingIsEmpty also accepts a missing one.
    std::filesystem::path staging = std::filesystem::path(folder.path()) / "cache" / "engine";
    std::unique_ptr<BriscoUpdateAdapter> adapter;
    std::vector<std::exception_ptr> completions;

    // A feed writer is not needed: the tests serve their own feed text.
    struct UnusedWriter final : LocalAppcastWriting {
        // Throws so that a cycle which went through the writer after all would fail visibly.
        std::string writeAppcast(const BriscoAppcastItem&, const std::string&) const override {
            throw std::logic_error("not used");
        }
    };

    void SetUp() override {
        // The server is a member and already exists here, so its address can go into the feed. The
        // signature covers exactly the bytes that will be served.
        feed = feedText(packageURL(), packageBytes.size(), key.sign(packageBytes));
        relay->stateHandler = [this](const State& state) { states.push_back(state); };
        BriscoUpdateEngine::Environment environment;
        environment.mainExecutor = &executor;
        environment.downloader = std::make_shared<CurlBriscoUpdateDownloader>();
        environment.installer = installer;
        environment.stagingDirectory = staging;
        // The argument list that the installer must receive unchanged in relaunch.
        environment.relaunchArguments = {"--updated"};
        environment.terminateApplication = [this] { ++terminations; };
        // The default feed announces 2.0.0, which is newer. The refusal cases use 1.0.0, 0.5.0 and
        // 1.0.0-rc1 to fall on the other side.
        environment.runningVersion = "1.0.0";
        environment.limits.requestTimeout = std::chrono::seconds(30);
        adapter = std::make_unique<BriscoUpdateAdapter>(key.publicKey(), std::make_shared<UnusedWriter>(), relay,
                                                        executor, BriscoUpdateEngine::factory(environment));
    }

    void TearDown() override {
        // The adapter goes first, so a running transfer is stopped by its owner while the server
        // is still there; stop then ends a held connection. Resetting is harmless when a test has
        // already destroyed the adapter.
        adapter.reset();
        server.stop();
    }

    std::string packageURL() const { return server.url("/t/package.tar.gz"); }

    // Prepares the driver and starts one cycle as the direct update session does.
    void startCycle() {
        // The reset comes first because the stage is set right after it; in the other order the
        // reset could undo the stage.
        adapter->userDriver().resetForNewCycle();
        adapter->userDriver().stage = PackageBriscoUserDriver::Stage::preparing;
        adapter->hasPreparedUserCycle = true;
        adapter->localAppcastURL = server.url("/t/appcast.xml");
        // Counted before the wait begins, so runCycle knows which completion to expect even if the
        // start fails at once.
        ++cyclesStarted;
        // The waiter runs the trigger at once and keeps the completion until the cycle ends. If
        // the trigger throws, the error arrives through the same completion.
        adapter->updateCycleWaiter().waitForCycle([this] { adapter->triggerBriscoUpdate(); },
                                                  [this](std::exception_ptr error) { completions.push_back(error); });
    }

    // Runs the main executor until `done` holds; false when it does not within a generous bound
    // (a hang guard, not a timing check).
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // The queue is drained before the condition is checked, and the condition before the
            // deadline, so a result that arrives late in the last round still counts.
            executor.runAll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Gives the transfer and the server time to work instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Runs until the cycle started last has completed.
    bool runCycle() {
        // Completions add up over a test: after the second startCycle this is 2, so the first
        // cycle's completion does not satisfy the wait.
        const std::size_t expected = cyclesStarted;
        return runUntil([this, expected] { return completions.size() >= expected; });
    }
    std::size_t cyclesStarted = 0;

    bool stagingIsEmpty() const {
        return !std::filesystem::exists(staging) || std::filesystem::is_empty(staging);
    }

    // Looks through the whole history, so a failure shown briefly and then replaced by another
    // state is found too.
    bool anyFailedState() const {
        return std::any_of(states.begin(), states.end(), [](const State& s) { return s.kind() == State::Kind::failed; });
    }
};

TEST_F(EngineFixture, AGoodSignedPackageIsInstalledRelaunchedAndTheApplicationAskedToQuit) {
    // The log must be recording before the cycle starts, or the installation message would be
    // missed.
    LQBatchRename::Fakes::ScopedRecordingLog log;
    startCycle();
    ASSERT_TRUE(runCycle());
    EXPECT_EQ(completions[0], nullptr);
    // The installation is in the diagnostic log.
    EXPECT_TRUE(log.anyMessageContains("installed version=2.0.0", UtilityUpdateLog::category));
    // How often data is reported depends on how the bytes arrive; the fractions only grow, up to 1.
    std::vector<State> withoutProgress;
    double lastFraction = 0;
    for (const State& state : states) {
        // Only downloading states above 0 are set aside; the initial downloading(0) stays in the
        // list and is compared below. With fractions such as 0.3, 0.7 and 1, the list keeps none
        // of them and lastFraction ends at 1.
        if (state.kind() == State::Kind::downloading && state.downloadProgress() > 0) {
            EXPECT_GE(state.downloadProgress(), lastFraction);
            lastFraction = state.downloadProgress();
            continue;
        }
        withoutProgress.push_back(state);
    }
    // Exact comparison works because the last fraction is a full count divided by itself, which is
    // exactly 1 in floating point.
    EXPECT_EQ(lastFraction, 1.0);
    EXPECT_EQ(withoutProgress, (std::vector<State>{State::checking(), State::downloading(0), State::extracting(),
                                                   State::extracting(1), State::readyToInstall(), State::installing()}));
    // ASSERT rather than EXPECT, since the next lines index the first entry.
    ASSERT_EQ(installer->installs.size(), 1u);
    EXPECT_EQ(installer->installs[0].bytes, packageBytes);
    EXPECT_EQ(installer->installs[0].version, "2.0.0");
    EXPECT_EQ(installer->relaunches, std::vector<std::vector<std::string>>{{"--updated"}});
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(stagingIsEmpty());
    // The cycle's end reset the adapter and its driver for the next one.
    EXPECT_FALSE(adapter->hasPreparedUserCycle);
    EXPECT_EQ(adapter->userDriver().stage, PackageBriscoUserDriver::Stage::idle);

    // A second cycle reuses the started updater and installs again.
    startCycle();
    ASSERT_TRUE(runCycle());
    EXPECT_EQ(completions[1], nullptr);
    EXPECT_EQ(installer->installCount(), 2u);
}

// Each refused cycle: nothing installed, `failed` with the error's message, the cycle ending with
// that error, nothing left in the staging folder.
struct RefusalCase {
    // The name becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores. The message is the English text looked for in the diagnostic log, not
    // what the user reads.
    const char* name;
    std::function<void(EngineFixture&)> arrange;
    BriscoUpdateEngineError::Case expected;
    std::string message;
};

// Adds the parameter to the fixture, so each case gets its own server, key, staging folder and
// adapter.
class EngineRefusal : public EngineFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EngineRefusal, InstallsNothingAndReportsTheFailure) {
    LQBatchRename::Fakes::ScopedRecordingLog diagnosticLog;
    // Runs after SetUp and before the cycle, so whatever the case assigns replaces the valid
    // defaults. A case changes just what it is about, which leaves one possible reason for the
    // refusal.
    GetParam().arrange(*this);
    startCycle();
    ASSERT_TRUE(runCycle());
    // A successful cycle completes with null, and rethrowing null is undefined, so the test has to
    // stop here in that case.
    ASSERT_NE(completions[0], nullptr) << "installed";
    try {
        std::rethrow_exception(completions[0]);
    } catch (const BriscoUpdateEngineError& e) {
        EXPECT_EQ(e.kind, GetParam().expected) << e.what() << " " << e.detail;
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    ASSERT_FALSE(states.empty());
    // The user reads the message table's text; the English cause is in the diagnostic log.
    EXPECT_EQ(states.back(), State::failed(Utility::updateFailureUserText(completions[0])));
    // The full-width comma occurs in Chinese text and not in the English causes, so finding it
    // shows that the user text came from the message table.
    EXPECT_NE(states.back().failureMessage().find("，"), std::string::npos) << "a Chinese sentence";
    EXPECT_TRUE(diagnosticLog.anyMessageContains(GetParam().message, Utility::UtilityUpdateLog::category))
        << ::testing::PrintToString(diagnosticLog.messages());
    EXPECT_EQ(installer->installCount(), 0u);
    EXPECT_TRUE(installer->relaunches.empty());
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(stagingIsEmpty());
    // A version that is not newer is never offered: its package is not even fetched.
    if (GetParam().expected == BriscoUpdateEngineError::Case::versionNotNewer) {
        EXPECT_FALSE(packageRequested.load());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusal,
    ::testing::Values(
        RefusalCase{"BadSignature",
                    [](EngineFixture& f) {
                        // A well-formed signature by the right key over different bytes, one "x"
                        // longer than the package, so only the verification itself can refuse it.
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes + "x"));
                    },
                    BriscoUpdateEngineError::Case::invalidSignature, "The update package signature is invalid."},
        RefusalCase{"SignatureOfAnotherKey",
                    [](EngineFixture& f) {
                        // The reverse of the case above: the right bytes signed by a key pair
                        // whose public half the adapter does not have.
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(),
                                          TestSupport::Ed25519TestKey().sign(f.packageBytes));
                    },
                    BriscoUpdateEngineError::Case::invalidSignature, "The update package signature is invalid."},
        RefusalCase{"SignatureNotBase64",
                    [](EngineFixture& f) { f.feed = feedText(f.packageURL(), f.packageBytes.size(), "%%%%"); },
                    BriscoUpdateEngineError::Case::invalidSignature, "The update package signature is invalid."},
        RefusalCase{"FeedVersionNotNewerThanTheRunningOne",
                    [](EngineFixture& f) {
                        // Package, feed and signature all agree on 1.0.0, so the comparison with
                        // the running 1.0.0 is what refuses it: equal is not newer.
                        f.packageBytes = package("1.0.0");
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes), "1.0.0");
                    },
                    BriscoUpdateEngineError::Case::versionNotNewer, "The update is not newer than the running version."},
        RefusalCase{"FeedVersionOlderThanTheRunningOne",
                    [](EngineFixture& f) {
                        f.packageBytes = package("0.5.0");
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes), "0.5.0");
                    },
                    BriscoUpdateEngineError::Case::versionNotNewer, "The update is not newer than the running version."},
        RefusalCase{"PreReleaseOfTheRunningVersion",
                    [](EngineFixture& f) {
                        // In semantic versioning a pre-release sorts before its release, so
                        // 1.0.0-rc1 is older than 1.0.0 although its text is longer.
                        f.packageBytes = package("1.0.0-rc1");
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes), "1.0.0-rc1");
                    },
                    BriscoUpdateEngineError::Case::versionNotNewer, "The update is not newer than the running version."},
        // A validly signed old package announced under a newer label.
        RefusalCase{"OldPackageRelabelledNewer",
                    [](EngineFixture& f) {
                        // The signature covers the archive and not the feed's version, so 99.0.0
                        // passes the newer-version check and the signature holds. Only the
                        // manifest inside the package, which says 0.5.0, gives the mismatch away.
                        f.packageBytes = package("0.5.0");
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes), "99.0.0");
                    },
                    BriscoUpdateEngineError::Case::packageVersionMismatch,
                    "The update package does not name the version the feed announces."},
        RefusalCase{"SignedPackageWithoutManifest",
                    [](EngineFixture& f) {
                        // The feed announces 2.0.0 and the signature is valid; a package that
                        // names no version is treated like one that names the wrong one.
                        f.packageBytes = package(std::nullopt);
                        f.feed = feedText(f.packageURL(), f.packageBytes.size(), f.key.sign(f.packageBytes));
                    },
                    BriscoUpdateEngineError::Case::packageVersionMismatch,
                    "The update package does not name the version the feed announces."},
        RefusalCase{"TruncatedPackage", [](EngineFixture& f) { f.packageAnswer = PackageAnswer::truncated; },
                    BriscoUpdateEngineError::Case::packageTruncated, "The update package is truncated."},
        RefusalCase{"ServedLongerThanAnnounced", [](EngineFixture& f) { f.packageAnswer = PackageAnswer::longer; },
                    BriscoUpdateEngineError::Case::packageLengthMismatch, "The update package length does not match the feed."},
        RefusalCase{"UnannouncedBytesBeyondTheLength",
                    [](EngineFixture& f) { f.packageAnswer = PackageAnswer::unannouncedLonger; },
                    BriscoUpdateEngineError::Case::packageLengthMismatch, "The update package length does not match the feed."},
        RefusalCase{"FeedAnnouncesAnotherLength",
                    [](EngineFixture& f) {
                        // The server sends and announces the true length N while the feed says N +
                        // 1. The transfer itself is complete, so this is a length mismatch and not
                        // a truncated package.
                        f.feed = feedText(f.packageURL(), f.packageBytes.size() + 1, f.key.sign(f.packageBytes));
                    },
                    BriscoUpdateEngineError::Case::packageLengthMismatch, "The update package length does not match the feed."},
        RefusalCase{"FeedWithoutItem",
                    [](EngineFixture& f) {
                        // Well-formed, with a channel but no item, so it is told apart from a feed
                        // that cannot be read as an appcast, as in the HTML case below.
                        f.feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:brisco=\"" +
                                 std::string(kBriscoXMLNamespaceURI) + "\">\n  <channel>\n  </channel>\n</rss>";
                    },
                    BriscoUpdateEngineError::Case::feedHasNoItem, "The update feed contains no update."},
        RefusalCase{"FeedNotFound", [](EngineFixture& f) { f.feedNotFound = true; }, BriscoUpdateEngineError::Case::feedUnavailable,
                    "The update feed could not be downloaded."},
        RefusalCase{"FeedNotAnAppcast", [](EngineFixture& f) { f.feed = "<html>nothing here</html>"; },
                    BriscoUpdateEngineError::Case::malformedFeed, "The update feed is malformed."},
        RefusalCase{"PackageNotFound", [](EngineFixture& f) { f.packageAnswer = PackageAnswer::notFound; },
                    BriscoUpdateEngineError::Case::packageUnavailable, "The update package could not be downloaded."},
        RefusalCase{"PackageAddressNotHTTP",
                    [](EngineFixture& f) {
                        // The expected kind shows that the address was not read: had a local file
                        // been fetched, its length would have differed from the feed's and the
                        // kind would be packageLengthMismatch.
                        f.feed = feedText("file:///etc/passwd", f.packageBytes.size(), f.key.sign(f.packageBytes));
                    },
                    BriscoUpdateEngineError::Case::packageUnavailable, "The update package could not be downloaded."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineFixture, AFeedLargerThanItsLimitIsRefused) {
    // The feed is valid and only padded with 2,097,152 spaces after its end, so its size is the
    // one thing left to refuse. The package must not be requested afterwards.
    feed = feedText(packageURL(), packageBytes.size(), key.sign(packageBytes)) + std::string(2 * 1024 * 1024, ' ');
    startCycle();
    ASSERT_TRUE(runCycle());
    EXPECT_EQ(states.back(), State::failed(std::string(Utility::updateUserText(Utility::UtilityUpdateMessage::packageInvalid))));
    EXPECT_FALSE(packageRequested.load());
}

TEST_F(EngineFixture, AnInstallerFailureIsReportedWithItsMessageAndNothingIsRelaunched) {
    // The package passes the download, signature and version checks; the failure happens in the
    // installer, after the engine has accepted it.
    installer->failure = UpdatePackageInstallError(UpdatePackageInstallError::Case::unsafeEntry, "../escape");
    startCycle();
    ASSERT_TRUE(runCycle());
    // The installer's error keeps its own type on the way to the completion and is not wrapped in
    // an engine error.
    EXPECT_THROW(std::rethrow_exception(completions[0]), UpdatePackageInstallError);
    EXPECT_EQ(states.back(), State::failed(Utility::updateFailureUserText(std::make_exception_ptr(*installer->failure))));
    EXPECT_TRUE(installer->relaunches.empty());
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(EngineFixture, ACancelDuringTheDownloadStopsItAndEndsTheCycleAsCancelled) {
    packageAnswer = PackageAnswer::held;
    startCycle();
    // Both conditions are needed: the server has seen the request, and the driver has reached the
    // downloading stage on this side. Cancelling earlier would be deferred instead of requested.
    ASSERT_TRUE(runUntil([this] {
        return packageRequested.load() && adapter->userDriver().stage == PackageBriscoUserDriver::Stage::downloading;
    }));
    EXPECT_EQ(adapter->requestCancellation(), UtilityDirectUpdateCancellationDisposition::requested);
    // The server is still holding the connection after 1000 bytes, so the cycle can end here only
    // through the cancellation.
    ASSERT_TRUE(runCycle());
    EXPECT_TRUE(isBriscoCancellation(completions[0]));
    // A cancellation is not shown as a failure: the last state is cancelling, and no failed state
    // appears at any point.
    EXPECT_EQ(states.back(), State::cancelling());
    EXPECT_FALSE(anyFailedState());
    EXPECT_EQ(installer->installCount(), 0u);
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(EngineFixture, ACancelDeferredBeforeTheCycleStopsItBeforeThePackageIsFetched) {
    // Repeats the steps of startCycle by hand, because the cancel has to fall between the
    // preparation and the start. Calling startCycle after the cancel would reset the driver again.
    adapter->userDriver().resetForNewCycle();
    adapter->userDriver().stage = PackageBriscoUserDriver::Stage::preparing;
    adapter->hasPreparedUserCycle = true;
    EXPECT_EQ(adapter->requestCancellation(), UtilityDirectUpdateCancellationDisposition::deferred);
    adapter->localAppcastURL = server.url("/t/appcast.xml");
    ++cyclesStarted;
    adapter->updateCycleWaiter().waitForCycle([this] { adapter->triggerBriscoUpdate(); },
                                              [this](std::exception_ptr error) { completions.push_back(error); });
    ASSERT_TRUE(runCycle());
    EXPECT_TRUE(isBriscoCancellation(completions[0]));
    // The first cancelling comes from the request itself, checking from the start of the cycle,
    // and the second cancelling from the deferred request taking effect.
    EXPECT_EQ(states, (std::vector<State>{State::cancelling(), State::checking(), State::cancelling()}));
    EXPECT_FALSE(packageRequested.load());
    EXPECT_EQ(installer->installCount(), 0u);
}

TEST_F(EngineFixture, ACancelAtTheReadyStageDeclinesTheInstallation) {
    // The cancel arrives while the package is being checked: deferred, then the install question
    // is declined.
    bool cancelled = false;
    // Replaces the handler from SetUp, so it has to record the states itself. Cancelling from
    // inside the handler hits the extracting stage exactly, which polling from outside could miss;
    // the flag keeps it to one request.
    relay->stateHandler = [&](const State& state) {
        states.push_back(state);
        if (!cancelled && state == State::extracting()) {
            cancelled = true;
            EXPECT_EQ(adapter->requestCancellation(), UtilityDirectUpdateCancellationDisposition::deferred);
        }
    };
    startCycle();
    ASSERT_TRUE(runCycle());
    EXPECT_TRUE(isBriscoCancellation(completions[0]));
    EXPECT_FALSE(anyFailedState());
    // The download and the check have succeeded by now, so the count shows that the deferred
    // request was honoured at the install question.
    EXPECT_EQ(installer->installCount(), 0u);
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(EngineFixture, DestroyingTheAdapterMidDownloadDoesNotWaitForTheTransfer) {
    packageAnswer = PackageAnswer::held;
    startCycle();
    ASSERT_TRUE(runUntil([this] { return packageRequested.load(); }));
    // The server still holds the connection open: only the engine's own stop ends the transfer.
    adapter.reset();
    // Runs whatever was posted before the adapter went away. The completion must not be called
    // afterwards, hence the empty list.
    executor.runAll();
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(installer->installCount(), 0u);
    // The partly downloaded package must be gone as soon as the adapter is destroyed, without a
    // cycle end to clean it up.
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(EngineFixture, AKeyThatIsNotAnEd25519KeyFailsTheStartAndTheWait) {
    BriscoUpdateEngine::Environment environment;
    environment.mainExecutor = &executor;
    environment.downloader = std::make_shared<CurlBriscoUpdateDownloader>();
    environment.installer = installer;
    environment.stagingDirectory = staging;
    // Replaces the adapter from SetUp; startCycle uses whichever adapter is current. The text is
    // not a valid key, so the updater fails when it is started and not when the adapter is
    // constructed.
    adapter = std::make_unique<BriscoUpdateAdapter>("not-a-key", std::make_shared<UnusedWriter>(), relay, executor,
                                                    BriscoUpdateEngine::factory(environment));
    startCycle();
    ASSERT_TRUE(runCycle());
    try {
        std::rethrow_exception(completions[0]);
    } catch (const BriscoUpdateEngineError& e) {
        EXPECT_EQ(e.kind, BriscoUpdateEngineError::Case::invalidPublicKey);
    }
    // The failed start is not remembered as a started updater, and the empty request list shows
    // that the key is checked before the feed is fetched.
    EXPECT_FALSE(adapter->hasStartedUpdater());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace Utility

namespace Utility {
namespace {

// The whole road as the direct update session takes it: the package and the feed written by the
// feed writer, both served by the loopback update server, the cycle started by the adapter.
TEST(BriscoUpdateEngineEndToEnd, InstallsThePackageThatTheWrittenFeedDescribes) {
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const TestSupport::Ed25519TestKey key;
    const std::string bytes = package();
    const std::filesystem::path cache = std::filesystem::path(folder.path()) / "cache";
    // Must come before the write below, because an ofstream does not create missing folders.
    std::filesystem::create_directories(cache);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is registered with the server.
    std::ofstream(cache / "LQBatchRename-2.0.tar.gz", std::ios::binary) << bytes;

    LocalUpdateHTTPServer server;
    server.start();
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto installer = std::make_shared<RecordingInstaller>();
    auto relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    std::vector<State> states;
    relay->stateHandler = [&](const State& state) { states.push_back(state); };
    BriscoUpdateEngine::Environment environment;
    environment.mainExecutor = &executor;
    environment.downloader = std::make_shared<CurlBriscoUpdateDownloader>();
    environment.installer = installer;
    // Lies inside the cache next to the served package, which lets the end of the test tell the
    // engine's own copy from the original.
    environment.stagingDirectory = cache / "engine";
    environment.runningVersion = "1.0.0";
    auto writer = std::make_shared<LocalAppcastWriter>("appcast.xml", "Utility Updates",
                                                       LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    BriscoUpdateAdapter adapter(key.publicKey(), writer, relay, executor, BriscoUpdateEngine::factory(environment));

    // The release notes hold an ampersand, angle brackets and a line break, and the minimum
    // version has blanks around it, so the written feed must escape its text for the engine to
    // read it back. Length and signature are taken from the same bytes that were written to the
    // cache.
    const BriscoAppcastItem item{
        .downloadURL = server.registerFile("file://" + (cache / "LQBatchRename-2.0.tar.gz").string(),
                                           LocalUpdateHTTPServer::ContentType::updatePackage),
        .version = "2.0.0",
        .shortVersion = "2.0",
        .releaseNotes = "Fixes & <improvements>\nsecond line",
        .edSignature = key.sign(bytes),
        .installationType = "application",
        .fileSize = static_cast<std::int64_t>(bytes.size()),
        .minimumSystemVersion = "  12.0\n",
        .publicationDate = std::chrono::system_clock::now()};
    std::vector<std::exception_ptr> completions;
    // The adapter has the feed written to the cache folder and hands its file URL to the first
    // callback, which returns the address the feed is served under. The second callback receives
    // the end of the cycle.
    adapter.performUpdateAndWaitForCycle(
        item, "file://" + cache.string(),
        [&](const std::string& feedFileURL) {
            return server.registerFile(feedFileURL, LocalUpdateHTTPServer::ContentType::appcast);
        },
        [&](std::exception_ptr error) { completions.push_back(error); });

    // The same hang guard as in the fixture, which this test does not use. On a timeout the list
    // stays empty and the size check below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (completions.empty() && std::chrono::steady_clock::now() < deadline) {
        executor.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], nullptr);
    ASSERT_EQ(installer->installCount(), 1u);
    EXPECT_EQ(installer->installs[0].bytes, bytes);
    EXPECT_EQ(installer->installs[0].version, "2.0.0");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), State::installing());
    // The served package stays in the cache; only the engine's own copy is gone.
    EXPECT_TRUE(std::filesystem::exists(cache / "LQBatchRename-2.0.tar.gz"));
    // is_empty throws when the folder does not exist, so this also requires that the engine
    // created its staging folder and left it in place.
    EXPECT_TRUE(std::filesystem::is_empty(cache / "engine"));
}

} // namespace
} // namespace Utility

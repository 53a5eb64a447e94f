#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// The update engine behind the adapter's updater role. One check on the user's behalf runs one
// cycle, in this order:
//  1. the driver is told the check started (with a cancel callback); the feed address comes from
//     the delegate; the feed is fetched (bounded) and its one item read;
//     a feed without an item ends the cycle through showUpdateNotFound; an item whose version is
//     not newer than the running version is refused (versionNotNewer) before it is offered;
//  2. the driver is asked about the item found; a declining answer ends the cycle as cancelled;
//  3. the driver is told the download started (with a cancel callback), then the announced length
//     and the data as it arrives; the package goes into the staging folder, never more bytes than
//     announced; fewer bytes, more bytes or another announced Content-Length refuse it;
//  4. extraction: the Ed25519 signature over the package bytes is checked against the public key,
//     then the version the package's signed manifest names must be the feed's version
//     (packageVersionMismatch otherwise), so a signed old package cannot pass under a new label;
//  5. the driver is asked whether to install; a declining answer ends the cycle as cancelled;
//  6. installing: the driver is told (its retry-termination callback asks that the application
//     quit once the new version runs), the installer installs the package and starts the new
//     version, the driver is told it was installed and relaunched;
//  7. the delegate hears the end of the cycle (null, or the error that ended it); then, when the
//     update was installed and termination was asked for, `terminateApplication` runs.
// Every failure is reported through showUpdaterError, then the cycle ends with that error; a
// cancelled or declined cycle ends with BriscoUpdateEngineError::cancelled and reports nothing.
// Cancel callbacks are honoured at the safe points before installation: after the feed arrives,
// while the package streams in (the transfer stops at once), after the download, before and
// after the signature check, and at each question. Once installation has begun it runs to its end.
//
// Threads: the blocking work of a cycle runs on one worker thread of the engine; every driver and
// delegate call is posted to the main executor, and replies come back from the main thread. The
// destructor stops a running cycle at its next safe point (an installation already running is
// finished first) and joins the worker; posted calls that arrive after it are dropped.
class BriscoUpdateEngine final : public BriscoUpdater {
public:
    struct Limits {
        std::uint64_t maxFeedBytes = kLocalAppcastMaxBytes;
        std::uint64_t maxPackageBytes = 1024ull * 1024u * 1024u;
        // Cap on each fetch, the feed's and the package's.
        std::chrono::milliseconds requestTimeout{10 * 60 * 1000};
    };

    struct Environment {
        // Not owned; outlives the engine and every task it posts.
        LQBatchRename::MainExecutor* mainExecutor = nullptr;
        std::shared_ptr<BriscoUpdateDownloading> downloader;
        std::shared_ptr<UpdatePackageInstalling> installer;
        // The engine's own folder for the package it fetches ("package.download" inside it); made
        // when the updater starts. Nothing else in it is touched.
        std::filesystem::path stagingDirectory;
        // The version that runs; only a strictly newer one is installed (none without it).
        std::string runningVersion;
        // Passed to the installed version's launcher.
        std::vector<std::string> relaunchArguments;
        // Asks the running application to quit, on the main thread; may be empty.
        std::function<void()> terminateApplication;
        Limits limits;
    };

    // The driver and delegate outlive the engine. `publicEDKey` is checked by start().
    BriscoUpdateEngine(Environment environment, BriscoUserDriving& userDriver, BriscoUpdaterDelegate& delegate,
                       std::string publicEDKey);
    ~BriscoUpdateEngine() override;
    BriscoUpdateEngine(const BriscoUpdateEngine&) = delete;
    BriscoUpdateEngine& operator=(const BriscoUpdateEngine&) = delete;

    // Throws BriscoUpdateEngineError: invalidPublicKey when the key does not decode to an Ed25519
    // key; engineFailed when the environment lacks an executor, downloader or installer, or the
    // staging folder cannot be made.
    void start() override;
    // Starts one cycle on the worker (see above); does nothing while a cycle runs or before start().
    void checkForUpdates() override;

    // The factory the adapter uses: an engine over `environment` for its driver, delegate and key.
    static BriscoUpdaterFactory factory(Environment environment);

    // Reads the feed's one item: the first <item> of the <channel>, its title, description and the
    // enclosure's url, length, type-independent "brisco:" attributes (values unescaped). Throws
    // BriscoUpdateEngineError: malformedFeed when there is no <rss>/<channel>, the item has no
    // enclosure, or the enclosure lacks a url, a decimal length or a signature; feedHasNoItem when
    // the channel holds no item.
    static BriscoFeedItem parseFeed(std::string_view text);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility

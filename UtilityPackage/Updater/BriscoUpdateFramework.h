#pragma once

// The roles of the update engine as the shell sees them: an updater that can be started and asked
// for one check on the user's behalf, a delegate that answers the feed address and hears the end of
// each update cycle, and a user driver that is told about every stage of a cycle and answers the
// engine's questions. The adapter (BriscoUpdateAdapter) is the delegate and owns the updater; the
// package's user driver (PackageBriscoUserDriver) shows nothing and turns the stages into process
// states. Every call of these roles happens on the main thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Utility {

// The engine's answers to "may it check automatically": the shell never lets it.
struct BriscoUpdatePermissionResponse {
    bool automaticUpdateChecks = false;
    bool sendSystemProfile = false;

    friend bool operator==(const BriscoUpdatePermissionResponse&, const BriscoUpdatePermissionResponse&) = default;
};

// The user's choice at the update-found and ready-to-install questions. `install` goes ahead;
// `dismiss` declines at the ready stage and `skip` declines an offered update (for this cycle only:
// the engine keeps no list of skipped versions). Either declining answer ends the cycle as cancelled.
enum class BriscoUserUpdateChoice : int { dismiss = 0, install = 1, skip = 2 };

// Which kind of check ended a cycle. The shell only ever asks for updates on the user's behalf.
enum class BriscoUpdateCheck { updates };

// The one item of a feed as the engine read it (values unescaped, otherwise unchanged).
struct BriscoFeedItem {
    std::string title;
    std::string releaseNotes;
    std::string downloadURL;
    std::string version;
    std::string shortVersion;
    std::uint64_t contentLength = 0;
    std::string edSignature;
    std::string installationType;
    std::optional<std::string> minimumSystemVersion;

    friend bool operator==(const BriscoFeedItem&, const BriscoFeedItem&) = default;
};

// The user-interaction role. Every callback arrives on the main thread; replies, acknowledgements
// and cancel callbacks may be called from the main thread only, at most once each (a second call
// does nothing). A reply that is never given leaves the engine waiting until it is destroyed.
class BriscoUserDriving {
public:
    virtual ~BriscoUserDriving() = default;

    virtual void showUpdatePermissionRequest(std::function<void(BriscoUpdatePermissionResponse)> reply) = 0;
    // A check on the user's behalf has started; `cancellation` stops it.
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const BriscoFeedItem& item, std::function<void(BriscoUserUpdateChoice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const std::string& releaseNotes) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(std::exception_ptr error) = 0;
    // The feed names nothing to install.
    virtual void showUpdateNotFound(std::exception_ptr error, std::function<void()> acknowledgement) = 0;
    // The cycle failed.
    virtual void showUpdaterError(std::exception_ptr error, std::function<void()> acknowledgement) = 0;
    // The package download has started; `cancellation` stops it.
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    // The downloaded package is being checked and unpacked.
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(BriscoUserUpdateChoice)> reply) = 0;
    // `retryTerminatingApplication` asks once more that the application quit.
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void dismissUpdateInstallation() = 0;
};

class BriscoUpdater;

// The delegate role.
class BriscoUpdaterDelegate {
public:
    virtual ~BriscoUpdaterDelegate() = default;

    // The feed address for this updater, as absolute text; none when there is no feed to read.
    virtual std::optional<std::string> feedURLString(BriscoUpdater& updater) = 0;
    // The cycle has ended: normally (null), or with the error that ended it (a declined or cancelled
    // cycle ends with a cancellation, see isBriscoCancellation).
    virtual void didFinishUpdateCycle(BriscoUpdater& updater, BriscoUpdateCheck check, std::exception_ptr error) = 0;
};

// The updater role.
class BriscoUpdater {
public:
    virtual ~BriscoUpdater() = default;

    // Readies the updater; throws when it cannot work. Called once before the first check.
    virtual void start() = 0;
    // Runs one update cycle on the user's behalf: driver callbacks, then the delegate's
    // didFinishUpdateCycle. A call while a cycle runs does nothing.
    virtual void checkForUpdates() = 0;
};

// Makes the updater for a driver and a delegate, which both outlive it. `publicEDKey` is the
// validated public key (base64 of the 32 raw Ed25519 key bytes) the packages are checked against.
using BriscoUpdaterFactory = std::function<std::unique_ptr<BriscoUpdater>(
    BriscoUserDriving& userDriver, BriscoUpdaterDelegate& delegate, const std::string& publicEDKey)>;

// The English description a user sees for an error of the update road: the errorDescription of
// the direct-distribution, update-engine, loopback-server, installer and transport errors, what()
// of any other exception, "Unknown error." for anything else or null.
std::string briscoLocalizedDescription(std::exception_ptr error);
// Whether the error is the engine's cancellation (a cancelled or declined cycle).
bool isBriscoCancellation(std::exception_ptr error);

} // namespace Utility

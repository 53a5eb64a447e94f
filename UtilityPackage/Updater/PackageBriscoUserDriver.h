#pragma once

#include "UtilityPackage/Utility/Update/UtilityDirectUpdateCancellationDisposition.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Utility {

// The update engine's user driver in the shell: it shows nothing, answers every question of the
// engine on its own and turns each stage of a cycle into a UtilityUpdateProcessState that it hands
// to `stateDidChange`. It also decides what a cancel request means at the current stage.
// Main thread only; no locks.
class PackageBriscoUserDriver final : public BriscoUserDriving {
public:
    enum class Stage { idle, preparing, checking, downloading, extracting, readyToInstall, installing };

    using StateDidChange = std::function<void(const UtilityUpdateProcessState&)>;

    explicit PackageBriscoUserDriver(StateDidChange stateDidChange);
    PackageBriscoUserDriver(const PackageBriscoUserDriver&) = delete;
    PackageBriscoUserDriver& operator=(const PackageBriscoUserDriver&) = delete;

    // idle: nothing (inactive). checking, downloading: accepted, `cancelling` published and the
    // engine's cancel callback for the stage called at once (requested). preparing, extracting,
    // readyToInstall: accepted, `cancelling` published, takes effect at the engine's next question
    // (deferred). installing: nothing (installationCommitted).
    UtilityDirectUpdateCancellationDisposition requestCancellation();
    // Back to idle for a new cycle: no pending cancel, the stage's cancel callback dropped uncalled,
    // lengths 0, no current state, termination not retried. Publishes nothing.
    void resetForNewCycle();

    // Set to `preparing` by whoever prepares a cycle (nothing is published).
    Stage stage = Stage::idle;
    // The package was already downloaded into the update cache with its progress shown: the cycle's
    // own copy of it from this machine shows as complete, so the bar never steps back.
    bool packageInCache = false;

    bool cancellationRequested() const { return m_cancellationRequested; }
    std::uint64_t expectedContentLength() const { return m_expectedContentLength; }
    std::uint64_t receivedContentLength() const { return m_receivedContentLength; }
    const std::optional<UtilityUpdateProcessState>& currentState() const { return m_currentState; }
    bool hasRetriedTermination() const { return m_hasRetriedTermination; }
    bool hasStageCancellation() const { return static_cast<bool>(m_stageCancellation); }

    // BriscoUserDriving
    void showUpdatePermissionRequest(std::function<void(BriscoUpdatePermissionResponse)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const BriscoFeedItem& item, std::function<void(BriscoUserUpdateChoice)> reply) override;
    void showUpdateReleaseNotes(const std::string& releaseNotes) override;
    void showUpdateReleaseNotesFailedToDownload(std::exception_ptr error) override;
    void showUpdateNotFound(std::exception_ptr error, std::function<void()> acknowledgement) override;
    void showUpdaterError(std::exception_ptr error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(std::function<void(BriscoUserUpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    void publish(const UtilityUpdateProcessState& state);
    // When a cancel is pending: publish `cancelling`, then take the stage's cancel callback and call it.
    void applyPendingCancellation();
    void handleFailure(const std::string& message);
    void handleExtractionStarted();
    void handleInstalling();

    StateDidChange m_stateDidChange;
    bool m_cancellationRequested = false;
    std::function<void()> m_stageCancellation;
    std::uint64_t m_expectedContentLength = 0;
    std::uint64_t m_receivedContentLength = 0;
    std::optional<UtilityUpdateProcessState> m_currentState;
    bool m_hasRetriedTermination = false;
};

} // namespace Utility

/*
 * Turns the update engine's callbacks into a stream of UtilityUpdateProcessState values for one
 * observer, and answers the engine's questions itself instead of asking the user. The callbacks
 * move `stage` from checking through downloading and extracting to installing, and publish()
 * stores and forwards the state at each step. A cancel request is remembered in a flag that later
 * callbacks consult, because the engine can be stopped directly only while it has handed over a
 * cancellation callback. dismissUpdateInstallation() clears all of this for the next cycle. No
 * lock is taken here, so callers must serialise their calls.
 */
#include "UtilityPackage/Updater/PackageBriscoUserDriver.h"

#include "UtilityPackage/Updater/UpdateFailureMessage.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Utility {

PackageBriscoUserDriver::PackageBriscoUserDriver(StateDidChange stateDidChange)
    : m_stateDidChange(std::move(stateDidChange)) {}

void PackageBriscoUserDriver::publish(const UtilityUpdateProcessState& state) {
    m_currentState = state;
    // The observer gets the argument, not the stored copy, so its reference stays good even if it
    // triggers a reset that empties m_currentState.
    if (m_stateDidChange) m_stateDidChange(state);
}

// Carries out a cancel request that came before the engine supplied a callback: one made between
// the check and the download takes effect as soon as showDownloadInitiated() stores its callback.
void PackageBriscoUserDriver::applyPendingCancellation() {
    if (!m_cancellationRequested) return;
    publish(UtilityUpdateProcessState::cancelling());
    auto cancellation = std::exchange(m_stageCancellation, nullptr);
    if (cancellation) cancellation();
}

// The result tells the caller how far the request got: passed on at once, held until the engine
// next asks for a choice, or too late because installation has begun.
UtilityDirectUpdateCancellationDisposition PackageBriscoUserDriver::requestCancellation() {
    switch (stage) {
    case Stage::idle:
        return UtilityDirectUpdateCancellationDisposition::inactive;
    case Stage::checking:
    case Stage::downloading: {
        m_cancellationRequested = true;
        publish(UtilityUpdateProcessState::cancelling());
        // Emptying the member before the call means a repeated or re-entrant request cannot run
        // the same callback twice.
        auto cancellation = std::exchange(m_stageCancellation, nullptr);
        if (cancellation) cancellation();
        return UtilityDirectUpdateCancellationDisposition::requested;
    }
    case Stage::preparing:
    case Stage::extracting:
    case Stage::readyToInstall:
        m_cancellationRequested = true;
        publish(UtilityUpdateProcessState::cancelling());
        return UtilityDirectUpdateCancellationDisposition::deferred;
    case Stage::installing:
        return UtilityDirectUpdateCancellationDisposition::installationCommitted;
    }
    return UtilityDirectUpdateCancellationDisposition::inactive;
}

// Publishes nothing, so the observer keeps the last state it was given.
void PackageBriscoUserDriver::resetForNewCycle() {
    stage = Stage::idle;
    packageInCache = false;
    m_cancellationRequested = false;
    m_stageCancellation = nullptr;
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    m_currentState.reset();
    m_hasRetriedTermination = false;
}

// Going back to idle makes a later cancel request report inactive.
void PackageBriscoUserDriver::handleFailure(const std::string& message) {
    stage = Stage::idle;
    m_stageCancellation = nullptr;
    publish(UtilityUpdateProcessState::failed(message));
}

void PackageBriscoUserDriver::showUpdatePermissionRequest(std::function<void(BriscoUpdatePermissionResponse)> reply) {
    if (reply) reply(BriscoUpdatePermissionResponse{.automaticUpdateChecks = false, .sendSystemProfile = false});
}

void PackageBriscoUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    stage = Stage::checking;
    m_stageCancellation = std::move(cancellation);
    publish(UtilityUpdateProcessState::checking());
    applyPendingCancellation();
}

void PackageBriscoUserDriver::showUpdateFound(const BriscoFeedItem&, std::function<void(BriscoUserUpdateChoice)> reply) {
    // The check is over, so its callback is dropped; a cancel request from here on just sets the
    // flag until the download starts.
    m_stageCancellation = nullptr;
    if (reply) reply(m_cancellationRequested ? BriscoUserUpdateChoice::skip : BriscoUserUpdateChoice::install);
}

void PackageBriscoUserDriver::showUpdateReleaseNotes(const std::string&) {}

void PackageBriscoUserDriver::showUpdateReleaseNotesFailedToDownload(std::exception_ptr) {}

void PackageBriscoUserDriver::showUpdateNotFound(std::exception_ptr error, std::function<void()> acknowledgement) {
    // After a cancel request an error is an expected outcome, so it is neither logged nor shown as
    // a failure, but the engine still gets its acknowledgement.
    if (!m_cancellationRequested) {
        logUpdateFailure("PackageBriscoUserDriver", error);
        handleFailure(updateFailureUserText(error));
    }
    if (acknowledgement) acknowledgement();
}

void PackageBriscoUserDriver::showUpdaterError(std::exception_ptr error, std::function<void()> acknowledgement) {
    if (!m_cancellationRequested) {
        logUpdateFailure("PackageBriscoUserDriver", error);
        handleFailure(updateFailureUserText(error));
    }
    if (acknowledgement) acknowledgement();
}

void PackageBriscoUserDriver::showDownloadInitiated(std::function<void()> cancellation) {
    stage = Stage::downloading;
    m_stageCancellation = std::move(cancellation);
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    publish(UtilityUpdateProcessState::downloading(packageInCache ? 1.0 : 0.0));
    applyPendingCancellation();
}

void PackageBriscoUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedContentLength) {
    m_expectedContentLength = expectedContentLength;
}

void PackageBriscoUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    // The sum sticks at the largest value instead of wrapping round to a small one.
    m_receivedContentLength = length > largest - m_receivedContentLength ? largest : m_receivedContentLength + length;
    // An expected length of 0 means it is unknown, and dividing by it must be avoided; a cached
    // package already shows 1.0.
    if (m_expectedContentLength == 0 || packageInCache) return;
    const double fraction = static_cast<double>(m_receivedContentLength) / static_cast<double>(m_expectedContentLength);
    // With 200 bytes expected, 50 received gives 0.25, and 250 received is capped at 1.0.
    publish(UtilityUpdateProcessState::downloading(std::min(fraction, 1.0)));
}

void PackageBriscoUserDriver::handleExtractionStarted() {
    stage = Stage::extracting;
    m_stageCancellation = nullptr;
    publish(UtilityUpdateProcessState::extracting());
    if (m_cancellationRequested) publish(UtilityUpdateProcessState::cancelling());
}

void PackageBriscoUserDriver::showDownloadDidStartExtractingUpdate() { handleExtractionStarted(); }

void PackageBriscoUserDriver::showExtractionReceivedProgress(double progress) {
    if (m_cancellationRequested) return;
    // NaN counts as no progress.
    const double clamped = progress > 0 ? std::min(progress, 1.0) : 0.0;
    // A progress of 1.7 is published as 1.0, and -0.2 as 0.0.
    publish(UtilityUpdateProcessState::extracting(clamped));
}

void PackageBriscoUserDriver::showReadyToInstallAndRelaunch(std::function<void(BriscoUserUpdateChoice)> reply) {
    stage = Stage::readyToInstall;
    m_stageCancellation = nullptr;
    if (m_cancellationRequested) {
        publish(UtilityUpdateProcessState::cancelling());
        if (reply) reply(BriscoUserUpdateChoice::dismiss);
        return;
    }
    publish(UtilityUpdateProcessState::readyToInstall());
    // Set before publishing and replying, so a cancel request made from within either call is told
    // that installation is committed.
    stage = Stage::installing;
    publish(UtilityUpdateProcessState::installing());
    if (reply) reply(BriscoUserUpdateChoice::install);
}

void PackageBriscoUserDriver::handleInstalling() {
    stage = Stage::installing;
    m_stageCancellation = nullptr;
    // showReadyToInstallAndRelaunch() has normally published this state already, so the comparison
    // avoids a duplicate.
    if (!(m_currentState && *m_currentState == UtilityUpdateProcessState::installing()))
        publish(UtilityUpdateProcessState::installing());
}

void PackageBriscoUserDriver::showInstallingUpdate(bool applicationTerminated,
                                                   std::function<void()> retryTerminatingApplication) {
    handleInstalling();
    if (!applicationTerminated && !m_hasRetriedTermination) {
        // Set before the call, so termination is retried at most once per cycle even if the
        // callback leads back here.
        m_hasRetriedTermination = true;
        if (retryTerminatingApplication) retryTerminatingApplication();
    }
}

void PackageBriscoUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement) {
    if (acknowledgement) acknowledgement();
}

void PackageBriscoUserDriver::showUpdateInFocus() {
    if (!m_currentState) return;
    // A copy is needed because publish() assigns to m_currentState while reading its argument.
    const UtilityUpdateProcessState state = *m_currentState;
    publish(state);
}

void PackageBriscoUserDriver::dismissUpdateInstallation() { resetForNewCycle(); }

} // namespace Utility

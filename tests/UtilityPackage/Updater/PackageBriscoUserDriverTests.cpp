/*
 * Checks a driver that turns an update engine's callbacks into published process states, by making
 * those calls by hand in the engine's order. A recording wrapper collects the states, and the
 * tests drain it between steps, so an expectation covers only what was published since the
 * previous drain. Cancel callbacks are replaced by counters, and reply callbacks write to locals
 * that are read straight after the call, so the driver has to answer synchronously. The cases
 * cover a full cycle, failures, a cancel at each stage, a cancel carried through later stages, and
 * a reset.
 */
#include "UtilityPackage/Updater/PackageBriscoUserDriver.h"

#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"

#include "ProcessStatePrinting.h"

#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

namespace {

using State = UtilityUpdateProcessState;
using PackageBriscoUserDriverStage = PackageBriscoUserDriver::Stage;
using PackageBriscoUserDriverDisposition = UtilityDirectUpdateCancellationDisposition;

// A driver whose published states are kept in order.
struct RecordingDriver {
    // Declared before the driver, so the vector exists when the driver is built and is destroyed
    // after it. The publish callback holds this object's address, so a copied or moved
    // RecordingDriver would keep a callback that writes to the old object.
    std::vector<State> states;
    PackageBriscoUserDriver driver{[this](const State& state) { states.push_back(state); }};

    // Takes the states published so far.
    std::vector<State> take() { return std::exchange(states, {}); }
};

// A cancel callback that counts its calls.
struct CancelProbe {
    int calls = 0;
    std::function<void()> callback() {
        // The returned function points at this probe, so the probe has to stay in place for as
        // long as the driver may call it.
        return [this] { ++calls; };
    }
};

// Builds the exception_ptr without a throw, in the form the driver's two failure callbacks take.
std::exception_ptr engineError(BriscoUpdateEngineError::Case kind) {
    return std::make_exception_ptr(BriscoUpdateEngineError(kind));
}

TEST(PackageBriscoUserDriver, TurnsEveryStageOfAFullCycleIntoItsProcessState) {
    RecordingDriver recording;
    auto& driver = recording.driver;
    // The stage can be set directly, which lets a test start from preparing, a stage that none of
    // the callbacks below enters.
    driver.stage = PackageBriscoUserDriverStage::preparing;

    // An empty optional means that no reply came, which a plain response could not show. The
    // ASSERT stops the test before the optional is dereferenced.
    std::optional<BriscoUpdatePermissionResponse> permission;
    driver.showUpdatePermissionRequest([&](BriscoUpdatePermissionResponse response) { permission = response; });
    ASSERT_TRUE(permission);
    EXPECT_FALSE(permission->automaticUpdateChecks);
    EXPECT_FALSE(permission->sendSystemProfile);

    CancelProbe checkCancel;
    driver.showUserInitiatedUpdateCheck(checkCancel.callback());
    EXPECT_EQ(driver.stage, PackageBriscoUserDriverStage::checking);
    EXPECT_EQ(recording.take(), std::vector<State>{State::checking()});

    std::optional<BriscoUserUpdateChoice> found;
    driver.showUpdateFound(BriscoFeedItem{}, [&](BriscoUserUpdateChoice choice) { found = choice; });
    // The driver answers install by itself, without a question to the user. The cancel callback of
    // the finished check is dropped, so a later cancel cannot reach it.
    EXPECT_EQ(found, BriscoUserUpdateChoice::install);
    EXPECT_FALSE(driver.hasStageCancellation());
    driver.showUpdateReleaseNotes("notes");

    CancelProbe downloadCancel;
    driver.showDownloadInitiated(downloadCancel.callback());
    EXPECT_EQ(driver.stage, PackageBriscoUserDriverStage::downloading);
    // Bytes before the length is known are counted but not shown.
    driver.showDownloadDidReceiveData(10);
    // The length alone publishes nothing, although 10 of 40 bytes are already counted. The next 10
    // bytes make 20 / 40 = 0.5, and the last 30 make 50 / 40, which is shown as 1 while the raw
    // count stays 50.
    driver.showDownloadDidReceiveExpectedContentLength(40);
    driver.showDownloadDidReceiveData(10);
    driver.showDownloadDidReceiveData(30);
    EXPECT_EQ(driver.receivedContentLength(), 50u);
    EXPECT_EQ(recording.take(), (std::vector<State>{State::downloading(0), State::downloading(0.5), State::downloading(1)}));

    // The start publishes extracting without a fraction. Reported progress is clamped to 0 through
    // 1, so -0.5 becomes 0 and 1.7 becomes 1.
    driver.showDownloadDidStartExtractingUpdate();
    driver.showExtractionReceivedProgress(-0.5);
    driver.showExtractionReceivedProgress(0.25);
    driver.showExtractionReceivedProgress(1.7);
    EXPECT_EQ(driver.stage, PackageBriscoUserDriverStage::extracting);
    EXPECT_EQ(recording.take(), (std::vector<State>{State::extracting(), State::extracting(0), State::extracting(0.25),
                                                    State::extracting(1)}));

    std::optional<BriscoUserUpdateChoice> ready;
    // One call publishes both states, because the driver replies install at once and moves on to
    // installing without waiting.
    driver.showReadyToInstallAndRelaunch([&](BriscoUserUpdateChoice choice) { ready = choice; });
    EXPECT_EQ(ready, BriscoUserUpdateChoice::install);
    EXPECT_EQ(driver.stage, PackageBriscoUserDriverStage::installing);
    EXPECT_EQ(recording.take(), (std::vector<State>{State::readyToInstall(), State::installing()}));

    // Already installing: not published again; the retry asked for once, only while still running.
    int retries = 0;
    // The first argument says whether the application has already terminated. With true there is
    // nothing to retry, the first false asks for termination again, and the second false is
    // ignored because the retry is used up.
    driver.showInstallingUpdate(true, [&] { ++retries; });
    driver.showInstallingUpdate(false, [&] { ++retries; });
    driver.showInstallingUpdate(false, [&] { ++retries; });
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(recording.take().empty());

    bool acknowledged = false;
    // The relaunch notice is only acknowledged. The single installing state comes from the focus
    // request, which publishes the current state again.
    driver.showUpdateInstalledAndRelaunched(true, [&] { acknowledged = true; });
    EXPECT_TRUE(acknowledged);
    driver.showUpdateInFocus();
    EXPECT_EQ(recording.take(), std::vector<State>{State::installing()});

    // Dismissal clears the stage, the current state and the retry flag, so the next cycle starts
    // with its one retry available. Neither cancel callback ran, as nobody asked to cancel.
    driver.dismissUpdateInstallation();
    EXPECT_EQ(driver.stage, PackageBriscoUserDriverStage::idle);
    EXPECT_FALSE(driver.currentState());
    EXPECT_FALSE(driver.hasRetriedTermination());
    EXPECT_EQ(checkCancel.calls + downloadCancel.calls, 0);
}

TEST(PackageBriscoUserDriver, InstallingWithoutReadyStagePublishesOnceAndResetsRetryPerCycle) {
    RecordingDriver recording;
    int retries = 0;
    // With no ready stage before it, the first call has to publish installing itself. The second
    // finds that stage already set, so it publishes nothing and asks for no further retry.
    recording.driver.showInstallingUpdate(false, [&] { ++retries; });
    recording.driver.showInstallingUpdate(false, [&] { ++retries; });
    EXPECT_EQ(recording.take(), std::vector<State>{State::installing()});
    // The reset gives the retry back: one from the first cycle and one from the second make 2.
    recording.driver.resetForNewCycle();
    recording.driver.showInstallingUpdate(false, [&] { ++retries; });
    EXPECT_EQ(retries, 2);
}

TEST(PackageBriscoUserDriver, DataBeyondTheLargestCountSaturates) {
    RecordingDriver recording;
    recording.driver.showDownloadDidReceiveExpectedContentLength(100);
    // The count now stands one below the largest value, so adding 5 would wrap around to 3 and
    // progress would fall to 0.03. Saturation keeps it at the maximum, which is shown as 1.
    recording.driver.showDownloadDidReceiveData(std::numeric_limits<std::uint64_t>::max() - 1);
    recording.driver.showDownloadDidReceiveData(5);
    EXPECT_EQ(recording.driver.receivedContentLength(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(recording.take().back(), State::downloading(1));
}

TEST(PackageBriscoUserDriver, FailuresPublishTheirDescriptionUnlessACancelIsPending) {
    RecordingDriver recording;
    recording.driver.stage = PackageBriscoUserDriverStage::downloading;
    CancelProbe cancel;
    recording.driver.showDownloadInitiated(cancel.callback());
    recording.take();
    int acknowledged = 0;
    // A failure ends the stage: the driver returns to idle and lets go of the download's cancel
    // callback without calling it, since the engine has already stopped.
    recording.driver.showUpdaterError(engineError(BriscoUpdateEngineError::Case::invalidSignature), [&] { ++acknowledged; });
    EXPECT_EQ(recording.take(), std::vector<State>{State::failed(std::string(updateUserText(UtilityUpdateMessage::signatureInvalid)))});
    EXPECT_EQ(recording.driver.stage, PackageBriscoUserDriverStage::idle);
    EXPECT_FALSE(recording.driver.hasStageCancellation());
    EXPECT_EQ(cancel.calls, 0);

    // A feed without an item is published as a failure too, with the text for an invalid package,
    // even though the stage is idle by now.
    recording.driver.showUpdateNotFound(engineError(BriscoUpdateEngineError::Case::feedHasNoItem), [&] { ++acknowledged; });
    EXPECT_EQ(recording.take(), std::vector<State>{State::failed(std::string(updateUserText(UtilityUpdateMessage::packageInvalid)))});

    // Preparing holds no cancel callback, so the request stays pending. It outlasts the first
    // failure below: the second is silent as well, although its error is not a cancellation.
    recording.driver.stage = PackageBriscoUserDriverStage::preparing;
    EXPECT_EQ(recording.driver.requestCancellation(), PackageBriscoUserDriverDisposition::deferred);
    recording.take();
    recording.driver.showUpdaterError(engineError(BriscoUpdateEngineError::Case::cancelled), [&] { ++acknowledged; });
    recording.driver.showUpdateNotFound(engineError(BriscoUpdateEngineError::Case::feedHasNoItem), [&] { ++acknowledged; });
    EXPECT_TRUE(recording.take().empty());
    // Silent failures are acknowledged like published ones: two before the cancel and two after
    // it.
    EXPECT_EQ(acknowledged, 4);
}

// What a cancel request does at each stage.
struct CancelCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    PackageBriscoUserDriverStage stage;
    PackageBriscoUserDriverDisposition answer;
    // Holds only the states the cancel request publishes. Those from reaching the stage are
    // drained beforehand.
    std::vector<State> published;
    bool stageCallbackCalled;
};

class CancelRequestByStage : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelRequestByStage, AnswersAndPublishesAsTheStageAllows) {
    const CancelCase& c = GetParam();
    RecordingDriver recording;
    CancelProbe cancel;
    // Reach the stage the way the engine does, so a stage with a cancel callback holds one.
    if (c.stage == PackageBriscoUserDriverStage::checking) recording.driver.showUserInitiatedUpdateCheck(cancel.callback());
    if (c.stage == PackageBriscoUserDriverStage::downloading) recording.driver.showDownloadInitiated(cancel.callback());
    if (c.stage == PackageBriscoUserDriverStage::extracting) recording.driver.showDownloadDidStartExtractingUpdate();
    // Sets the stages that have no call above, such as readyToInstall. For the other three it
    // repeats the value the call has set.
    recording.driver.stage = c.stage;
    recording.take();

    EXPECT_EQ(recording.driver.requestCancellation(), c.answer);
    EXPECT_EQ(recording.take(), c.published);
    EXPECT_EQ(cancel.calls, c.stageCallbackCalled ? 1 : 0);
    // A refused request leaves no trace: after inactive or installationCommitted the driver does
    // not count a cancel as pending, so it cannot affect a later cycle.
    EXPECT_EQ(recording.driver.cancellationRequested(), c.answer == PackageBriscoUserDriverDisposition::requested || c.answer == PackageBriscoUserDriverDisposition::deferred);
    // A second request never calls the stage's callback again.
    recording.driver.requestCancellation();
    EXPECT_LE(cancel.calls, 1);
}

// Stages with a callback answer requested and call it, and those without one answer deferred. Idle
// has nothing to cancel, and installing is past the point of return, so both publish nothing.
INSTANTIATE_TEST_SUITE_P(
    Stages, CancelRequestByStage,
    ::testing::Values(CancelCase{"Idle", PackageBriscoUserDriverStage::idle, PackageBriscoUserDriverDisposition::inactive, {}, false},
                      CancelCase{"Preparing", PackageBriscoUserDriverStage::preparing, PackageBriscoUserDriverDisposition::deferred, {State::cancelling()}, false},
                      CancelCase{"Checking", PackageBriscoUserDriverStage::checking, PackageBriscoUserDriverDisposition::requested, {State::cancelling()}, true},
                      CancelCase{"Downloading", PackageBriscoUserDriverStage::downloading, PackageBriscoUserDriverDisposition::requested, {State::cancelling()}, true},
                      CancelCase{"Extracting", PackageBriscoUserDriverStage::extracting, PackageBriscoUserDriverDisposition::deferred, {State::cancelling()}, false},
                      CancelCase{"ReadyToInstall", PackageBriscoUserDriverStage::readyToInstall, PackageBriscoUserDriverDisposition::deferred, {State::cancelling()}, false},
                      CancelCase{"Installing", PackageBriscoUserDriverStage::installing, PackageBriscoUserDriverDisposition::installationCommitted, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackageBriscoUserDriver, ADeferredCancelTakesEffectAtEachLaterQuestion) {
    RecordingDriver recording;
    recording.driver.stage = PackageBriscoUserDriverStage::preparing;
    ASSERT_EQ(recording.driver.requestCancellation(), PackageBriscoUserDriverDisposition::deferred);
    recording.take();

    // The check starts: shown, then cancelled at once through its callback.
    CancelProbe checkCancel;
    // The callback is used up by the call, so no stage cancellation is left, but the request
    // itself stays pending for the stages that follow.
    recording.driver.showUserInitiatedUpdateCheck(checkCancel.callback());
    EXPECT_EQ(checkCancel.calls, 1);
    EXPECT_FALSE(recording.driver.hasStageCancellation());
    EXPECT_EQ(recording.take(), (std::vector<State>{State::checking(), State::cancelling()}));

    std::optional<BriscoUserUpdateChoice> found;
    // The pending cancel turns the usual install answer into skip.
    recording.driver.showUpdateFound(BriscoFeedItem{}, [&](BriscoUserUpdateChoice choice) { found = choice; });
    EXPECT_EQ(found, BriscoUserUpdateChoice::skip);

    CancelProbe downloadCancel;
    recording.driver.showDownloadInitiated(downloadCancel.callback());
    EXPECT_EQ(downloadCancel.calls, 1);
    EXPECT_EQ(recording.take(), (std::vector<State>{State::downloading(0), State::cancelling()}));

    // Extraction offers no callback to call, so the driver can only show cancelling again. The
    // progress of 0.5 is not published, as it would replace that state on screen.
    recording.driver.showDownloadDidStartExtractingUpdate();
    recording.driver.showExtractionReceivedProgress(0.5);
    EXPECT_EQ(recording.take(), (std::vector<State>{State::extracting(), State::cancelling()}));

    std::optional<BriscoUserUpdateChoice> ready;
    // This is the last question before installation. The answer is dismiss, the stage stays at
    // readyToInstall, and neither readyToInstall nor installing is published.
    recording.driver.showReadyToInstallAndRelaunch([&](BriscoUserUpdateChoice choice) { ready = choice; });
    EXPECT_EQ(ready, BriscoUserUpdateChoice::dismiss);
    EXPECT_EQ(recording.driver.stage, PackageBriscoUserDriverStage::readyToInstall);
    EXPECT_EQ(recording.take(), std::vector<State>{State::cancelling()});
}

TEST(PackageBriscoUserDriver, ResetDropsTheStageCallbackUncalledAndPublishesNothing) {
    RecordingDriver recording;
    CancelProbe cancel;
    recording.driver.showDownloadInitiated(cancel.callback());
    recording.driver.showDownloadDidReceiveExpectedContentLength(10);
    recording.driver.showDownloadDidReceiveData(5);
    recording.take();
    // The callback belongs to the old cycle, so it is dropped and not called. Both byte counts
    // return to 0, or the next download would start from 5 of 10 bytes.
    recording.driver.resetForNewCycle();
    EXPECT_EQ(cancel.calls, 0);
    EXPECT_FALSE(recording.driver.hasStageCancellation());
    EXPECT_EQ(recording.driver.expectedContentLength(), 0u);
    EXPECT_EQ(recording.driver.receivedContentLength(), 0u);
    EXPECT_EQ(recording.driver.stage, PackageBriscoUserDriverStage::idle);
    EXPECT_TRUE(recording.take().empty());
    // Nothing to bring into focus after a reset.
    recording.driver.showUpdateInFocus();
    EXPECT_TRUE(recording.take().empty());
    // The stage is idle again, so a cancel has nothing to act on.
    EXPECT_EQ(recording.driver.requestCancellation(), PackageBriscoUserDriverDisposition::inactive);
}

} // namespace
} // namespace Utility

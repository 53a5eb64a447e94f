/*
 * Derives the texts, buttons and progress values of the update prompt from the shell's update
 * state, working them out again on each call instead of caching them. A change of that state posts
 * one refresh to the main executor, which raises the revision, notifies the observers and may then
 * dismiss the prompt. Key presses look up a button through trigger(), which hands its action to
 * press(), and from there to updateNow(), later() or close(). The data lives in a Shared block
 * that callbacks reach by weak pointer, so a callback that runs after the model is gone does
 * nothing.
 */
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"

#include "UtilityPackage/Utility/Shell/UpdatePromptStyle.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

namespace Utility {

namespace {

using Kind = UtilityUpdateProcessState::Kind;

struct CardChanged {};

} // namespace

struct UpdatePromptViewModel::Shared {
    // The struct is held by shared_ptr so that queued work can test whether the model still exists
    // and, while it runs, keep this data alive even if the model is destroyed meanwhile.
    UtilityConfiguration configuration;
    UtilityUpdateStateReadable* updateState = nullptr;
    UtilityShellActions actions;
    StartupConfigStore* reminderStore = nullptr;
    std::function<void()> dismiss;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;

    bool noReminderRecently = false;
    // Raised only by refresh(). Ticking the checkbox notifies the same observers but leaves this
    // number as it is, so a view can tell a content change from a mere tick.
    std::uint64_t stateRevision = 0;
    // A refresh has been posted and has not run yet: the changes of one update of the state
    // (several properties, each notified before and after) are taken in one refresh.
    bool refreshPosted = false;
    UtilityObserverList<CardChanged> observers;

    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}

    void notify() const { observers.notify(CardChanged{}); }
};

UpdatePromptViewModel::UpdatePromptViewModel(UtilityConfiguration configuration, UtilityUpdateStateReadable& updateState,
                                             UtilityShellActions actions, StartupConfigStore* reminderStore,
                                             std::function<void()> dismiss, LQBatchRename::MainExecutor& mainExecutor,
                                             const LQBatchRename::Clock& clock)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    m_shared->updateState = &updateState;
    m_shared->actions = std::move(actions);
    m_shared->reminderStore = reminderStore;
    m_shared->dismiss = std::move(dismiss);
    m_shared->mainExecutor = &mainExecutor;
    m_shared->clock = &clock;

    // The observer captures a weak pointer because a strong one would let the registration keep
    // the data alive after the model has gone.
    std::weak_ptr<Shared> weak = m_shared;
    m_stateObservation = updateState.observe([weak](const UtilityUpdateStateChange&) {
        const std::shared_ptr<Shared> shared = weak.lock();
        // Two changes in a row give one refresh: the first sets the flag and posts, the second
        // returns here. The posted task reads the state when it runs, so it sees the result of
        // both.
        if (!shared || shared->refreshPosted) return;
        shared->refreshPosted = true;
        shared->mainExecutor->post([weak] {
            if (const std::shared_ptr<Shared> shared = weak.lock()) refresh(*shared);
        });
    });
}

UpdatePromptViewModel::~UpdatePromptViewModel() = default;

// The refresh after a change of the update state, run once the change has been applied: a new
// revision of the card and, in the direct edition, the prompt closes itself once nothing is
// offered and nothing runs (an installation that ended, or a new check that found nothing).
void UpdatePromptViewModel::refresh(Shared& shared) {
    // Cleared before the observers run, so that a state change made by one of them posts a further
    // refresh instead of being swallowed by the flag.
    shared.refreshPosted = false;
    ++shared.stateRevision;
    shared.notify();
    if (shared.configuration.distribution.mode != DistributionMode::directDistribution) return;
    const UtilityUpdateStateReadable& state = *shared.updateState;
    // The kind `available` alone is not enough to tell an open offer from an idle state, hence the
    // second test. With an offer still standing, or a failure to show, the prompt stays open.
    if (!state.isUpdateAvailable() && state.processState().kind() == Kind::available) {
        // The caller's shared_ptr keeps `shared` alive through this call even when dismissing
        // destroys the model.
        const std::function<void()> dismiss = shared.dismiss;
        if (dismiss) dismiss();
    }
}

// Returns a copy, so callers such as memoText() and buttons() each see the state as it is at that
// moment. The fallback keeps the version line filled even when the state carries no prompt
// information.
UtilityUpdatePromptInfo UpdatePromptViewModel::prompt() const {
    const UtilityUpdateStateReadable& state = *m_shared->updateState;
    if (state.updatePromptInfo()) return *state.updatePromptInfo();
    UtilityUpdatePromptInfo fallback;
    fallback.version = state.latestVersion() ? *state.latestVersion() : m_shared->configuration.appIdentity.marketingVersion;
    fallback.memo = kFallbackMemo;
    return fallback;
}

const std::string& UpdatePromptViewModel::displayName() const { return m_shared->configuration.appIdentity.displayName; }

const std::optional<ImageSource>& UpdatePromptViewModel::logo() const { return m_shared->configuration.shellBranding.logo; }

// Every kind other than `failed` and `available` counts as installing, including `checking` and
// `cancelling`; a kind added later would land there too, with the progress area and no buttons.
UpdatePromptViewModel::Phase UpdatePromptViewModel::phase() const {
    switch (m_shared->updateState->processState().kind()) {
    case Kind::failed: return Phase::failed;
    case Kind::available: return Phase::offer;
    default: return Phase::installing;
    }
}

UpdatePromptViewModel::Title UpdatePromptViewModel::title() const {
    switch (phase()) {
    case Phase::offer: return Title{"检测到新版本！", " 是否更新？"};
    case Phase::failed: return Title{"更新失败", ""};
    case Phase::installing: break;
    }
    return Title{"版本更新中", ""};
}

std::string UpdatePromptViewModel::versionText() const { return "V" + prompt().version; }

std::optional<std::string> UpdatePromptViewModel::fileSizeText() const {
    std::string text = prompt().fileSizeText;
    if (text.empty()) return std::nullopt;
    return text;
}

std::string UpdatePromptViewModel::memoText() const {
    std::string memo = prompt().memo;
    return memo.empty() ? std::string(kFallbackMemo) : memo;
}

// The kind is tested first, so a message left in a state that has not failed is not shown.
std::string UpdatePromptViewModel::failureMessage() const {
    const UtilityUpdateProcessState& state = m_shared->updateState->processState();
    if (state.kind() != Kind::failed) return {};
    return state.failureMessage().empty() ? std::string(kFallbackFailureMessage) : state.failureMessage();
}

bool UpdatePromptViewModel::showsReminderToggle() const { return phase() == Phase::offer && !prompt().isMandatory; }

bool UpdatePromptViewModel::noReminderRecently() const { return m_shared->noReminderRecently; }

void UpdatePromptViewModel::setNoReminderRecently(bool ticked) {
    // Setting the same value again ends here without a notification, which stops a view that
    // writes the value back while handling one from looping.
    if (m_shared->noReminderRecently == ticked) return;
    m_shared->noReminderRecently = ticked;
    m_shared->notify();
}

std::vector<UpdatePromptViewModel::Button> UpdatePromptViewModel::buttons() const {
    switch (phase()) {
    case Phase::offer: {
        std::vector<Button> buttons;
        // A mandatory update offers no button with the cancel shortcut, so pressEscape() finds
        // nothing and returns false.
        if (!prompt().isMandatory) {
            buttons.push_back({"下次再说", ButtonKind::secondary, KeyboardShortcut::cancelAction, ButtonAction::later});
        }
        buttons.push_back({"立即更新", ButtonKind::primary, KeyboardShortcut::defaultAction, ButtonAction::updateNow});
        return buttons;
    }
    // The single button has the primary look but the cancel shortcut: Escape closes the failed
    // prompt, while Return does nothing.
    case Phase::failed: return {{"关闭", ButtonKind::primary, KeyboardShortcut::cancelAction, ButtonAction::close}};
    case Phase::installing: break;
    }
    return {};
}

std::string UpdatePromptViewModel::progressStatusText(const UtilityUpdateProcessState& state) {
    switch (state.kind()) {
    case Kind::downloading: return "正在下载更新...";
    case Kind::extracting: return "正在解压更新...";
    // Passes the message on as it is, possibly empty; the fallback text is added only by
    // failureMessage().
    case Kind::failed: return state.failureMessage();
    case Kind::available: return {};
    case Kind::preparing: return "正在准备更新...";
    case Kind::checking: return "正在检查更新...";
    case Kind::readyToInstall: return "正在准备安装...";
    case Kind::installing: return "正在安装更新...";
    case Kind::cancelling: return "正在取消更新...";
    }
    return {};
}

std::string UpdatePromptViewModel::progressStatusText() const {
    return progressStatusText(m_shared->updateState->processState());
}

double UpdatePromptViewModel::progress() const { return m_shared->updateState->processState().progress(); }

std::string UpdatePromptViewModel::percentText() const {
    const double value = progress();
    // Truncated, but not below a whole percent that the fraction only misses by its binary
    // rounding: half of the download (0.1 + 0.7 × 0.5 = 0.44999999999999996) shows 45%.
    constexpr double kRoundingSlack = 1e-9;
    // With 0.44999999999999996 the product falls just short of 45, the slack lifts it over, and
    // truncation gives 45; 0.459 still gives 45, not 46. The finite test comes first because
    // converting NaN or infinity to an integer is undefined.
    const long long percent =
        std::isfinite(value) ? static_cast<long long>(std::trunc(100.0 * value + kRoundingSlack)) : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld%%", percent);
    return buffer;
}

double UpdatePromptViewModel::progressFillWidth(double availableWidth, double progress) {
    if (!std::isfinite(progress) || !std::isfinite(availableWidth)) return UpdatePromptStyle::kProgressBarHeight;
    // A fraction of 0.5 in a bar 300 wide gives 150; at 0 the product is 0 and the bar's height is
    // taken instead.
    return std::max(availableWidth * progress, UpdatePromptStyle::kProgressBarHeight);
}

std::uint64_t UpdatePromptViewModel::stateRevision() const { return m_shared->stateRevision; }

UtilityObservationToken UpdatePromptViewModel::observe(std::function<void()> observer) {
    return m_shared->observers.add([observer = std::move(observer)](const CardChanged&) { observer(); });
}

// The task captures its own copy of the action and nothing of the model, so the installation still
// starts if the prompt is closed before the task runs.
void UpdatePromptViewModel::updateNow() {
    // Its outcome is not looked at: everything that follows arrives through the update state.
    m_shared->mainExecutor->post([performUpdate = m_shared->actions.performUpdate] { performUpdate([] {}); });
}

// The time is recorded before close(), since closing may destroy the model along with the pointers
// to the store and the clock.
void UpdatePromptViewModel::later() {
    if (m_shared->noReminderRecently && m_shared->reminderStore)
        m_shared->reminderStore->recordOptionalUpdateTipSuppressed(m_shared->clock->now());
    close();
}

void UpdatePromptViewModel::close() {
    // Closing may destroy this model: nothing of it is touched afterwards.
    const std::function<void()> dismiss = m_shared->dismiss;
    if (dismiss) dismiss();
}

bool UpdatePromptViewModel::pressReturn() { return trigger(KeyboardShortcut::defaultAction); }

bool UpdatePromptViewModel::pressEscape() { return trigger(KeyboardShortcut::cancelAction); }

void UpdatePromptViewModel::press(ButtonAction action) {
    switch (action) {
    case ButtonAction::updateNow: updateNow(); return;
    case ButtonAction::later: later(); return;
    case ButtonAction::close: close(); return;
    }
}

// Searches the buttons of the current phase, so a key can do only what a visible button offers.
// The list is a local copy and the loop returns right after press(), so nothing of the model is
// touched once a press has closed the prompt.
bool UpdatePromptViewModel::trigger(KeyboardShortcut shortcut) {
    for (const Button& button : buttons()) {
        if (button.shortcut != shortcut) continue;
        press(button.action);
        return true;
    }
    return false;
}

} // namespace Utility

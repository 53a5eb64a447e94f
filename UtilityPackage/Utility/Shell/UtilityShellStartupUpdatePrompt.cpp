/*
 * Opens the update prompt through the `present` callback at most once per object, when the update
 * state first offers an update and the suppression rules allow it. start() subscribes to the
 * update state and then runs consider() directly; later changes reach consider() through a task
 * posted to the main executor. The flags and borrowed pointers live in one Shared block, which the
 * observer and the posted task hold weakly, so both do nothing once the object is gone.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellStartupUpdatePrompt.h"

#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"

#include <chrono>
#include <utility>

namespace Utility {

struct UtilityShellStartupUpdatePrompt::Shared {
    UtilityUpdateStateReadable* updateState = nullptr;
    StartupConfigStore* store = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    std::function<void()> present;
    bool done = false;
    bool considerPosted = false;
};

bool UtilityShellStartupUpdatePrompt::shouldOpenStartupUpdatePrompt(const std::optional<UtilityUpdatePromptInfo>& prompt,
                                                                    StartupConfigStore* store,
                                                                    const LQBatchRename::Clock& clock) {
    if (!prompt) return false;
    if (prompt->isMandatory || !store) return true;
    const std::int64_t suppressedAt = store->loadConfig().lastTipUpdateTime;
    if (suppressedAt <= 0) return true;
    // Whole seconds since the epoch, the unit the stored time is compared in. With a stored time
    // of 1000000, now = 1604799 gives 604799 and stays quiet, while 1604800 gives 604800 and opens
    // the prompt.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    const std::int64_t elapsed = now - suppressedAt;
    if (elapsed < 0) return true; // the clock was set back
    return elapsed >= kSuppressionSeconds;
}

UtilityShellStartupUpdatePrompt::UtilityShellStartupUpdatePrompt(UtilityUpdateStateReadable& updateState,
                                                                 StartupConfigStore* store,
                                                                 const LQBatchRename::Clock& clock,
                                                                 LQBatchRename::MainExecutor& mainExecutor,
                                                                 std::function<void()> present)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->updateState = &updateState;
    m_shared->store = store;
    m_shared->clock = &clock;
    m_shared->mainExecutor = &mainExecutor;
    m_shared->present = std::move(present);
}

UtilityShellStartupUpdatePrompt::~UtilityShellStartupUpdatePrompt() = default;

void UtilityShellStartupUpdatePrompt::start() {
    std::weak_ptr<Shared> weak = m_shared;
    m_stateObservation = m_shared->updateState->observe([weak](const UtilityUpdateStateChange&) {
        const std::shared_ptr<Shared> shared = weak.lock();
        // A burst of changes shares one posted task: the first sets `considerPosted`, the rest
        // return here until that task has run.
        if (!shared || shared->done || shared->considerPosted) return;
        // Considered once the change (and the others of the same update) has been applied.
        shared->considerPosted = true;
        shared->mainExecutor->post([weak] {
            if (const std::shared_ptr<Shared> shared = weak.lock()) {
                // Cleared before considering, so a change announced from then on can post a new
                // task.
                shared->considerPosted = false;
                consider(*shared);
            }
        });
    });
    // Covers an update that was known before the subscription and may bring no further change.
    consider(*m_shared);
}

bool UtilityShellStartupUpdatePrompt::isDone() const { return m_shared->done; }

void UtilityShellStartupUpdatePrompt::consider(Shared& shared) {
    if (shared.done) return;
    const UtilityUpdateStateReadable& state = *shared.updateState;
    if (!state.isUpdateAvailable() || !state.updatePromptInfo()) return;
    // Set before the rules are asked, so a suppressed prompt also counts as done and later changes
    // cannot open it. It also precedes `present`, so a call back into consider() from there
    // returns at the first check.
    shared.done = true;
    if (shouldOpenStartupUpdatePrompt(state.updatePromptInfo(), shared.store, *shared.clock) && shared.present)
        shared.present();
}

} // namespace Utility

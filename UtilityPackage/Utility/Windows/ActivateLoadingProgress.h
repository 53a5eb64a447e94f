#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Utility {

// The launch card's progress bar. It does not know how far the launch has come: it starts at a
// tenth and grows by a fifth every half second until it is full (0.3 after 0.5 s, ... 1 after
// 2.5 s); the tick that finds it full stops its timer. Main thread only; the timer runs on the
// injected main executor and holds the progress weakly, so a tick after it is gone does nothing.
class ActivateLoadingProgress : public std::enable_shared_from_this<ActivateLoadingProgress> {
public:
    static constexpr double initialProgress = 0.1;
    static constexpr double step = 0.2;
    static constexpr std::chrono::milliseconds tickInterval{500};

    // `executor` outlives the progress.
    static std::shared_ptr<ActivateLoadingProgress> make(LQBatchRename::MainExecutor& executor);

    // The filled share of the bar, 0.1 to 1; only grows.
    double progress() const { return m_progress; }

    // Starts a repeating timer; run each time the card comes on screen. A second start runs a
    // second timer beside the first; each stops once the bar is full.
    void startProgress();

    // Called with the new share after every change.
    UtilityObservationToken observeProgress(std::function<void(double)> observer);

private:
    explicit ActivateLoadingProgress(LQBatchRename::MainExecutor& executor) : m_executor(executor) {}
    void scheduleTick();
    void tick();

    LQBatchRename::MainExecutor& m_executor;
    double m_progress = initialProgress;
    UtilityObserverList<double> m_observers;
};

} // namespace Utility

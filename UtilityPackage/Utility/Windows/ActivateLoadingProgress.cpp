/*
 * Fills a bar by timer, without any knowledge of real progress. It runs as a chain of one-shot
 * delayed tasks: each tick raises the share, notifies the observers and posts the next tick, until
 * a tick finds the bar full.
 */
#include "UtilityPackage/Utility/Windows/ActivateLoadingProgress.h"

#include <algorithm>

namespace Utility {

std::shared_ptr<ActivateLoadingProgress> ActivateLoadingProgress::make(LQBatchRename::MainExecutor& executor) {
    return std::shared_ptr<ActivateLoadingProgress>(new ActivateLoadingProgress(executor));
}

void ActivateLoadingProgress::startProgress() {
    scheduleTick();
}

UtilityObservationToken ActivateLoadingProgress::observeProgress(std::function<void(double)> observer) {
    return m_observers.add(std::move(observer));
}

void ActivateLoadingProgress::scheduleTick() {
    m_executor.postAfter(tickInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
}

void ActivateLoadingProgress::tick() {
    if (m_progress >= 1) return; // the timer stops
    // From 0.9 the sum would be 1.1; the cap makes it exactly 1, which ends the chain.
    m_progress = std::min(m_progress + step, 1.0);
    m_observers.notify(m_progress);
    scheduleTick();
}

} // namespace Utility

/*
 * Turns load reports, a deadline and retries into one card value, and works out where that card
 * sits. Starting a deadline raises a generation number, and its timer acts only while that number
 * is current, so an old timer is outdated rather than cancelled. Card changes go through one
 * setter, which calls the callback only when the card differs.
 */
#include "UtilityPackage/Utility/Shell/UtilityWebOverlayLoadWatch.h"

#include <algorithm>
#include <utility>

namespace Utility {

UtilityWebOverlayLoadWatch::UtilityWebOverlayLoadWatch(LQBatchRename::MainExecutor& executor,
                                                       std::function<void()> changed, std::chrono::milliseconds timeout)
    : m_executor(executor), m_changed(std::move(changed)), m_timeout(timeout),
      m_alive(std::make_shared<UtilityWebOverlayLoadWatch*>(this)) {
    startDeadline();
}

// Cleared before the members go, so a deadline that still reaches the cell reads null.
UtilityWebOverlayLoadWatch::~UtilityWebOverlayLoadWatch() { *m_alive = nullptr; }

void UtilityWebOverlayLoadWatch::pageLoadedChanged(bool isPageLoaded) {
    if (isPageLoaded) {
        ++m_generation; // the deadline is over
        setCard(UtilityWebOverlayCard::page);
    } else if (m_card == UtilityWebOverlayCard::page) {
        startDeadline();
        setCard(UtilityWebOverlayCard::loading);
    }
}

void UtilityWebOverlayLoadWatch::loadFailed() {
    // A failure reported once the page is shown, or after the deadline has expired, changes
    // nothing.
    if (m_card != UtilityWebOverlayCard::loading) return;
    ++m_generation;
    setCard(UtilityWebOverlayCard::loadFailed);
}

void UtilityWebOverlayLoadWatch::retry() {
    startDeadline();
    setCard(UtilityWebOverlayCard::loading);
}

void UtilityWebOverlayLoadWatch::setCard(UtilityWebOverlayCard card) {
    if (m_card == card) return;
    m_card = card;
    if (m_changed) m_changed();
}

void UtilityWebOverlayLoadWatch::startDeadline() {
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<UtilityWebOverlayLoadWatch*> weak = m_alive;
    m_executor.postAfter(m_timeout, [weak, generation] {
        const auto alive = weak.lock();
        if (!alive || *alive == nullptr) return;
        UtilityWebOverlayLoadWatch& watch = **alive;
        if (watch.m_generation != generation || watch.m_card != UtilityWebOverlayCard::loading) return;
        watch.setCard(UtilityWebOverlayCard::loadFailed);
    });
}

UtilityRect webOverlayFrame(UtilityWebOverlayCard card, std::optional<UtilitySize> preferredSize, UtilitySize area) {
    // The comparison is false for NaN too, so a negative or NaN side becomes 0.
    const double areaWidth = area.width >= 0 ? area.width : 0.0;
    const double areaHeight = area.height >= 0 ? area.height : 0.0;
    UtilitySize size{kWebOverlayCardSide, kWebOverlayCardSide};
    if (card == UtilityWebOverlayCard::page) size = preferredSize.value_or(UtilitySize{areaWidth, areaHeight});
    // A side that is not a number counts as none; one beyond the area is cut to it.
    const auto fit = [](double side, double limit) { return side >= 0 ? std::min(side, limit) : 0.0; };
    const double width = fit(size.width, areaWidth);
    const double height = fit(size.height, areaHeight);
    // In a 400 by 300 area the 130 card lands at x 135, y 85.
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

} // namespace Utility

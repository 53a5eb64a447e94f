#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilitySize.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Utility {

// How long a page may take to load before the overlay offers to close or retry it.
inline constexpr std::chrono::milliseconds kWebPageLoadTimeout{60000};
// The side of the square card shown while a page loads or after it failed.
inline constexpr double kWebOverlayCardSide = 130;

// What the web overlay shows: the loading card, the page, or the error card of a page that failed
// to load or did not finish in time.
enum class UtilityWebOverlayCard : std::uint8_t { loading, page, loadFailed };

// The card of one web overlay, so that a page that fails or never finishes cannot lock the window:
// while the page loads a deadline runs (kWebPageLoadTimeout); a failed load or the deadline turns
// the loading card into the error card, which stays until `retry` or until the page reports loaded.
// Main executor only; the deadline holds the watch weakly and does nothing once it is gone.
class UtilityWebOverlayLoadWatch {
public:
    // `changed` runs after every change of `card()`. Starts at `loading` with the deadline running.
    UtilityWebOverlayLoadWatch(LQBatchRename::MainExecutor& executor, std::function<void()> changed,
                               std::chrono::milliseconds timeout = kWebPageLoadTimeout);
    UtilityWebOverlayLoadWatch(const UtilityWebOverlayLoadWatch&) = delete;
    UtilityWebOverlayLoadWatch& operator=(const UtilityWebOverlayLoadWatch&) = delete;
    ~UtilityWebOverlayLoadWatch();

    UtilityWebOverlayCard card() const { return m_card; }

    // The presentation's loaded flag, after every change of the presentation: true shows the page;
    // false after the page was shown means another load started (loading again, new deadline);
    // false otherwise changes nothing (a failed page stays failed).
    void pageLoadedChanged(bool isPageLoaded);
    // The engine reported a failed load of the main frame.
    void loadFailed();
    // The user asked to load the page again: loading, new deadline.
    void retry();

private:
    void setCard(UtilityWebOverlayCard card);
    void startDeadline();

    LQBatchRename::MainExecutor& m_executor;
    std::function<void()> m_changed;
    std::chrono::milliseconds m_timeout;
    UtilityWebOverlayCard m_card = UtilityWebOverlayCard::loading;
    std::uint64_t m_generation = 0; // a deadline of an earlier load does nothing
    std::shared_ptr<UtilityWebOverlayLoadWatch*> m_alive;
};

// A rectangle in points, from the top-left corner of its area.
struct UtilityRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const UtilityRect&, const UtilityRect&) = default;
};

// The overlay's frame, centred in `area`: the 130 × 130 card while loading or failed; the page's
// preferred size once it shows (the whole area when it has none). Never larger than the area, so
// the page's close button in its top-left corner always stays inside the window.
UtilityRect webOverlayFrame(UtilityWebOverlayCard card, std::optional<UtilitySize> preferredSize, UtilitySize area);

} // namespace Utility

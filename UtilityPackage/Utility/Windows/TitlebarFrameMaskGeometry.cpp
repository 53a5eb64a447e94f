/*
 * Computes the title-bar strip at the top of a frame as pure arithmetic with no shared state.
 * titlebarFrame() measures the reported height, has a fallback inferred from buttons and
 * accessories, and leaves the choice and the clamping to stripHeight().
 */
#include "UtilityPackage/Utility/Windows/TitlebarFrameMaskGeometry.h"

#include <algorithm>
#include <cmath>

namespace Utility::TitlebarFrameMaskGeometry {

double inferredTitlebarHeight(double frameTop, const TitlebarControls& controls) {
    double height = minimumStripHeight;
    for (const auto& buttonBottom : {controls.closeButtonBottom, controls.minimizeButtonBottom, controls.zoomButtonBottom}) {
        // With the frame top at 0, a button bottom at 60 gives 66, while one at 40 gives 46 and
        // leaves the 52 standing.
        if (buttonBottom) height = std::max(height, (*buttonBottom - frameTop) + buttonMargin);
    }
    for (const auto& accessory : controls.accessories) {
        const double extent = accessory.isInHierarchy ? accessory.bottom - frameTop : accessory.fittingHeight;
        height = std::max(height, extent);
    }
    return height;
}

double stripHeight(double frameHeight, double reportedHeight, double inferredHeight) {
    const bool reportedIsUsable = std::isfinite(reportedHeight) && reportedHeight > 0 && reportedHeight <= maximumStripHeight;
    // A reported 120 is dropped for the inferred height, not cut to 96; a reported 30 is accepted
    // here and raised to 52 below.
    const double candidate = reportedIsUsable ? reportedHeight : inferredHeight;
    // std::max keeps 52 when the candidate is not a number.
    const double height = std::min({frameHeight, maximumStripHeight, std::max(minimumStripHeight, candidate)});
    return std::max(0.0, height);
}

TitlebarRect titlebarFrame(const TitlebarRect& frameBounds, double contentLayoutTop, const TitlebarControls& controls) {
    const double reported = contentLayoutTop - frameBounds.top();
    const double inferred = inferredTitlebarHeight(frameBounds.top(), controls);
    return {frameBounds.x, frameBounds.top(), frameBounds.width, stripHeight(frameBounds.height, reported, inferred)};
}

} // namespace Utility::TitlebarFrameMaskGeometry

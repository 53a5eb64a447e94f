/*
 * Computes scroll positions from plain numbers and keeps no state: a caller passes the current
 * sizes in and applies the returned origin, height or result itself. A restore works on a
 * top-based offset and turns it into a clip origin through clipOriginY; offsetFromTop goes the
 * other way. Several height comparisons allow half a unit or one unit of slack, so that a
 * fractional difference is not taken for real overflow.
 */
#include "App/Views/Workspace/WorkspaceNativeScrollGeometry.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename::WorkspaceNativeScrollGeometry {

using Result = WorkspaceViewportDiagnosticResultV1;

double offsetFromTop(double boundsOriginY, double boundsHeight, double documentHeight, bool flipped) {
    // Unflipped example: document 1000, clip 300 and origin 500 give 1000 - 300 - 500 = 200 from
    // the top.
    const double offset = flipped ? boundsOriginY : documentHeight - boundsHeight - boundsOriginY;
    return std::max(offset, 0.0);
}

double clipOriginY(double offsetFromTop, double boundsHeight, double documentHeight, bool flipped) {
    // Not clamped: unflipped, offset 0 with a document of 200 in a clip of 300 gives -100.
    return flipped ? offsetFromTop : documentHeight - boundsHeight - offsetFromTop;
}

double quantised(double y) { return std::floor(std::max(y, 0.0) / offsetQuantum) * offsetQuantum; }

double rememberedOffset(double remembered, double y) {
    const double next = quantised(y);
    // A remembered value off the 16 grid holds on longer: with 20 remembered, y = 33 quantises to
    // 32, which is 12 away, so 20 stays.
    return std::abs(next - remembered) >= offsetQuantum ? next : remembered;
}

std::optional<double> scrollTarget(double offset, double delta, double documentHeight, double clipHeight) {
    const double maximum = std::max(documentHeight - clipHeight, 0.0);
    const double target = std::min(std::max(offset + delta, 0.0), maximum);
    // An offset already out of range still moves with a delta of 0: 900 with a maximum of 700
    // returns 700.
    if (target == offset) return std::nullopt;
    return target;
}

RestoreStep restoreStep(double target, double documentHeight, double clipHeight, bool flipped,
                        double expectedMinimumDocumentHeight, bool finish) {
    const double maxOffset = std::max(documentHeight - clipHeight, 0.0);
    const double reachable = std::min(std::max(target, 0.0), maxOffset);
    RestoreStep step;
    step.originY = clipOriginY(reachable, clipHeight, documentHeight, flipped);
    step.applied = std::min(maxOffset, target);
    // Without `finish`, the document must have grown to its expected height and the target must be
    // reachable. Target 500 in a clip of 300 goes on while the document is 600 (maximum 300) and
    // can end at 800 (maximum 500).
    step.finishes = finish || (expectedMinimumDocumentHeight <= std::max(documentHeight + 1, 1.0) && clipHeight > 1 &&
                               target <= maxOffset + 0.5);
    return step;
}

std::optional<double> stretchedDocumentHeight(double clipHeight, double documentHeight) {
    if (documentHeight <= clipHeight && clipHeight > 1 && std::abs(clipHeight - documentHeight) > 0.5)
        return clipHeight;
    return std::nullopt;
}

PinDecision pinDecision(double clipHeight, double documentHeight, bool onlyIfShort,
                        double expectedMinimumDocumentHeight, bool flipped) {
    const double c = clipHeight;
    const double d = documentHeight;
    const bool fits = d <= c + 1;
    // With c = 300 and d = 1000 the pin applies unless onlyIfShort is set. With d = 300 and an
    // expected minimum of 900 it is refused, because the document is still due to outgrow the
    // clip.
    const bool pins = c > 1 && ((!onlyIfShort && d > c + 1) || (fits && expectedMinimumDocumentHeight <= c + 1));
    if (pins) return {flipped ? 0.0 : d - c, Result::pinApplied};
    if (c <= 1) return {std::nullopt, Result::invalidGeometry};
    if (onlyIfShort && d > c + 1) return {std::nullopt, Result::longDocument};
    if (fits && expectedMinimumDocumentHeight > c + 1) return {std::nullopt, Result::expectedOverflow};
    // For ordinary numbers the cases above are exhaustive; a NaN height ends up here.
    return {std::nullopt, Result::invalidGeometry};
}

bool pinsAfterBoundsChange(double clipHeight, double documentHeight, double expectedMinimumDocumentHeight,
                           bool allowsShortDocumentPin) {
    return allowsShortDocumentPin && clipHeight > 1 && documentHeight <= clipHeight + 1 &&
           clipHeight + 1 >= expectedMinimumDocumentHeight;
}

ClipConstraint constrainBounds(double proposedX, double proposedY, double documentWidth, double documentHeight,
                               double clipWidth, double clipHeight, bool preservesFlipped) {
    ClipConstraint result{proposedX, proposedY, std::nullopt};
    if (documentHeight < clipHeight - 0.5) {
        // A clip of height 1 or less is not usable as a size, so the document keeps its height and
        // the proposed y stands.
        const double target = clipHeight > 1 ? clipHeight : documentHeight;
        if (std::abs(target - documentHeight) > 0.5) result.stretchedDocumentHeight = target;
        if (clipHeight > 1 && target <= clipHeight + 1) result.originY = preservesFlipped ? 0 : target - clipHeight;
    }
    if (documentWidth < clipWidth - 0.5) result.originX = 0;
    return result;
}

WorkspaceViewportEdgeFlags edgeFlags(double pointY, double boundsMinY, double boundsMaxY, double band) {
    // Both flags can be set when the clip is shorter than two bands: y = 10 in 0 to 20 with band
    // 15.
    return {pointY <= boundsMinY + band, pointY >= boundsMaxY - band};
}

} // namespace LQBatchRename::WorkspaceNativeScrollGeometry

#pragma once

#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"

#include <array>
#include <chrono>
#include <optional>

namespace LQBatchRename {

// The arithmetic of the list's scroll controller, apart from any widget. Offsets are measured from
// the document's top; a "flipped" clip has its origin at the top (every Qt viewport is), an
// unflipped one at the bottom.
namespace WorkspaceNativeScrollGeometry {

inline constexpr double offsetQuantum = 16;
// When the attempts of a restore and of a short-document pin run, after the request.
inline constexpr std::array<std::chrono::milliseconds, 5> restoreDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(60), std::chrono::milliseconds(180),
    std::chrono::milliseconds(350), std::chrono::milliseconds(600)};
inline constexpr std::array<std::chrono::milliseconds, 4> pinDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(60), std::chrono::milliseconds(180),
    std::chrono::milliseconds(350)};

// The viewport's distance from the document's top (never negative).
double offsetFromTop(double boundsOriginY, double boundsHeight, double documentHeight, bool flipped);
// The clip origin that shows `offsetFromTop`.
double clipOriginY(double offsetFromTop, double boundsHeight, double documentHeight, bool flipped);
// floor(max(y, 0) / 16) × 16.
double quantised(double y);
// What the remembered offset becomes after seeing `y`: quantised(y) once it lies 16 or more from
// `remembered`, otherwise `remembered`.
double rememberedOffset(double remembered, double y);

// The offset that scrolling `delta` from `offset` reaches in a document `documentHeight` high seen
// through a clip `clipHeight` high; none when it would not move.
std::optional<double> scrollTarget(double offset, double delta, double documentHeight, double clipHeight);

// One attempt of a restore toward `target` in a document `documentHeight` high seen through a
// clip `clipHeight` high.
struct RestoreStep {
    double originY = 0;  // where the clip goes (the target clamped to the reachable range)
    double applied = 0;  // min(max offset, target)
    bool finishes = false; // the restore ends with this attempt
    friend bool operator==(const RestoreStep&, const RestoreStep&) = default;
};
RestoreStep restoreStep(double target, double documentHeight, double clipHeight, bool flipped,
                        double expectedMinimumDocumentHeight, bool finish);

// Whether a pin puts the clip at the document's top and, when it does not, why.
struct PinDecision {
    std::optional<double> targetOriginY;
    WorkspaceViewportDiagnosticResultV1 result = WorkspaceViewportDiagnosticResultV1::none;
    friend bool operator==(const PinDecision&, const PinDecision&) = default;
};
// `documentHeight` is the height after stretching a short document to the clip.
PinDecision pinDecision(double clipHeight, double documentHeight, bool onlyIfShort,
                        double expectedMinimumDocumentHeight, bool flipped);
// The height a document is stretched to before a pin: the clip's, when it is no taller than a
// clip taller than 1 and differs by more than 0.5; none otherwise.
std::optional<double> stretchedDocumentHeight(double clipHeight, double documentHeight);
// A user's scroll of a short document that the list expects to stay short pins it back to the top.
bool pinsAfterBoundsChange(double clipHeight, double documentHeight, double expectedMinimumDocumentHeight,
                           bool allowsShortDocumentPin);

// The clip rectangle a top-pinning clip accepts for a proposed origin: a document shorter than the
// clip is stretched to it and shown from its top; one narrower is shown from its left edge.
struct ClipConstraint {
    double originX = 0;
    double originY = 0;
    std::optional<double> stretchedDocumentHeight;
    friend bool operator==(const ClipConstraint&, const ClipConstraint&) = default;
};
ClipConstraint constrainBounds(double proposedX, double proposedY, double documentWidth, double documentHeight,
                               double clipWidth, double clipHeight, bool preservesFlipped);

// Whether a point (in clip bounds coordinates) lies within `band` of the clip's top or bottom; a
// point beyond an edge counts as near it.
struct WorkspaceViewportEdgeFlags {
    bool nearTop = false;
    bool nearBottom = false;
    friend bool operator==(const WorkspaceViewportEdgeFlags&, const WorkspaceViewportEdgeFlags&) = default;
};
WorkspaceViewportEdgeFlags edgeFlags(double pointY, double boundsMinY, double boundsMaxY, double band);

} // namespace WorkspaceNativeScrollGeometry

using WorkspaceViewportEdgeFlags = WorkspaceNativeScrollGeometry::WorkspaceViewportEdgeFlags;

} // namespace LQBatchRename

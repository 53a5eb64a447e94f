#pragma once

#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

class QWidget;

namespace LQBatchRename {

// Port: what the desktop answers about the screen a window is on. The toolkit answers by default;
// tests install their own. Main thread only.
class DesktopSurfaceQuery {
public:
    virtual ~DesktopSurfaceQuery() = default;
    // The part of the window's screen that windows may use (the screen less its panels), in global
    // coordinates; none when the window is on no screen.
    virtual std::optional<QRect> availableArea(const QWidget& window) const = 0;
    // Whether a compositing manager draws the window's screen, so that see-through pixels of a
    // window blend with what lies beneath instead of showing black.
    virtual bool isCompositing(const QWidget& window) const = 0;
};

// The query in force; installing null puts the toolkit's back.
const DesktopSurfaceQuery& desktopSurfaceQuery();
void installDesktopSurfaceQuery(std::shared_ptr<const DesktopSurfaceQuery> query);

// `minSize` made to fit the window's available area less its decorations (unchanged on no screen),
// so a minimum never pushes part of a window off the screen.
QSize screenBoundedMinimumSize(const QWidget& window, QSize minSize);

// A borderless window drawn as a rounded surface: with a compositor it gets a see-through
// background and keeps `radius`; without one it stays opaque and the answer is 0 (square corners),
// since see-through pixels would show black there. Call when the window is made and paint with
// the radius it answers.
double prepareRoundedSurface(QWidget& window, double radius);
// The radius a prepared surface paints with (0 when it is opaque).
double roundedSurfaceRadius(const QWidget& window, double radius);

} // namespace LQBatchRename

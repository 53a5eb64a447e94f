#pragma once

#include "DesignSystem/Core/ReferenceWindowFrame.h"

#include <QWidget>

namespace LQBatchRename {

// Brings `window` to the content size `size` with the minimum content size `minSize` (always set,
// bounded by the area of the window's screen that windows may use). The window remembers the size
// last requested for it: a window the user resized since, or maximised, keeps its size (growing
// only to the minimum). On Wayland only the size applies (clients cannot place windows).
void applyWindowFrame(QWidget& window, QSize size, QSize minSize, bool animated);

// An empty, zero-size widget placed in the main content: each setHomeVisible() that changes the
// value resizes the window it sits in to the reference size; before the widget is in a window the
// resize waits for the next turn of the event loop and is dropped when a newer one came or there is
// still no window.
class ReferenceWindowFrameInstaller final : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceWindowFrameInstaller(QWidget* parent = nullptr);

    void setHomeVisible(bool isHomeVisible);

private:
    void apply(const ReferenceWindowFrameCoordinator::Step& step);

    ReferenceWindowFrameCoordinator m_coordinator;
};

} // namespace LQBatchRename

#pragma once

#include "DesignSystem/Views/DesktopSurface.h"

#include <QRect>

#include <memory>
#include <optional>

namespace LQBatchRename::Testing {

// A 1920 × 1080 compositing desktop, roomy enough for every reference window size (the offscreen
// screen is only 800 × 600), installed for the object's lifetime; the toolkit's own answers come
// back after it.
class ScopedRoomyDesktop {
public:
    ScopedRoomyDesktop() { installDesktopSurfaceQuery(std::make_shared<Query>()); }
    ~ScopedRoomyDesktop() { installDesktopSurfaceQuery(nullptr); }
    ScopedRoomyDesktop(const ScopedRoomyDesktop&) = delete;
    ScopedRoomyDesktop& operator=(const ScopedRoomyDesktop&) = delete;

private:
    class Query final : public DesktopSurfaceQuery {
    public:
        std::optional<QRect> availableArea(const QWidget&) const override { return QRect(0, 0, 1920, 1080); }
        bool isCompositing(const QWidget&) const override { return true; }
    };
};

} // namespace LQBatchRename::Testing

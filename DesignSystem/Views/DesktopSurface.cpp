/*
 * Answers how much room a window's screen offers and whether the desktop blends translucent
 * windows, then bounds and rounds windows accordingly. Both answers come through
 * desktopSurfaceQuery(), so an installed query replaces the toolkit's for the helpers at the end.
 * prepareRoundedSurface() records its decision on the window, and roundedSurfaceRadius() reads
 * that record without asking again.
 */
#include "DesignSystem/Views/DesktopSurface.h"

#include "Packages/Support/ProcessEnvironment.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace LQBatchRename {
namespace {

// The X screen number of $DISPLAY (":0.1" is screen 1), 0 when it names none.
int displayScreenNumber() {
    const std::string text = Infrastructure::processEnvironment("DISPLAY").value_or("");
    const auto colon = text.rfind(':');
    const auto dot = text.rfind('.');
    // A dot before the colon belongs to the host name: "a.b:1" gives 0, as does ":0" with no dot.
    if (colon == std::string::npos || dot == std::string::npos || dot < colon) return 0;
    return std::atoi(text.c_str() + dot + 1);
}

// On X11 a compositing manager owns the selection "_NET_WM_CM_S<screen>".
bool x11HasCompositingManager() {
    const auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(displayScreenNumber());
    // The 1 asks for an existing atom only, so the check creates none on the server. A name nobody
    // has used comes back as a valid reply holding XCB_ATOM_NONE, while a null reply means the
    // request failed. Replies are the caller's to free.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom == nullptr) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (owner == nullptr) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

class ToolkitDesktopSurfaceQuery final : public DesktopSurfaceQuery {
public:
    std::optional<QRect> availableArea(const QWidget& window) const override {
        // A window across two screens counts for the one under its frame's centre; a centre off
        // every screen gives null.
        const QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
        if (screen == nullptr) screen = window.screen();
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return std::nullopt;
        return screen->availableGeometry();
    }
    bool isCompositing(const QWidget&) const override {
        const QString platform = QGuiApplication::platformName();
        // A Wayland compositor draws every window; elsewhere only an X11 compositing manager blends.
        if (platform.startsWith(QLatin1String("wayland"))) return true;
        if (platform == QLatin1String("xcb")) return x11HasCompositingManager();
        return false;
    }
};

std::shared_ptr<const DesktopSurfaceQuery>& installed() {
    static std::shared_ptr<const DesktopSurfaceQuery> query;
    return query;
}

const char* const kOpaqueSurfaceProperty = "lqbatchrename-opaque-surface";

} // namespace

// The reference holds until the next installDesktopSurfaceQuery(), which may free the query behind
// it; installing null brings the toolkit's back.
const DesktopSurfaceQuery& desktopSurfaceQuery() {
    static const ToolkitDesktopSurfaceQuery toolkit;
    const auto& query = installed();
    return query ? *query : static_cast<const DesktopSurfaceQuery&>(toolkit);
}

void installDesktopSurfaceQuery(std::shared_ptr<const DesktopSurfaceQuery> query) { installed() = std::move(query); }

QSize screenBoundedMinimumSize(const QWidget& window, QSize minSize) {
    const std::optional<QRect> area = desktopSurfaceQuery().availableArea(window);
    if (!area) return minSize;
    const QWidget& top = *window.window();
    // The decorations the window manager adds around the top-level window (none before it is mapped).
    const QSize decoration = (top.frameGeometry().size() - top.geometry().size()).expandedTo(QSize(0, 0));
    // Each axis is bounded alone: an area of 1366x768 less a 2x30 decoration leaves 1364x738, so a
    // minimum of 1400x700 becomes 1364x700. The floor of 1x1 keeps oversized decorations from
    // giving a negative size.
    const QSize room = (area->size() - decoration).expandedTo(QSize(1, 1));
    return minSize.boundedTo(room);
}

double prepareRoundedSurface(QWidget& window, double radius) {
    const bool compositing = desktopSurfaceQuery().isCompositing(window);
    // Call this before the window first shows: DesignWindowThemes reads the attribute then to
    // decide whether the theme fills the background.
    window.setAttribute(Qt::WA_TranslucentBackground, compositing);
    window.setProperty(kOpaqueSurfaceProperty, !compositing);
    return compositing ? radius : 0.0;
}

double roundedSurfaceRadius(const QWidget& window, double radius) {
    // A window never prepared has no such property, which reads as false and keeps the full
    // radius.
    return window.property(kOpaqueSurfaceProperty).toBool() ? 0.0 : radius;
}

} // namespace LQBatchRename

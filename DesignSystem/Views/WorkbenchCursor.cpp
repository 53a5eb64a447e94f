/*
 * Supplies a shared move cursor and switches cursors on widgets whose hover regions are painted
 * rather than built as child widgets. sizeAll() builds its cursor on the first call, from the
 * picture asset if it loads and otherwise from drawnSizeAllImage(), which strokes one path twice.
 * showOver() compares the wanted cursor with the one the widget already carries before it writes.
 */
#include "DesignSystem/Views/WorkbenchCursor.h"

#include "DesignSystem/Views/DesignAssets.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace LQBatchRename {

namespace WorkbenchCursor {

namespace {

constexpr double kInset = 6;
constexpr double kArm = 8;
constexpr double kStrokeWidth = 2.8;
constexpr double kHaloWidth = 5.5;
constexpr double kHaloOpacity = 0.95;

// For a 48 × 48 area the inset leaves 6 to 42 with the centre at 24, so the top arrowhead runs
// (16, 14), (24, 6), (32, 14). Each head is a subpath of its own and stays open.
QPainterPath crossPath(const QRectF& area) {
    const QRectF g = area.adjusted(kInset, kInset, -kInset, -kInset);
    const QPointF m = g.center();
    QPainterPath path;
    path.moveTo(m.x(), g.top());
    path.lineTo(m.x(), g.bottom());
    path.moveTo(g.left(), m.y());
    path.lineTo(g.right(), m.y());
    const auto arrowhead = [&path](QPointF a, QPointF tip, QPointF b) {
        path.moveTo(a);
        path.lineTo(tip);
        path.lineTo(b);
    };
    arrowhead({m.x() - kArm, g.top() + kArm}, {m.x(), g.top()}, {m.x() + kArm, g.top() + kArm});
    arrowhead({m.x() - kArm, g.bottom() - kArm}, {m.x(), g.bottom()}, {m.x() + kArm, g.bottom() - kArm});
    arrowhead({g.left() + kArm, m.y() - kArm}, {g.left(), m.y()}, {g.left() + kArm, m.y() + kArm});
    arrowhead({g.right() - kArm, m.y() - kArm}, {g.right(), m.y()}, {g.right() - kArm, m.y() + kArm});
    return path;
}

QCursor makeSizeAllCursor() {
    // The picture is made once at this ratio; a later change of screen scale does not render it
    // again.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize size(sizeAllSide, sizeAllSide);
    constexpr int hotSpot = sizeAllSide / 2;
    const QPixmap picture = designAssetPixmap("WorkbenchMoveCursor", size, ratio);
    if (!picture.isNull()) return QCursor(picture, hotSpot, hotSpot);
    return QCursor(QPixmap::fromImage(drawnSizeAllImage(size, ratio)), hotSpot, hotSpot);
}

} // namespace

const QCursor& sizeAll() {
    // Created once, on the main thread that first shows it, and kept for the process's life.
    static const QCursor* const cursor = new QCursor(makeSizeAllCursor());
    return *cursor;
}

QImage drawnSizeAllImage(const QSize& size, qreal devicePixelRatio) {
    // Rounds up so that a fractional ratio cuts nothing off: 48 at 1.3 is 62.4 and becomes 63
    // pixels. The minimum of 1 keeps the image paintable for an empty size.
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, static_cast<int>(std::ceil(size.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the path and pen widths below are in logical units
    // and scale with the ratio.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const QPainterPath path = crossPath(QRectF(QPointF(0, 0), QSizeF(size)));
    QPen halo(QColor::fromRgbF(1, 1, 1, kHaloOpacity));
    halo.setWidthF(kHaloWidth);
    halo.setCapStyle(Qt::RoundCap);
    halo.setJoinStyle(Qt::RoundJoin);
    painter.setPen(halo);
    // The halo goes first, because the black stroke then covers its middle and leaves (5.5 - 2.8)
    // / 2 = 1.35 of white on each side.
    painter.drawPath(path);
    QPen stroke(Qt::black);
    stroke.setWidthF(kStrokeWidth);
    stroke.setCapStyle(Qt::RoundCap);
    stroke.setJoinStyle(Qt::RoundJoin);
    painter.setPen(stroke);
    painter.drawPath(path);
    return image;
}

void showOver(QWidget& widget, const QCursor* cursor) {
    if (!cursor) {
        if (widget.testAttribute(Qt::WA_SetCursor)) widget.unsetCursor();
        return;
    }
    // Without a cursor of its own the widget reports an inherited one, which must not count as
    // already set.
    if (widget.testAttribute(Qt::WA_SetCursor)) {
        const QCursor current = widget.cursor();
        // Picture cursors all share the shape BitmapCursor, so the pixmap's cache key tells them
        // apart.
        const bool same = current.shape() == cursor->shape() &&
                          (cursor->shape() != Qt::BitmapCursor || current.pixmap().cacheKey() == cursor->pixmap().cacheKey());
        if (same) return;
    }
    widget.setCursor(*cursor);
}

} // namespace WorkbenchCursor

} // namespace LQBatchRename

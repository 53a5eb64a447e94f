/*
 * Draws a named design asset into a square, either as a widget of fixed size or through the static
 * paint(), which needs no widget. paintEvent() passes the widget's whole area to that same
 * function.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceAssetIconView.h"

#include "DesignSystem/Views/DesignAssets.h"

#include <QPainter>
#include <QPaintDevice>

#include <cmath>
#include <utility>

namespace LQBatchRename {

WorkspaceAssetIconView::WorkspaceAssetIconView(std::string name, int size, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_side(size) {
    setFixedSize(m_side, m_side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WorkspaceAssetIconView::paint(QPainter& painter, const QRectF& square, std::string_view name) {
    if (square.isEmpty()) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up, so a side of 19.5 asks for and draws 20, reaching slightly past `square`.
    const QSize pixels(static_cast<int>(std::ceil(square.width())), static_cast<int>(std::ceil(square.height())));
    // The picture comes fitted into the square with its aspect ratio kept, in its own colours.
    const QPixmap picture = designAssetPixmap(name, pixels, ratio);
    if (picture.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle counts the picture's own pixels and the target logical units, so a
    // denser picture keeps its size on a high-density screen.
    painter.drawPixmap(QRectF(square.topLeft(), QSizeF(pixels)), picture, QRectF(picture.rect()));
    painter.restore();
}

QSize WorkspaceAssetIconView::sizeHint() const { return {m_side, m_side}; }

void WorkspaceAssetIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_name);
}

} // namespace LQBatchRename

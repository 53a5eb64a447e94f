/*
 * Accepts the pointer events delivered to the widget and does nothing else with them, so they stop
 * here instead of travelling up to the parent.
 */
#include "UtilityPackage/UtilityViews/QtSupport/PointerSwallowingWidget.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace LQBatchRename::Views {

PointerSwallowingWidget::PointerSwallowingWidget(QWidget* parent) : QWidget(parent) {
    // Keeps mouse events from the parent even when a subclass overrides a handler and leaves its
    // event ignored.
    setAttribute(Qt::WA_NoMousePropagation);
}

void PointerSwallowingWidget::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PointerSwallowingWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void PointerSwallowingWidget::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void PointerSwallowingWidget::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void PointerSwallowingWidget::wheelEvent(QWheelEvent* event) { event->accept(); }
void PointerSwallowingWidget::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

} // namespace LQBatchRename::Views

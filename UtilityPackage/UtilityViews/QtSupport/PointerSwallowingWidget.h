#pragma once

#include <QWidget>

namespace LQBatchRename::Views {

// A widget that ends every pointer event over it — press, release, double click, move, wheel,
// context menu — so nothing beneath it can be clicked, scrolled or dragged. The shell's click
// shields, dimming layer and title-bar mask derive from it and add what they draw.
class PointerSwallowingWidget : public QWidget {
    Q_OBJECT

public:
    explicit PointerSwallowingWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace LQBatchRename::Views

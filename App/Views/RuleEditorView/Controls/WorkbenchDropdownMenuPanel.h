#pragma once

#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuLayout.h"

#include <QWidget>

namespace LQBatchRename {

class FormalWorkbenchDropdown;

// The open menu of a FormalWorkbenchDropdown: a frameless, translucent Qt::Popup window holding a
// white shadowed surface with one painted row per option, a check mark at the current choice and,
// for a side callout, a pointer towards the field. It reads the options from its dropdown at every
// paint and hands choices, paging steps and closing back to it.
class WorkbenchDropdownMenuPanel final : public QWidget {
public:
    WorkbenchDropdownMenuPanel(FormalWorkbenchDropdown& owner, const WorkbenchDropdownMenuLayout& layout);

    // The row the pointer or the arrow keys mark (-1: none).
    int activeRow() const { return m_activeRow; }
    // The surface inside the panel.
    QRectF surfaceRect() const;
    // Row `row` inside the panel.
    QRectF rowRect(int row) const;
    // Option `row`'s title as its row shows it (cut with "…" where the row is too narrow).
    QString shownTitle(int row) const;
    // The options changed: repaint, keeping the place and size.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int rowCount() const;
    int rowAt(QPointF point) const;
    void setActiveRow(int row);
    // Hands a press that closed the menu to what lies under it.
    void replayPressUnderneath(const QMouseEvent& event);

    FormalWorkbenchDropdown& m_owner;
    WorkbenchDropdownMenuLayout m_layout;
    bool m_compact = false;
    int m_activeRow = -1;
    int m_pressedRow = -1;
};

} // namespace LQBatchRename

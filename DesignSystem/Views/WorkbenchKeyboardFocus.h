#pragma once

// Keyboard focus in the workbench's windows: the ring that shows which control has the focus, and
// the mark of an in-window panel that holds the keyboard while it shows.

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace LQBatchRename {

// A widget with this property set to true is an in-window modal panel (an overlay over the window's
// content that asks a question): while it is visible, window-wide keys wait.
inline constexpr char kWorkbenchModalOverlayProperty[] = "workbenchModalOverlay";
// A widget with this property set to true draws its own focus indication: the ring leaves it alone.
inline constexpr char kWorkbenchDrawsOwnFocusProperty[] = "workbenchDrawsOwnFocus";

// Whether a visible in-window modal panel covers part of `window`.
bool workbenchHasModalOverlay(const QWidget& window);

// Draws a focus ring (2 px, rounded, in `color`, with a 2 px line in `inner` just inside it, so it
// shows on a control filled with `color` too) just inside the control of the window holding `root`
// (followed as the root moves between windows) that holds the
// keyboard focus: for a text input whatever brought the focus, for any other control when the
// keyboard brought it (Tab, Backtab, a shortcut) or a key was pressed on it since. The ring is a
// transparent child of the control raised over its content, not hit-testable; it follows the
// control's size and goes when the focus leaves or the window loses it. One per window.
class WorkbenchFocusRing final : public QObject {
public:
    static WorkbenchFocusRing* install(QWidget& root, const QColor& color, const QColor& inner);
    void setColor(const QColor& color, const QColor& inner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WorkbenchFocusRing(QWidget& root, const QColor& color, const QColor& inner);
    void focusChanged(QWidget* now, bool byKeyboard);
    void showOn(QWidget* widget);
    void dropRing();
    void clear();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_ring;
    QPointer<QWidget> m_target;
    QColor m_color;
    QColor m_inner;
};

} // namespace LQBatchRename

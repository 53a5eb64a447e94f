#pragma once

#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

namespace Utility {

// A top-level widget as the window manager sees it. The home window's close button (and any close
// request of the desktop) reaches the close delegate through the widget's Close event: a refusal
// ignores the event and the window stays; an allowed close tells the delegate it is closing. A
// close from the program (close()) is not asked. Once a close delegate is installed, the
// application no longer quits when its last window closes: the manager decides when it ends.
//
// One handle per widget (forWidget); the handle follows the widget's life and does nothing once
// the widget is gone. Main thread only.
class QtShellWindow final : public QObject, public UtilityShellWindow {
    Q_OBJECT

public:
    // The handle of `widget`'s window, made on first use.
    static std::shared_ptr<QtShellWindow> forWidget(QWidget* widget);
    ~QtShellWindow() override;

    QWidget* widget() const { return m_widget.data(); }

    const void* windowIdentity() const override;
    // A normal window (not a dialog, tool, popup, splash or tooltip) that is not a child widget.
    bool canBecomeMain() const override;
    bool isMiniaturized() const override;
    void deminiaturize() override;
    // Shown, raised and activated; a desktop that refuses the focus (Wayland) leaves it unfocused.
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void close() override;
    void setResizeAllowed(bool allowed) override;
    void setCloseDelegate(std::weak_ptr<WindowCloseDelegate> delegate) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QtShellWindow(QWidget* widget);

    QPointer<QWidget> m_widget;
    const void* m_identity;
    std::weak_ptr<WindowCloseDelegate> m_delegate;
    bool m_isFiltering = false;
    bool m_isClosingFromProgram = false;
    // The size limits the widget had before the resize rule fixed its size.
    QSize m_freeMinimumSize;
    QSize m_freeMaximumSize;
    bool m_isSizeFixed = false;
};

} // namespace Utility

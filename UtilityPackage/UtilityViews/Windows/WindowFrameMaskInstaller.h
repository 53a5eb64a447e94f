#pragma once

#include "UtilityPackage/UtilityViews/QtSupport/PointerSwallowingWidget.h"
#include "UtilityPackage/Utility/Windows/TitlebarFrameMaskGeometry.h"

#include <QPointer>
#include <QWidget>

namespace Utility {

// The window-frame mask: while it is wanted, a transparent widget covers the title-bar strip of the
// window that holds the installer's view, above every other child of that window (the window's
// own buttons and title-bar controls included), and ends every click, right click, middle click,
// double click, context menu and wheel turn there, so a press on the strip neither reaches a control
// nor starts a window drag. The strip is the window's top edge at full width, 52 to 96 pixels tall
// (never taller than the window), and follows every resize of the window.
//
// The window's title-bar area is what the window reports (for a main window, the bottom of its
// menu widget, where a window that draws its own chrome keeps its title bar; for any other widget,
// its top contents margin) when that is above 0 and at most 96; otherwise it is inferred from the
// window's own standard buttons (children named below; 6 pixels below the lowest) and title-bar
// controls (children carrying the property below; their bottom edge, or their preferred height
// while hidden).
inline constexpr const char* titlebarCloseButtonName = "utility.window.closeButton";
inline constexpr const char* titlebarMinimizeButtonName = "utility.window.minimizeButton";
inline constexpr const char* titlebarZoomButtonName = "utility.window.zoomButton";
inline constexpr const char* titlebarAccessoryProperty = "utilityTitlebarAccessory";

// The mask itself: draws nothing, keeps its height and stays on the window's top edge.
class TitlebarFrameMaskView final : public LQBatchRename::Views::PointerSwallowingWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameText = "utility.window.frameMask";
    explicit TitlebarFrameMaskView(QWidget* parent = nullptr);
};

// The invisible widget the installer places in the content: it finds its window and owns the
// mask there. A sync installs the mask when it is wanted and the view is in a window, removes it
// when it is not wanted; moving the view into a window and the view coming on screen sync, taking
// it out of its parent and its end remove the mask. A mask switched off and on again is a new one.
// Main thread only.
class WindowFrameMaskSourceView final : public QWidget {
    Q_OBJECT

public:
    WindowFrameMaskSourceView(bool isMaskVisible, double maskOpacity, QWidget* parent = nullptr);
    ~WindowFrameMaskSourceView() override;

    bool isMaskVisible() const { return m_isMaskVisible; }
    void setMaskVisible(bool visible) { m_isMaskVisible = visible; }
    // Stored only: the mask stays fully transparent at every opacity.
    double maskOpacity() const { return m_maskOpacity; }
    void setMaskOpacity(double opacity);

    TitlebarFrameMaskView* maskView() const { return m_maskView.data(); }
    QWidget* observedFrameView() const { return m_observedFrameView.data(); }

    void syncMask();
    void removeMask();
    void updateMaskFrame();

    // The strip to cover in `frameView`'s coordinates, and the title-bar height inferred from its
    // buttons and title-bar controls.
    static TitlebarRect titlebarFrame(const QWidget& frameView);
    static double inferredTitlebarHeight(const QWidget& frameView);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window the view sits in, or none while it has no parent.
    QWidget* frameView() const;
    void observeFrameChanges(QWidget* frameView);

    bool m_isMaskVisible;
    double m_maskOpacity;
    QPointer<TitlebarFrameMaskView> m_maskView;
    QPointer<QWidget> m_observedFrameView;
};

// The mask as a value the content shell keeps in its state: makeView() once, updateView() on every
// change of the state.
struct WindowFrameMaskInstaller {
    bool isVisible = false;
    double opacity = 0;

    // A zero-sized source view with this value's settings, no mask and nothing observed.
    WindowFrameMaskSourceView* makeView(QWidget* parent = nullptr) const;
    // Copies isVisible, syncs, sets the opacity and syncs again.
    void updateView(WindowFrameMaskSourceView& view) const;
};

} // namespace Utility

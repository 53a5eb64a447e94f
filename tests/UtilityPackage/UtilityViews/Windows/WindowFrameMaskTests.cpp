/*
 * Checks the mask that covers a window's title-bar strip: what it blocks, how large it is, and
 * when it comes and goes. Each test makes a source view with makeView(), applies the installer's
 * settings with updateView(), and then looks at the mask the source view reports. The fixture
 * feeds synthetic mouse and wheel events to the native window, so Qt's own hit testing decides
 * whether the mask, the button or the window gets them. Counters in the window and on the close
 * button show what got through.
 */
#include "UtilityPackage/UtilityViews/Windows/WindowFrameMaskInstaller.h"

#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>

namespace Utility {
namespace {

// A window drawing its own chrome: it would start a window move on a press in its empty title-bar
// area; here it counts what reaches it.
class RecordingWindow final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int moves = 0;
    int wheels = 0;
    int contextMenus = 0;

protected:
    // Counts presses on the window itself and those a child ignored, since Qt passes an ignored
    // system press up to the parent.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
    // Mouse tracking is off by default, so a widget gets moves only while a button is held: this
    // counts drags.
    void mouseMoveEvent(QMouseEvent* event) override {
        ++moves;
        event->accept();
    }
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        ++contextMenus;
        event->accept();
    }
};

// The window with a close button in its title-bar area and the content below, where the mask's
// source view sits.
class FrameMaskWindow : public ::testing::Test {
protected:
    void SetUp() override {
        LQBatchRename::Testing::qtTestApplication();
        window = std::make_unique<RecordingWindow>();
        window->resize(400, 300);
        closeButton = new QPushButton(window.get());
        closeButton->setObjectName(QString::fromLatin1(titlebarCloseButtonName));
        // Spans x 12 to 32 and y 10 to 30, so the tests' clicks at (22, 20) hit its centre.
        closeButton->setGeometry(12, 10, 20, 20);
        QObject::connect(closeButton, &QPushButton::clicked, [this] { ++closeClicks; });
        content = new QWidget(window.get());
        content->setGeometry(0, 40, 400, 260);
        // Showing creates the native window that windowHandle() returns and the mouse and wheel
        // helpers need. Children made earlier appear with it; one added later needs its own
        // show().
        window->show();
    }

    // Delivers an event to the desktop window the way the platform does (marked as coming from the
    // system, so an ignored one travels up to the parents), and Qt picks the widget under the pointer.
    static void deliver(QObject* receiver, QEvent& event) {
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(receiver, &event); // sendEvent() would clear the mark
    }
    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWindow* handle = window->windowHandle();
        // A failed ASSERT leaves only this helper, so the calling test runs on.
        ASSERT_NE(handle, nullptr);
        QMouseEvent event(type, position, handle->mapToGlobal(position), button, buttons, Qt::NoModifier);
        deliver(handle, event);
    }
    void click(QPointF position, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, position, button, button);
        // The last argument is the state after the event, so the released button is no longer
        // among those held.
        mouse(QEvent::MouseButtonRelease, position, button, Qt::NoButton);
    }
    void wheel(QPointF position) {
        QWindow* handle = window->windowHandle();
        QWheelEvent event(position, handle->mapToGlobal(position), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        deliver(handle, event);
    }
    void contextMenu(QPoint position) {
        // childAt() is null where no child lies, so on the empty title bar this helper needs the
        // mask in place.
        QWidget* target = window->childAt(position);
        ASSERT_NE(target, nullptr);
        QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFrom(window.get(), position),
                                window->mapToGlobal(position));
        deliver(target, event);
    }
    // The search goes through all descendants and counts hidden masks too, so 0 means that none is
    // left in the window.
    int masksIn(const QWidget& widget) const { return static_cast<int>(widget.findChildren<TitlebarFrameMaskView*>().size()); }

    std::unique_ptr<RecordingWindow> window;
    // Both are children of the window, which deletes them.
    QPushButton* closeButton = nullptr;
    QWidget* content = nullptr;
    int closeClicks = 0;
};

TEST_F(FrameMaskWindow, WhileMaskingClicksWheelAndDragsOnTheTitleBarReachNothing) {
    click({22, 20});
    ASSERT_EQ(closeClicks, 1) << "the close button works without the mask";
    click({200, 20});
    // The button accepts its own left press, so only the second click reaches the window: 1, not
    // 2.
    ASSERT_EQ(window->presses, 1);
    wheel({200, 20});
    ASSERT_EQ(window->wheels, 1);

    const WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(content);
    installer.updateView(*source);
    ASSERT_NE(source->maskView(), nullptr);

    click({22, 20});
    // A push button ignores the right button, so without the mask this press would travel up and
    // be counted by the window.
    click({22, 20}, Qt::RightButton);
    click({200, 20}, Qt::MiddleButton);
    // QWidget handles a double click as a press by default, so one that slipped through would
    // raise presses.
    mouse(QEvent::MouseButtonDblClick, {200, 20}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {200, 20}, Qt::LeftButton, Qt::NoButton);
    // A drag started on the title bar (where a window that draws its chrome would start a move).
    mouse(QEvent::MouseButtonPress, {200, 20}, Qt::LeftButton, Qt::LeftButton);
    // A move names no button of its own; the held one appears only in the last argument.
    mouse(QEvent::MouseMove, {260, 30}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {260, 30}, Qt::LeftButton, Qt::NoButton);
    wheel({200, 20});
    contextMenu({200, 20});

    EXPECT_EQ(closeClicks, 1);
    EXPECT_EQ(window->presses, 1);
    EXPECT_EQ(window->moves, 0);
    EXPECT_EQ(window->wheels, 1);
    EXPECT_EQ(window->contextMenus, 0);
    EXPECT_EQ(window->childAt(22, 20), source->maskView()) << "above the window's own buttons";
    EXPECT_EQ(window->childAt(200, 60), content) << "below the strip the content is reachable";
}

TEST_F(FrameMaskWindow, TheStripFollowsTheButtonsAndEveryResizeAtFullWidthOnTheTopEdge) {
    const WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(content);
    installer.updateView(*source);
    ASSERT_NE(source->maskView(), nullptr);
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 400, 52)) << "the close button ends at 30: at least 52";

    auto* zoom = new QPushButton(window.get());
    zoom->setObjectName(QString::fromLatin1(titlebarZoomButtonName));
    zoom->setGeometry(60, 10, 20, 60); // its bottom at 70
    zoom->show();
    window->resize(640, 480);
    QCoreApplication::sendPostedEvents();
    // The zoom button's bottom at 70 plus 6. The same margin on the close button gives 30 + 6 =
    // 36, which is under the least height of 52.
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 640, 76));

    zoom->hide(); // a button that is not shown does not count
    window->resize(500, 480);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 500, 52));

    window->resize(500, 30); // a window shorter than the strip is covered whole
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 500, 30));
}

TEST_F(FrameMaskWindow, WantedBeforeItIsInAWindowTheMaskComesWithTheWindow) {
    const WindowFrameMaskInstaller installer{true, 0.35};
    // Without a parent the view belongs to the test, until release() below hands it to the content
    // widget.
    std::unique_ptr<WindowFrameMaskSourceView> orphan(installer.makeView());
    installer.updateView(*orphan);
    EXPECT_EQ(orphan->maskView(), nullptr);
    EXPECT_EQ(orphan->observedFrameView(), nullptr);

    WindowFrameMaskSourceView* source = orphan.release();
    source->setParent(content);
    // No second updateView(): the view remembers that a mask was wanted, and entering a window is
    // enough to create it.
    ASSERT_NE(source->maskView(), nullptr);
    // The mask hangs on the window rather than on the source's parent, so it can cover the title
    // bar above the content.
    EXPECT_EQ(source->maskView()->parentWidget(), window.get());
    EXPECT_EQ(source->observedFrameView(), window.get());
}

TEST_F(FrameMaskWindow, RepeatedSyncsKeepOneMaskAndSwitchingOffAndOnMakesAFreshOne) {
    WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(content);
    installer.updateView(*source);
    installer.updateView(*source);
    EXPECT_EQ(masksIn(*window), 1);
    // QPointer turns null when its object is destroyed. No events are run before the check below,
    // so a mask merely queued for deletion would fail it.
    QPointer<TitlebarFrameMaskView> first = source->maskView();

    installer.isVisible = false;
    installer.updateView(*source);
    EXPECT_EQ(source->maskView(), nullptr);
    EXPECT_EQ(source->observedFrameView(), nullptr);
    EXPECT_TRUE(first.isNull()) << "the mask is gone, not merely hidden";
    EXPECT_EQ(masksIn(*window), 0);
    click({22, 20});
    EXPECT_EQ(closeClicks, 1) << "the title bar works again";

    installer.isVisible = true;
    installer.updateView(*source);
    EXPECT_EQ(masksIn(*window), 1);
    EXPECT_NE(source->maskView(), nullptr);
}

TEST_F(FrameMaskWindow, TakingTheSourceOutOrEndingItRemovesTheMask) {
    const WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(content);
    installer.updateView(*source);
    ASSERT_EQ(masksIn(*window), 1);
    source->setParent(nullptr);
    EXPECT_EQ(masksIn(*window), 0);
    // Putting the view back restores the mask without another updateView().
    source->setParent(content);
    EXPECT_EQ(masksIn(*window), 1);
    // Deleting the view also takes it off its parent's child list, so the window will not delete
    // it again.
    delete source;
    EXPECT_EQ(masksIn(*window), 0);
    window->resize(420, 300); // nothing observes the window any more
    QCoreApplication::sendPostedEvents();
}

TEST_F(FrameMaskWindow, TheMaskDrawsNothingAtAnyOpacity) {
    // Taken before the mask exists. grab() renders the children too, so anything the mask painted
    // would differ from this picture.
    const QImage before = window->grab().toImage();
    const WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(content);
    installer.updateView(*source);
    ASSERT_NE(source->maskView(), nullptr);
    EXPECT_EQ(window->grab().toImage(), before);
    // A second installer may update the same view; the new opacity is stored although the picture
    // stays the same.
    WindowFrameMaskInstaller{true, 1.0}.updateView(*source);
    EXPECT_DOUBLE_EQ(source->maskOpacity(), 1.0);
    EXPECT_EQ(window->grab().toImage(), before);
}

TEST(FrameMaskMainWindow, TheReportedTitleBarIsTheMenuWidgetOfAMainWindow) {
    LQBatchRename::Testing::qtTestApplication();
    QMainWindow window;
    window.resize(400, 300);
    auto* chrome = new QWidget;
    chrome->setFixedHeight(60);
    // The main window takes ownership of the menu widget, and of the central widget below.
    window.setMenuWidget(chrome);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    window.show();
    const WindowFrameMaskInstaller installer{true, 0.35};
    WindowFrameMaskSourceView* source = installer.makeView(central);
    installer.updateView(*source);
    ASSERT_NE(source->maskView(), nullptr);
    // The menu widget's height is taken as it is, without the 6 added below buttons, because 60 is
    // already above 52.
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 400, 60));

    chrome->setFixedHeight(28); // a slim title bar still gets the 52 strip
    QCoreApplication::sendPostedEvents();
    // One pixel wider, because resizing to the same size sends no resize event.
    window.resize(401, 300);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(source->maskView()->geometry(), QRect(0, 0, 401, 52));
}

} // namespace
} // namespace Utility

#include "DesignSystem/Views/WorkbenchKeyboardFocus.h"

#include "support/QtTestApplication.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

const QColor kFocusRingTestBlue(0x72, 0x89, 0xFE);

// A button filled edge to edge with the ring's own colour, as the workbench's primary buttons are.
class FocusRingTestBlueButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kFocusRingTestBlue); }
};

// A focus ring brought by Tab shows on a button of the ring's own colour: some pixel along the
// button's edge is neither the fill nor the ring colour.
TEST(WorkbenchFocusRingLook, ShowsOnAControlFilledWithTheRingsColour) {
    Testing::qtTestApplication();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("前"), &window);
    auto* button = new FocusRingTestBlueButton(QStringLiteral("开始"), &window);
    button->setFixedSize(120, 36);
    column->addWidget(before);
    column->addWidget(button);
    WorkbenchFocusRing::install(window, kFocusRingTestBlue, Qt::white);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    QCoreApplication::processEvents();

    const QImage image = button->grab().toImage();
    int contrasting = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < 6; ++y) {
            if (QColor(image.pixel(x, y)).lightness() > kFocusRingTestBlue.lightness() + 40) ++contrasting;
        }
    }
    EXPECT_GT(contrasting, image.width() / 2) << "the ring cannot be told from the button";
}

// A control the pointer focused goes with the page it stands on (a tab switched by a click): Qt hands
// the focus on to the next control as Tab would, yet no key was pressed, so no ring shows; Tab
// itself still rings the control it reaches.
TEST(WorkbenchFocusRingLook, FocusHandedOnByAHiddenPageShowsNoRing) {
    Testing::qtTestApplication();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tab = new QPushButton(QStringLiteral("替换"), &window);
    auto* page = new QWidget(&window);
    auto* dropdown = new QPushButton(QStringLiteral("开头"), page);
    (new QVBoxLayout(page))->addWidget(dropdown);
    column->addWidget(tab);
    column->addWidget(page);
    WorkbenchFocusRing::install(window, kFocusRingTestBlue, Qt::white);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto ringShown = [&] {
        QCoreApplication::processEvents();
        for (QWidget* ring : window.findChildren<QWidget*>(QStringLiteral("workbench-focus-ring"))) {
            if (ring->isVisible()) return true;
        }
        return false;
    };

    dropdown->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(ringShown());
    page->hide();
    ASSERT_TRUE(tab->hasFocus()) << "Qt hands the focus on";
    EXPECT_FALSE(ringShown()) << "a ring shows where no key took the focus";

    page->show();
    QTest::keyClick(tab, Qt::Key_Tab);
    ASSERT_TRUE(dropdown->hasFocus());
    EXPECT_TRUE(ringShown()) << "Tab shows no ring";
}

} // namespace
} // namespace LQBatchRename

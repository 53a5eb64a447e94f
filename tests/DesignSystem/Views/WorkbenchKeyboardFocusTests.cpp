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

} // namespace
} // namespace LQBatchRename

/*
 * Checks the shared size-all cursor, the image drawn for it, and the two ways a widget gets a
 * cursor: an installed hover helper with a condition, and a direct call for a painted region.
 * Results are read back through Qt's own widget state. The fixture brings up the Qt application
 * before each test, since widgets and pixmaps can't be created without one.
 */
#include "DesignSystem/Views/WorkbenchCursor.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include "support/QtTestApplication.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

class WorkbenchCursors : public ::testing::Test {
protected:
    void SetUp() override { Testing::qtTestApplication(); }
};

TEST_F(WorkbenchCursors, TheSizeAllCursorIsOneSharedFortyEightPixelPictureWithItsHotSpotInTheCentre) {
    const QCursor& first = WorkbenchCursor::sizeAll();
    // Comparing addresses, not values, proves that both calls hand out the same object.
    EXPECT_EQ(&first, &WorkbenchCursor::sizeAll());
    EXPECT_EQ(first.shape(), Qt::BitmapCursor);
    EXPECT_EQ(first.hotSpot(), QPoint(24, 24));
    // The device-independent size divides out the pixel ratio, so a 96-pixel picture at ratio 2
    // still counts as 48.
    EXPECT_EQ(first.pixmap().deviceIndependentSize().toSize(), QSize(48, 48));
}

TEST_F(WorkbenchCursors, TheDrawnCrossIsBlackOverAWhiteHaloOnTransparency) {
    const QImage image = WorkbenchCursor::drawnSizeAllImage({48, 48});
    ASSERT_EQ(image.size(), QSize(48, 48));
    // fromRgba keeps the alpha channel; building a QColor straight from the pixel value would make
    // it opaque and defeat the transparency checks.
    const auto at = [&](int x, int y) { return QColor::fromRgba(image.pixel(x, y)); };
    // The centre and the four tips (6 and 42 on each axis) are black strokes.
    for (const QPoint p : {QPoint(24, 24), QPoint(24, 7), QPoint(24, 41), QPoint(7, 24), QPoint(41, 24)}) {
        EXPECT_EQ(at(p.x(), p.y()).alpha(), 255) << p.x() << "," << p.y();
        EXPECT_LT(at(p.x(), p.y()).value(), 60) << p.x() << "," << p.y();
    }
    // Beside the vertical bar, past the black stroke's half width, the halo shows light.
    EXPECT_GT(at(26, 30).alpha(), 100);
    EXPECT_GT(at(26, 30).value(), 150);
    // The corners stay transparent.
    EXPECT_EQ(at(2, 2).alpha(), 0);
    EXPECT_EQ(at(45, 45).alpha(), 0);
}

TEST_F(WorkbenchCursors, AHoverCursorShowsOnlyWhileTheWidgetAndItsOwnConditionAreEnabled) {
    QWidget window;
    QPushButton button(&window);
    bool allowed = true;
    // The condition captures the local flag by reference, so later assignments to it are what the
    // helper sees when it asks again.
    WorkbenchCursorHover* hover =
        WorkbenchCursorHover::install(&button, QCursor(Qt::PointingHandCursor), [&] { return allowed; });
    // Qt sets this attribute when a widget has a cursor of its own. Once it is cleared, cursor()
    // answers with the parent's, so "no cursor" is tested through the attribute.
    EXPECT_TRUE(button.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    // A disabled button never shows its cursor; enabling it again brings it back.
    button.setEnabled(false);
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    button.setEnabled(true);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    // The caller's condition is read again on refresh and on entry.
    allowed = false;
    // Changing a plain bool notifies nobody, so the helper has to be told to look again.
    hover->refresh();
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    allowed = true;
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(WorkbenchCursors, ShowOverSetsAndClearsAPaintedRegionsCursor) {
    QWidget window;
    QWidget viewport(&window);
    WorkbenchCursor::showOver(viewport, &WorkbenchCursor::sizeAll());
    EXPECT_EQ(viewport.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(viewport.cursor().hotSpot(), QPoint(24, 24));
    const QCursor hand(Qt::PointingHandCursor);
    WorkbenchCursor::showOver(viewport, &hand);
    EXPECT_EQ(viewport.cursor().shape(), Qt::PointingHandCursor);
    // A null pointer takes the region's own cursor away instead of setting another.
    WorkbenchCursor::showOver(viewport, nullptr);
    EXPECT_FALSE(viewport.testAttribute(Qt::WA_SetCursor));
}

} // namespace
} // namespace LQBatchRename

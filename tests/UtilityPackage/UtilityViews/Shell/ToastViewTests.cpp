/*
 * Checks where a toast sits in its window, how large it is and how its message is broken into
 * lines. The pure calculations, placement, lines and sizeForWidth, are tested with plain numbers,
 * and placeInParent is then used on a real parent to confirm that the widget ends up with the same
 * geometry. Several tests also save a picture for people to look at.
 */
#include "UtilityPackage/UtilityViews/Shell/ToastView.h"

#include "PanelTestSupport.h"
#include "UtilityPackage/UtilityViews/Shell/ShellPanelDrawing.h"
#include "support/QtTestApplication.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Utility {
namespace {

const QChar ellipsis(0x2026);

class ToastViewLayout : public ::testing::Test {
protected:
    void SetUp() override { LQBatchRename::Testing::qtTestApplication(); }
    // Expected sizes are worked out from these metrics instead of fixed pixel counts, so the tests
    // hold whichever font the machine supplies.
    const QFontMetricsF metrics{ShellPanelDrawing::font(13, QFont::Medium)};
};

TEST_F(ToastViewLayout, SitsCentredWithItsLowerEdge40AboveTheBottom) {
    struct Case {
        QSize window;
        QSize toast;
        QRect expected;
    };
    // The first case gives x = (800 - 120) / 2 = 340 and y = 600 - 40 - 38 = 522. A window of 801
    // would give 340.5, which is rounded down. In the last, the toast fills the width and y = 100
    // - 40 - 58 = 2.
    const std::vector<Case> cases{
        {{800, 600}, {120, 38}, {340, 522, 120, 38}},
        {{801, 600}, {120, 38}, {340, 522, 120, 38}},
        {{300, 100}, {300, 58}, {0, 2, 300, 58}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ToastView::placement(testCase.window, testCase.toast), testCase.expected);
    }

    QWidget window;
    window.resize(800, 600);
    auto* toast = new ToastView(QStringLiteral("已复制到剪贴板"), &window);
    toast->placeInParent();
    EXPECT_EQ(toast->geometry().y() + toast->height(), 600 - 40);
    // QRect::center works in whole pixels, so the two centres may differ by one depending on
    // whether the toast's width is odd or even.
    EXPECT_LE(std::abs(toast->geometry().center().x() - window.rect().center().x()), 1);
    PanelTestSupport::screenshot(window, QStringLiteral("toast-in-window.png"));
}

TEST_F(ToastViewLayout, AShortMessageGivesACapsuleThatJustFitsIt) {
    const QString message = QStringLiteral("登录成功");
    ToastView toast(message);
    ASSERT_EQ(toast.lines(800), QStringList{message});
    const QSize size = toast.sizeForWidth(800);
    // The text width is rounded up so that the last glyph is not clipped, then 16 is added on each
    // side; the height gets 10 above and below.
    EXPECT_EQ(size.width(), int(std::ceil(metrics.horizontalAdvance(message))) + 2 * 16);
    EXPECT_EQ(size.height(), int(std::ceil(metrics.lineSpacing())) + 2 * 10);
    PanelTestSupport::screenshot(toast, QStringLiteral("toast-short.png"));
}

TEST_F(ToastViewLayout, AnEmptyMessageStillShowsTheCapsuleWithItsSpacing) {
    ToastView toast(QString{});
    // An empty message counts as one empty line, not as no lines, so the capsule keeps a line's
    // height and its width is just the padding, 2 * 16 = 32.
    EXPECT_EQ(toast.lines(800), QStringList{QString{}});
    EXPECT_EQ(toast.sizeForWidth(800), QSize(32, int(std::ceil(metrics.lineSpacing())) + 20));
}

TEST_F(ToastViewLayout, ShowsAtMostTwoLinesTheSecondCutWithAnEllipsis) {
    // A long message in a narrow window wraps, and what does not fit two lines is cut.
    QString longMessage;
    for (int i = 0; i < 40; ++i) longMessage += QStringLiteral("很长的提示 ");
    const int window = 300;
    ToastView toast(longMessage);
    const QStringList lines = toast.lines(window);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(ellipsis)) << lines[1].toStdString();
    // The padding takes 32 of the window's 300, leaving 268 for the text, ellipsis included.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), window - 32) << line.toStdString();
    const QSize size = toast.sizeForWidth(window);
    EXPECT_LE(size.width(), window);
    // The rounding comes after doubling: a spacing of 15.4 gives 31, not the 32 that two rounded
    // lines would give.
    EXPECT_EQ(size.height(), int(std::ceil(2 * metrics.lineSpacing())) + 20);

    // Line breaks: the first two lines, the second marked as cut; two lines exactly are not cut.
    EXPECT_EQ(ToastView(QStringLiteral("第一行\n第二行\n第三行")).lines(800),
              (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行") + ellipsis}));
    EXPECT_EQ(ToastView(QStringLiteral("第一行\n第二行")).lines(800),
              (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行")}));

    QWidget host;
    host.resize(window, 200);
    auto* shown = new ToastView(longMessage, &host);
    shown->placeInParent();
    // The host is as wide as the width passed to sizeForWidth above, so both routes must agree.
    EXPECT_EQ(shown->width(), size.width());
    PanelTestSupport::screenshot(host, QStringLiteral("toast-two-lines.png"));
}

} // namespace
} // namespace Utility

/*
 * Drives the help icon, its dark explanation bubble and the sample-help button with real Qt
 * events, then checks what they report, measure and paint. Icon and bubble are tied by their text:
 * while a visible companion bubble says the same thing, the icon keeps its tooltip back. The
 * tooltip is global to the application, so the fixture hides it after each test. The sample
 * button's look is checked twice, as a pure function of its configuration and pressed flag, and
 * then on the widget through a press and release.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchHelp.h"

#include "DesignSystem/Views/DesignQt.h"
#include "support/QtTestApplication.h"
#include "ControlPixels.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::colorNear;

// Shared by icon and bubble because the tooltip test depends on both holding equal text; tripled,
// it also supplies the several lines the wrapping test needs.
const QString kMessage = QStringLiteral("输入分割符后，将分割符两侧的内容对调，例如“张三-001”对调后为“001-张三”。");

// Widgets are created with plain `new` and the window as parent, so they die with it and no test
// deletes them itself.
class WorkbenchHelp : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: Qt cannot construct a QWidget before the application object exists.
        Testing::qtTestApplication();
        window = std::make_unique<QWidget>();
        Testing::makeWhiteHost(window.get());
        window->resize(480, 320);
    }
    void TearDown() override { QToolTip::hideText(); }

    // Asks `icon` for its tooltip as the pointer resting on it would; whether the icon's message
    // replaced the tooltip showing before.
    bool tooltipShownFor(FormalWorkbenchHelpIcon* icon) {
        const QPoint at(9, 9);
        // A marker tooltip goes up first, so an icon that declines the event leaves "marker" or
        // nothing behind, and the text comparison below answers false.
        QToolTip::showText(icon->mapToGlobal(at), QStringLiteral("marker"), window.get());
        QHelpEvent help(QEvent::ToolTip, at, icon->mapToGlobal(at));
        QCoreApplication::sendEvent(icon, &help);
        return QToolTip::isVisible() && QToolTip::text() == icon->message();
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(WorkbenchHelp, IconCarriesItsMessageAndReportsHoverWithoutReadingIt) {
    std::vector<bool> writes;
    auto* icon = new FormalWorkbenchHelpIcon(kMessage, [&writes](bool hovered) { writes.push_back(hovered); },
                                             window.get());
    EXPECT_EQ(icon->objectName(), QStringLiteral("workbench-help-icon"));
    EXPECT_EQ(icon->accessibleName(), QStringLiteral("根据分割符对调内容说明"));
    EXPECT_EQ(icon->accessibleDescription(), kMessage);
    EXPECT_EQ(icon->toolTip(), kMessage);
    icon->setMessage(QStringLiteral("另一段说明"));
    EXPECT_EQ(icon->accessibleName(), QStringLiteral("根据分割符对调内容说明")) << "the same label whatever the message";
    EXPECT_EQ(icon->accessibleDescription(), QStringLiteral("另一段说明"));
    EXPECT_EQ(icon->size(), QSize(18, 18));

    // (17, 17) is the last pixel inside the 18 by 18 icon. The events go straight to the icon, so
    // the window need not be shown.
    QEnterEvent enter(QPointF(17, 17), QPointF(17, 17), QPointF(17, 17));
    QCoreApplication::sendEvent(icon, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
}

TEST_F(WorkbenchHelp, TooltipStaysAwayWhileTheBubbleShowsTheSameText) {
    auto* icon = new FormalWorkbenchHelpIcon(kMessage, {}, window.get());
    auto* bubble = new FormalWorkbenchHelpBubble(kMessage, window.get());
    icon->setCompanionBubble(bubble);
    // Hidden explicitly, since showing the window would otherwise show this child along with it
    // and the first expectation would fail.
    bubble->hide();
    window->show();
    EXPECT_TRUE(tooltipShownFor(icon)) << "no bubble: the tooltip explains";

    bubble->show();
    EXPECT_FALSE(tooltipShownFor(icon));

    // The companion's text is compared as it is now, not as it was when the two were linked.
    bubble->setMessage(QStringLiteral("别的内容"));
    EXPECT_TRUE(tooltipShownFor(icon)) << "a bubble saying something else does not hide it";
}

TEST_F(WorkbenchHelp, BubbleWrapsAt244AndGrowsDownToItsLastLine) {
    const QString longMessage = kMessage + kMessage + kMessage;
    auto* bubble = new FormalWorkbenchHelpBubble(longMessage, window.get());
    bubble->move(20, 20);
    window->show();
    bubble->show();

    const QSize card = bubble->cardSize();
    // 264 is the 244 px wrapping width plus 10 px of inset on each side.
    EXPECT_LE(card.width(), 264);
    EXPECT_GT(card.width(), 264 - 2 * 12) << "long lines fill the width but one character";
    // Measures the text independently of the bubble, with the same font and width; the height of
    // 10000 only keeps the box from limiting the result. The 16 added below is 8 px above and 8 px
    // below the text.
    const QRect textBox =
        QFontMetrics(designFont(12)).boundingRect(QRect(0, 0, 244, 10000), Qt::TextWordWrap, longMessage);
    EXPECT_GT(textBox.height(), 3 * QFontMetrics(designFont(12)).height()) << "the fixture needs several lines";
    EXPECT_GE(card.height(), textBox.height() + 16);

    // White text reaches into the card's last line, 8 above its bottom edge.
    const QImage image = bubble->grab().toImage();
    const QRect cardRect = bubble->cardRect();
    EXPECT_TRUE(colorNear(image.pixelColor(cardRect.left() + 3, cardRect.top() + 3), QColor(0x2F, 0x30, 0x35), 2));
    const int lineHeight = QFontMetrics(designFont(12)).height();
    bool whiteInLastLine = false;
    // Scans the band one line high that ends 8 px above the card's bottom edge. The card colour
    // has a lightness of about 50, so only text can pass 200; a card too short for its message
    // would leave the band empty.
    for (int y = cardRect.bottom() - 8 - lineHeight; y <= cardRect.bottom() - 8; ++y)
        for (int x = cardRect.left() + 10; x < cardRect.right() - 10; ++x)
            whiteInLastLine = whiteInLastLine || image.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(whiteInLastLine);

    // A new message must shrink the card again, in width as well as to a single line in height.
    bubble->setMessage(QStringLiteral("短"));
    EXPECT_LT(bubble->cardSize().width(), 264);
    EXPECT_NEAR(bubble->cardSize().height(), QFontMetrics(designFont(12)).height() + 16, 1);
}

TEST_F(WorkbenchHelp, BubbleLetsClicksThroughToWhatLiesBeneath) {
    auto* button = new QPushButton(QStringLiteral("下面"), window.get());
    button->setGeometry(20, 20, 200, 60);
    auto* bubble = new FormalWorkbenchHelpBubble(kMessage, window.get());
    bubble->move(0, 0);
    window->show();
    bubble->show();
    bubble->raise();
    // Without this check the test could pass merely because the bubble lies elsewhere; the point
    // is inside both widgets.
    ASSERT_TRUE(bubble->geometry().contains(QPoint(60, 40)));
    // childAt skips widgets that are transparent for mouse events, so it finds the button although
    // the bubble is raised above it.
    EXPECT_EQ(window->childAt(QPoint(60, 40)), button);
}

TEST(RuleFileSampleHelpLook, OrangeWhileHoveredOrPressedAndDimmedWhilePressed) {
    const QColor accent(0x1E, 0x6F, 0xFF);
    const QColor orange(0xF6, 0xA6, 0x23);
    struct Case {
        const char* name;
        bool hovered, pressed;
        RuleFileSampleHelpLabelLook expected;
    };
    // Covers all four combinations: either flag turns the label orange, but only pressing lowers
    // the opacity to 0.82, with or without hover.
    const Case cases[] = {
        {"rest", false, false, {accent, 1.0}},
        {"hovered", true, false, {orange, 1.0}},
        {"pressedWithoutHover", false, true, {orange, 0.82}},
        {"pressedAndHovered", true, true, {orange, 0.82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruleFileSampleHelpLabelLook({accent, c.hovered, orange}, c.pressed), c.expected);
    }
}

TEST_F(WorkbenchHelp, SampleButtonIsOrangeUntilReleased) {
    const QColor accent(0x1E, 0x6F, 0xFF);
    const QColor orange(0xF6, 0xA6, 0x23);
    auto* button = new RuleFileSampleHelpButton(QStringLiteral("文件名填写示例"), {accent, false, orange}, window.get());
    std::vector<bool> hovers;
    QObject::connect(button, &RuleFileSampleHelpButton::hoverChanged, [&hovers](bool hovered) { hovers.push_back(hovered); });
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    button->resize(button->sizeHint());
    window->show();

    // The configuration says not hovered, so the orange here can come only from the press, and the
    // release must bring back the accent at full opacity.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(button->currentLook(), (RuleFileSampleHelpLabelLook{orange, 0.82}));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(button->currentLook(), (RuleFileSampleHelpLabelLook{accent, 1.0}));
    EXPECT_EQ(clicks, 1);

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    // Exactly one entry also proves that the press and release above reported no hover change.
    EXPECT_EQ(hovers, std::vector<bool>{true});
}

} // namespace
} // namespace LQBatchRename

/*
 * Builds the real button and icon widgets, drives them with synthetic pointer events and checks
 * the pixels they draw, their sizes, their cursor and their clicks. The fixture obtains the Qt
 * application before each test body, because no widget may be created without one. A typical test
 * changes the state through hover(), unhover(), setDown() or setEnabled() and then calls picture()
 * to read the result from a transparent image, where fill and opacity can be measured directly.
 * The last test saves a sheet of the states instead of checking pixels.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceAssetIconView.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspacePrimaryButton.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceToolbarTextButton.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "support/QtTestApplication.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

DesignTheme theme() { return DesignTheme::resolve(DesignColorScheme::light, false); }

// The widget's own drawing on transparency (a top-level grab() would add the window background).
QImage picture(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Without this fill the alpha checks would read leftovers
    // wherever the widget draws nothing.
    image.fill(Qt::transparent);
    // An empty region means the whole widget. Leaving out DrawWindowBackground is what keeps
    // undrawn pixels transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void hover(QWidget& widget) {
    // The three points are the local, window and global positions. sendEvent delivers at once, so
    // the hover state has changed when this returns and the real pointer plays no part.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&widget, &enter);
}

void unhover(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

bool showsPointingHand(QWidget& widget) {
    // Both the helper child and the widget's own cursor have to agree. WA_SetCursor tells a cursor
    // set on this widget from one inherited from its parent, and a missing helper counts as no
    // pointing hand.
    const auto* cursorHover = widget.findChild<WorkbenchCursorHover*>();
    return cursorHover && cursorHover->showsCursor() && widget.testAttribute(Qt::WA_SetCursor) &&
           widget.cursor().shape() == Qt::PointingHandCursor;
}

class WorkspaceButtons : public ::testing::Test {
protected:
    void SetUp() override { qtTestApplication(); }
};

TEST_F(WorkspaceButtons, PrimaryFillFollowsHoverAndStaysDisabledUnderThePointer) {
    // Declared before the button because the click handler holds a reference to it and must not
    // outlive it.
    int clicks = 0;
    WorkspacePrimaryButton button(QStringLiteral("开始"), theme(), false, [&] { ++clicks; });
    button.show();
    // A pixel of the fill away from the caption and the rounded corners.
    const QPoint fill(8, 20);
    EXPECT_EQ(picture(button).pixelColor(fill), designQColor(theme().accent));
    hover(button);
    EXPECT_EQ(picture(button).pixelColor(fill), designQColor("#7289FE"));
    EXPECT_TRUE(showsPointingHand(button));

    // Disabled without leaving first: the button still reports itself as hovered, so the disabled
    // fill and the plain cursor must come from the enabled state and not from a lost hover.
    button.setEnabled(false);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(picture(button).pixelColor(fill), designQColor("#D5DBFC"));
    EXPECT_FALSE(showsPointingHand(button));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    // The button works again after being disabled: the accent fill returns once the pointer has
    // left, and one click is counted once.
    button.setEnabled(true);
    unhover(button);
    EXPECT_EQ(picture(button).pixelColor(fill), designQColor(theme().accent));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WorkspaceButtons, PrimaryIsDrawnAt082WhilePressed) {
    WorkspacePrimaryButton button(QStringLiteral("开始"), theme(), false, {});
    button.show();
    const QPoint fill(8, 20);
    EXPECT_EQ(picture(button).pixelColor(fill).alpha(), 255);
    // setDown shows the pressed state without a mouse press, so no click can follow from it.
    button.setDown(true);
    // 0.82 × 255 is 209.1, so alphas of 208 to 210 pass. The drop is readable as alpha because
    // picture() draws on transparency.
    EXPECT_NEAR(picture(button).pixelColor(fill).alpha(), 0.82 * 255, 1.5);
    button.setDown(false);
    EXPECT_EQ(picture(button).pixelColor(fill).alpha(), 255);
}

TEST_F(WorkspaceButtons, CompactIs110By40AndFillingSpansItsContainer) {
    // The long caption would need more than 110, which shows that the compact size ignores it.
    WorkspacePrimaryButton compact(QStringLiteral("一个相当长的开始按钮标题文字"), theme(), false, {});
    EXPECT_EQ(compact.sizeHint(), QSize(110, 40));

    QWidget container;
    auto* row = new QHBoxLayout(&container);
    // With the default margins the button could not reach the container's full 500.
    row->setContentsMargins(0, 0, 0, 0);
    // The container is the parent and deletes this button along with itself.
    auto* filling = new WorkspacePrimaryButton(QStringLiteral("开始"), theme(), true, {}, &container);
    row->addWidget(filling);
    container.resize(500, 60);
    // Showing the container applies its layout; the button's width and height are settled only
    // after that.
    container.show();
    EXPECT_EQ(filling->width(), 500);
    EXPECT_GE(filling->height(), 32);
    const int caption = QFontMetrics(filling->font()).horizontalAdvance(filling->text());
    EXPECT_GE(filling->sizeHint().width(), caption + 32);
}

TEST_F(WorkspaceButtons, ToolbarHoverFillOnlyWhileEnabled) {
    WorkspaceToolbarTextButton button(QStringLiteral("撤销"), std::nullopt, std::nullopt, theme(), {});
    button.show();
    EXPECT_EQ(button.height(), 32);
    // Left of the padding of 10, so no caption ink can reach this pixel, and halfway down the
    // height of 32, clear of the corners.
    const QPoint corner(4, 16);
    EXPECT_EQ(picture(button).pixelColor(corner).alpha(), 0);
    hover(button);
    const QColor hovered = picture(button).pixelColor(corner);
    EXPECT_NEAR(hovered.alpha(), 102, 1);
    EXPECT_NEAR(hovered.red(), 217, 1);
    // The pointer has not left, so the fill has to vanish because of the disabled state alone.
    button.setEnabled(false);
    EXPECT_EQ(picture(button).pixelColor(corner).alpha(), 0);
    EXPECT_FALSE(showsPointingHand(button));
}

TEST_F(WorkspaceButtons, ToolbarShowsTheAssetOverTheSymbolAndNothingWithoutEither) {
    const QString title = QStringLiteral("撤销");
    // The symbol comes first and the asset second here, the reverse of workspaceToolbarIconKind.
    // Both are optional strings, so swapping them would still compile.
    WorkspaceToolbarTextButton both(title, std::string("trash"), std::string("WorkspaceUndo"), theme(), {});
    WorkspaceToolbarTextButton asset(title, std::nullopt, std::string("WorkspaceUndo"), theme(), {});
    WorkspaceToolbarTextButton plain(title, std::nullopt, std::nullopt, theme(), {});
    for (auto* button : {&both, &asset, &plain}) button->show();
    // Identical pictures show that the symbol leaves no trace when an asset is given.
    EXPECT_EQ(picture(both), picture(asset));
    const int caption = QFontMetrics(plain.font()).horizontalAdvance(title);
    EXPECT_NEAR(plain.sizeHint().width(), caption + 20, 1);
    // The icon adds its square of 20 and a further 6 before the caption.
    EXPECT_EQ(both.sizeHint().width(), plain.sizeHint().width() + 26);
    // The icon's square (10…30) holds drawing only when there is an icon.
    auto inked = [](const QImage& image) {
        // Rows 6 to 25 are the square of 20 centred in the height of 32.
        for (int y = 6; y < 26; ++y)
            for (int x = 10; x < 30; ++x)
                if (image.pixelColor(x, y).alpha() > 0) return true;
        return false;
    };
    EXPECT_TRUE(inked(picture(asset)));
    const QImage plainPicture = picture(plain);
    // Without an icon the caption starts at 10, so only check the band left of it.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(plainPicture.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

TEST_F(WorkspaceButtons, ToolbarDisabledIsFadedTo052) {
    WorkspaceToolbarTextButton button(QStringLiteral("撤销"), std::nullopt, std::string("WorkspaceClearList"), theme(),
                                      {});
    button.show();
    // Takes the highest alpha in the picture instead of a fixed pixel, because the places fully
    // covered by text or icon depend on the font and the asset.
    auto strongestAlpha = [](const QImage& image) {
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        return strongest;
    };
    EXPECT_EQ(strongestAlpha(picture(button)), 255);
    button.setEnabled(false);
    // 0.52 × 255 is 132.6, so the strongest pixel must lie between 131.1 and 134.1.
    EXPECT_NEAR(strongestAlpha(picture(button)), 0.52 * 255, 1.5);
}

TEST_F(WorkspaceButtons, AssetIconKeepsTheAspectRatioInsideItsSquare) {
    // The picture is 560 × 472: at 112 it is 94.4 high, 8.8 transparent above and below. Its
    // drawing spans 87…448 of its height (rows 26…98 fitted; stretched it would be 21…106).
    WorkspaceAssetIconView icon("CreateEmptyInfo", 112);
    icon.show();
    EXPECT_EQ(icon.size(), QSize(112, 112));
    const QImage image = picture(icon);
    // Both start outside the image, so a picture with nothing drawn leaves 112 and -1 and fails
    // the two checks below.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The scale is 112 / 560 = 0.2, so the first drawn row is 8.8 + 87 × 0.2 = 26.2 and the last
    // 8.8 + 448 × 0.2 = 98.4. The tolerance of 1 still rejects the stretched result.
    EXPECT_NEAR(top, 26, 1);
    EXPECT_NEAR(bottom, 98, 1);

    // An unknown name must give an empty picture rather than a substitute. This icon is never
    // shown, since render() works on hidden widgets too.
    WorkspaceAssetIconView missing("NoSuchPicture", 20);
    const QImage nothing = picture(missing);
    for (int y = 0; y < nothing.height(); ++y)
        for (int x = 0; x < nothing.width(); ++x) ASSERT_EQ(nothing.pixelColor(x, y).alpha(), 0);
}

// A sheet of the buttons' states for people to look at (written under the build folder).
TEST_F(WorkspaceButtons, ScreenshotSheet) {
    std::vector<std::unique_ptr<QAbstractButton>> buttons;
    // State 0 is the button at rest; the others are set up in the inner loop, which handles the
    // two buttons just added.
    for (int state = 0; state < 4; ++state) {
        buttons.push_back(std::make_unique<WorkspacePrimaryButton>(QStringLiteral("开始重命名"), theme(), false,
                                                                   std::function<void()>{}));
        buttons.push_back(std::make_unique<WorkspaceToolbarTextButton>(
            QStringLiteral("添加文件"), std::nullopt, std::string("WorkspaceAddFile"), theme(), std::function<void()>{}));
        for (std::size_t index = buttons.size() - 2; index < buttons.size(); ++index) {
            QAbstractButton& button = *buttons[index];
            button.show();
            if (state == 1) hover(button);          // hovered
            if (state == 2) button.setDown(true);   // pressed
            if (state == 3) {                       // disabled under the pointer
                hover(button);
                button.setEnabled(false);
            }
        }
    }
    // Four columns of 130 and two rows of 50. A compact button of 110 × 40 drawn at offset 8, 5
    // ends at 118, 45 and stays inside its cell.
    QImage sheet(4 * 130, 2 * 50, QImage::Format_ARGB32);
    sheet.fill(QColor("#FFFFFF"));
    QPainter painter(&sheet);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        // Buttons were added in pairs, one pair for each state, so index 5 lands in column 2, row
        // 1: the pressed toolbar button.
        const int column = static_cast<int>(index / 2);
        const int row = static_cast<int>(index % 2);
        painter.drawImage(column * 130 + 8, row * 50 + 5, picture(*buttons[index]));
    }
    // The painter must let go of the image before it is saved.
    painter.end();
    // Fails when the file cannot be written; how the sheet looks is left to the reader.
    EXPECT_TRUE(sheet.save(screenshotPath(QStringLiteral("workspace-buttons.png"))));
}

} // namespace
} // namespace LQBatchRename::Testing

/*
 * Checks the inline button by clicking it and by rendering it onto a transparent image, where
 * alpha tells whether the fill or the title was painted. Each test builds its own buttons and
 * sizes them by hand, since no layout does it. Hover comes from an enter event sent directly, so
 * the real pointer plays no part.
 */
#include "App/Views/Workspace/WorkspaceInlineActionButton.h"

#include "DesignSystem/Core/DesignTheme.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/QtTestApplication.h"

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

class WorkspaceInlineActionButtonTest : public ::testing::Test {
protected:
    // Widgets cannot be created before the application exists.
    void SetUp() override { Testing::qtTestApplication(); }

    static DesignTheme theme() { return DesignTheme::resolve(DesignColorScheme::light, false); }

    static void hover(QWidget& widget) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(&widget, &enter);
    }
};

TEST_F(WorkspaceInlineActionButtonTest, NamesItselfByItsTitleAndRunsItsActionOnlyWhileEnabled) {
    QWidget window;
    WorkspaceInlineActionButton button(QStringLiteral("撤销"), {std::nullopt, std::string("WorkspaceUndo")}, theme(),
                                       &window);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("撤销"));
    // The button is at least 28 high, the height the fill test below gives it directly.
    EXPECT_GE(button.sizeHint().height(), 28);
    // 6 + 16 + 4 + the title + 6.
    EXPECT_GT(button.sizeHint().width(), 32);

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicked.count(), 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    // The count stays at 1 because a disabled button ignores the second click.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor)); // no pointing hand while disabled
}

TEST_F(WorkspaceInlineActionButtonTest, FillsOnHoverOnlyWhenEnabledAndFadesWhenDisabled) {
    struct Case {
        const char* name;
        bool enabled;
        bool hovered;
        bool filled;
    };
    // The last case is the telling one: the button reports the hover but must not paint it.
    const Case cases[] = {
        {"enabledHovered", true, true, true},
        {"enabledIdle", true, false, false},
        {"disabledHovered", false, true, false},
    };
    for (const Case& c : cases) {
        WorkspaceInlineActionButton button(QStringLiteral("撤销"), {}, theme());
        button.setAttribute(Qt::WA_TranslucentBackground, false);
        button.resize(80, 28);
        // Set before the hover, so the enter event reaches a button that is already disabled.
        button.setEnabled(c.enabled);
        if (c.hovered) hover(button);
        EXPECT_EQ(button.isHovered(), c.hovered) << c.name;
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty flags leave out the window background, so any alpha found belongs to the button's
        // own painting.
        button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // A point in the left padding, clear of the text.
        const QColor corner = QColor::fromRgba(image.pixel(2, 14));
        if (c.filled) {
            // QColor::name() leaves out the alpha, which is why opacity is checked separately.
            EXPECT_EQ(corner.name(), QStringLiteral("#ecedef")) << c.name;
            EXPECT_EQ(corner.alpha(), 255) << c.name;
        } else {
            EXPECT_EQ(corner.alpha(), 0) << c.name;
        }
    }
}

TEST_F(WorkspaceInlineActionButtonTest, DrawsItsTitleInTheMutedInkAtReducedOpacityWhenDisabled) {
    // Returns the highest alpha anywhere in the picture, which is reached inside the title's
    // strokes because an idle button has no fill.
    const auto darkestAlpha = [](bool enabled) {
        WorkspaceInlineActionButton button(QStringLiteral("撤销撤销"), {}, theme());
        button.resize(button.sizeHint());
        button.setEnabled(enabled);
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    EXPECT_GE(darkestAlpha(true), 250);
    // 0.45 × 255 = 114.75 is cut to 114, and 2 more for rounding makes the limit 116.
    EXPECT_LE(darkestAlpha(false), static_cast<int>(0.45 * 255) + 2);
}

} // namespace
} // namespace LQBatchRename

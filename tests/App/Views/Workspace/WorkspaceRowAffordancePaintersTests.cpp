/*
 * Paints the pieces of a list row into off-screen images and judges them by their pixels: how
 * opaque they are, what colour they have, and whether two pictures differ. Most images start fully
 * transparent, so any alpha above zero is ink from the painter under test. The other tests look at
 * what the painters report or trigger: missing pictures, a label that could not show all its text,
 * and the text the copy menu passes on. Two of the tests cover the status label, one of them in a
 * strip of six rows that is also saved as a picture.
 */
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"

#include "App/Workspace/WorkspaceRowStatus.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "support/QtTestApplication.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace LQBatchRename {
namespace {

namespace A = WorkspaceRowAffordances;

class WorkspaceRowAffordancePainters : public ::testing::Test {
protected:
    // Fonts, pixmaps and widgets need the application object, so it is made before each test body
    // runs.
    void SetUp() override { Testing::qtTestApplication(); }

    // Runs one draw call on a transparent canvas. The painter is ended before the image is
    // returned, so the drawing is complete and nothing still holds the image.
    static QImage paint(const QSize& size, const std::function<void(QPainter&)>& draw) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        return image;
    }

    // The strongest alpha in the image: 0 means nothing was drawn, 255 that at least one pixel is
    // opaque. It serves to check a reduced opacity without knowing where the ink lies.
    static int maximumAlpha(const QImage& image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    }
};

TEST_F(WorkspaceRowAffordancePainters, EveryPictureTheRowPiecesNameIsInTheResources) {
    for (const char* name : {"WorkspaceFileStatusNotice", "WorkspaceFileStatusWarning", "WorkspaceFileStatusCancel",
                             "WorkspaceListOpenDirectory", "WorkspaceListOpenDirectoryHover", "WorkspaceListDelete",
                             "WorkspaceListDeleteHover"}) {
        EXPECT_FALSE(designAssetPath(name).isEmpty()) << name;
        EXPECT_FALSE(designAssetPixmap(name, QSize(24, 24)).isNull()) << name;
    }
    // The names chosen by rowButtonLook are looked up as well, so a button that names a picture
    // outside the list above is still checked.
    for (const auto kind : {WorkspaceRowButtonKind::reveal, WorkspaceRowButtonKind::remove}) {
        const auto look = A::rowButtonLook(kind, false);
        EXPECT_FALSE(designAssetPath(*look.assetName).isEmpty());
        EXPECT_FALSE(designAssetPath(*look.hoverAssetName).isEmpty());
    }
}

TEST_F(WorkspaceRowAffordancePainters, GripDotsAreGreyAndFadeWhenTheGripIsDisabled) {
    const QRectF grip(0, 0, 48, 60);
    // The first dot spans 20.5 … 23 across and 22 … 24.5 down; its centre pixel is (21, 23).
    const QImage enabled = paint({48, 60}, [&](QPainter& p) { A::paintGripDots(p, grip, true); });
    // The dot covers this pixel completely, so its alpha is close to full; the margin of 40 around
    // the grey leaves room for colour conversion. The second column starts at 25, which leaves the
    // pixel at x = 24 between the two blank.
    const QRgb dot = enabled.pixel(21, 23);
    EXPECT_GE(qAlpha(dot), 200);
    EXPECT_NEAR(qRed(QColor::fromRgba(dot).toRgb().rgba()), 0xB0, 40);
    // Between the columns and outside the block nothing is drawn.
    EXPECT_EQ(qAlpha(enabled.pixel(24, 30)), 0);
    EXPECT_EQ(qAlpha(enabled.pixel(5, 5)), 0);

    const QImage disabled = paint({48, 60}, [&](QPainter& p) { A::paintGripDots(p, grip, false); });
    // A disabled grip is drawn at no more than 45 % opacity: 0.45 * 255 is 114 after the cast,
    // plus 2 for rounding.
    EXPECT_LE(maximumAlpha(disabled), static_cast<int>(0.45 * 255) + 2);
    EXPECT_GT(maximumAlpha(disabled), 0);
}

TEST_F(WorkspaceRowAffordancePainters, TheHoverBoxIsWhiteWithAnAccentEdgeOnlyWhileActive) {
    // The box spans 10 to 110 across and 10 to 50 down. So (60, 30) is its middle, (60, 10) lies
    // on the top edge, and (5, 5) is outside.
    const QRectF box(10, 10, 100, 40);
    const QImage active = paint({120, 60}, [&](QPainter& p) { A::paintFilenameHoverChrome(p, box, true); });
    EXPECT_EQ(active.pixel(60, 30), qRgba(255, 255, 255, 255));
    const QColor edge = QColor::fromRgba(active.pixel(60, 10));
    // White and grey have equal red and blue, so more blue than red shows the accent even when the
    // edge is blended with the white fill.
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_GT(edge.blue(), edge.red()); // the accent #7289FE
    EXPECT_EQ(qAlpha(active.pixel(5, 5)), 0);

    const QImage idle = paint({120, 60}, [&](QPainter& p) { A::paintFilenameHoverChrome(p, box, false); });
    EXPECT_EQ(maximumAlpha(idle), 0);
}

TEST_F(WorkspaceRowAffordancePainters, ARowIconButtonShowsItsHoverPictureOnlyWhileHoveredAndEnabled) {
    const QRectF square(0, 0, 32, 32);
    // The disabled state goes into the look and the hover state into the paint call, so all four
    // combinations can be compared.
    const auto draw = [&](bool disabled, bool hovered) {
        const auto look = A::rowButtonLook(WorkspaceRowButtonKind::remove, disabled);
        return paint({32, 32}, [&](QPainter& p) { A::paintRowIconButton(p, square, look, hovered); });
    };
    const QImage normal = draw(false, false);
    const QImage hovered = draw(false, true);
    EXPECT_NE(normal, hovered);
    EXPECT_EQ(maximumAlpha(normal), 255);

    const QImage disabled = draw(true, false);
    // Hovering a disabled button changes nothing, so both pictures must be identical.
    EXPECT_EQ(draw(true, true), disabled);
    // The normal picture at 52 % opacity.
    EXPECT_LE(maximumAlpha(disabled), static_cast<int>(0.52 * 255) + 2);
    EXPECT_GT(maximumAlpha(disabled), 0);

    // Without a picture or a symbol nothing is drawn (the square still answers clicks).
    A::RowIconButtonLook empty;
    EXPECT_EQ(maximumAlpha(paint({32, 32}, [&](QPainter& p) { A::paintRowIconButton(p, square, empty, true); })), 0);

    // A symbol darkens while hovered.
    A::RowIconButtonLook symbol;
    // With a symbol and no picture names, the symbol is what gets drawn.
    symbol.systemImage = "xmark";
    const QImage symbolIdle = paint({32, 32}, [&](QPainter& p) { A::paintRowIconButton(p, square, symbol, false); });
    const QImage symbolHover = paint({32, 32}, [&](QPainter& p) { A::paintRowIconButton(p, square, symbol, true); });
    EXPECT_NE(symbolIdle, symbolHover);
}

TEST_F(WorkspaceRowAffordancePainters, APlainLabelReportsAndMarksTextItCouldNotShow) {
    const QFont font = A::listFont();
    struct Case {
        const char* name;
        QString text;
        std::optional<int> lineLimit;
        double height;
        bool truncated;
    };
    // All labels are 120 px wide. With a line limit, the limit decides even when there is height
    // to spare; without one, the height decides. A line break in the text counts as a line: "a\nb"
    // is cut at a limit of 1 and fits at 2.
    const Case cases[] = {
        {"fits", QStringLiteral("/tmp/a"), 1, 40, false},
        {"longOnOneLine", QString(200, QChar('x')), 1, 200, true},
        {"longWithoutLimitFillsTheHeight", QString(200, QChar('x')), std::nullopt, 40, true},
        {"longWithRoomAndNoLimit", QString(30, QChar('x')), std::nullopt, 2000, false},
        {"explicitBreakPastTheLimit", QStringLiteral("a\nb"), 1, 200, true},
        {"explicitBreakWithinTheLimit", QStringLiteral("a\nb"), 2, 200, false},
    };
    for (const Case& c : cases) {
        bool truncated = false;
        // The picture is thrown away here; what matters is the result of the paint call, carried
        // out of the lambda by reference.
        paint({120, static_cast<int>(c.height)}, [&](QPainter& p) {
            truncated = A::paintFastListLabel(p, QRectF(0, 0, 120, c.height), c.text, c.lineLimit, font);
        });
        EXPECT_EQ(truncated, c.truncated) << c.name;
    }
}

TEST_F(WorkspaceRowAffordancePainters, TheCopyMenuCopiesTheFullTextNotTheVisiblePart) {
    const QString full = QStringLiteral("/a/very/long/path/") + QString(300, QChar('d'));
    QString copied;
    QWidget parent;
    // The menu hands the text to this callback, so the test needs no system clipboard.
    QMenu* menu = A::makeCopyMenu(&parent, full, [&](const QString& text) { copied = text; });
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("复制"));
    // Triggers the action directly, without opening the menu.
    menu->actions().front()->trigger();
    EXPECT_EQ(copied, full);
}

// The status column draws the lines it laid out for a text, in a box and a font: each text keeps its
// own lines, in a row of its height and in its font, however often and in whatever order the rows
// are painted.
TEST_F(WorkspaceRowAffordancePainters, AStatusLabelShowsItsOwnTextInItsOwnRowAndFont) {
    // The canvas has the same size for every call. Images of different sizes are unequal anyway,
    // so with a fixed size a difference must come from the drawn label.
    const auto label = [](const WorkspaceRowStatus& status, double rowHeight, const QFont& font) {
        return paint(QSize(160, 64), [&](QPainter& painter) {
            A::paintStatusLabel(painter, QRectF(0, 0, 112, rowHeight),
                                WorkspaceRowStatusLabel::presentation(status, WorkspaceListKind::rename), font);
        });
    };
    QFont larger = A::listFont();
    larger.setPixelSize(larger.pixelSize() + 6);
    const QImage succeeded = label(WorkspaceRowStatus::succeeded(), 40, A::listFont());
    const QImage notStarted = label(WorkspaceRowStatus::notStarted(), 40, A::listFont());
    const QImage taller = label(WorkspaceRowStatus::succeeded(), 64, A::listFont());
    const QImage large = label(WorkspaceRowStatus::succeeded(), 40, larger);
    EXPECT_NE(succeeded, notStarted);
    EXPECT_NE(succeeded, taller);
    EXPECT_NE(succeeded, large);
    // Painted again after other texts, heights and fonts, each label must match its first picture.
    // Lines kept from a different text, box or font would show up as a difference.
    EXPECT_EQ(label(WorkspaceRowStatus::notStarted(), 40, A::listFont()), notStarted);
    EXPECT_EQ(label(WorkspaceRowStatus::succeeded(), 40, A::listFont()), succeeded);
}

TEST_F(WorkspaceRowAffordancePainters, AStatusStripForReview) {
    // The order matters below: row 0 is the failed status, which has an icon, and row 4 the
    // succeeded one.
    const WorkspaceRowStatus statuses[] = {WorkspaceRowStatus::failed("rename-resource-busy"),
                                           WorkspaceRowStatus::warning(), WorkspaceRowStatus::cancelled(),
                                           WorkspaceRowStatus::previewReady(), WorkspaceRowStatus::succeeded(),
                                           WorkspaceRowStatus::notStarted()};
    const int rowHeight = 40;
    QImage strip(200, rowHeight * static_cast<int>(std::size(statuses)), QImage::Format_ARGB32_Premultiplied);
    // Filled with opaque white, so here ink means any pixel that is not white, unlike the alpha
    // checks above.
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int y = 0;
    for (const auto& status : statuses) {
        const auto presentation = WorkspaceRowStatusLabel::presentation(status, WorkspaceListKind::rename);
        A::paintStatusLabel(painter, QRectF(0, y, 112, rowHeight), presentation, A::listFont());
        // The first row shows the hovered reveal button and an enabled remove button. The rows
        // below show the reveal button at rest and the remove button disabled.
        A::paintRowIconButton(painter, QRectF(126, y + 4, 32, 32),
                              A::rowButtonLook(WorkspaceRowButtonKind::reveal, false), y == 0);
        A::paintRowIconButton(painter, QRectF(162, y + 4, 32, 32),
                              A::rowButtonLook(WorkspaceRowButtonKind::remove, y != 0), false);
        y += rowHeight;
    }
    // Ends the painting before the strip's pixels are read and the picture is saved.
    painter.end();
    // A row with an icon puts ink in the icon's square (20 … 34); a row without leaves it blank.
    const auto inkIn = [&](int row, int x0, int x1) {
        // Scans the whole height of one row; x0 is included and x1 is not.
        for (int yy = row * rowHeight; yy < (row + 1) * rowHeight; ++yy)
            for (int x = x0; x < x1; ++x)
                if (strip.pixel(x, yy) != qRgba(255, 255, 255, 255)) return true;
        return false;
    };
    EXPECT_TRUE(inkIn(0, 20, 34));
    EXPECT_FALSE(inkIn(4, 0, 20)); // nothing before the text's start
    EXPECT_TRUE(strip.save(Testing::screenshotPath(QStringLiteral("workspace-row-status-strip.png"))));
}

} // namespace
} // namespace LQBatchRename

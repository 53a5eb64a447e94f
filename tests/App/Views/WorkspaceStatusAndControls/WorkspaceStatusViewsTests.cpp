#include "App/Views/WorkspaceStatusAndControls/WorkspaceCircularProgressOverlay.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceRenameSuccessToast.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/QtTestApplication.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTest>
#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

using Line = WorkspaceSuccessToast::Line;

DesignTheme workspaceStatusViewsTheme() { return DesignTheme::resolve(DesignColorScheme::light, false); }

// The widget's own drawing on transparency (a top-level grab() would add the window background).
QImage workspaceStatusViewsPicture(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The columns of `row` in which the picture is drawn (alpha above 0): first and last.
std::pair<int, int> inkedSpan(const QImage& image, int row) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, row).alpha() == 0) continue;
        if (first < 0) first = x;
        last = x;
    }
    return {first, last};
}

bool isAccentLike(const QColor& color, const QColor& accent) {
    return std::abs(color.red() - accent.red()) < 40 && std::abs(color.green() - accent.green()) < 40 &&
           std::abs(color.blue() - accent.blue()) < 40;
}

bool isWhiteLike(const QColor& color) { return color.red() > 215 && color.green() > 215 && color.blue() > 215; }

class WorkspaceStatusViews : public ::testing::Test {
protected:
    void SetUp() override { qtTestApplication(); }
};

TEST_F(WorkspaceStatusViews, CompactToastIsAFixedBadgeShrunkByANarrowArea) {
    WorkspaceRenameSuccessToast toast(WorkspaceSuccessToast("🎉", "文件命名成功"), 600);
    toast.show();
    EXPECT_EQ(toast.size(), QSize(142, 46));
    EXPECT_EQ(toast.objectName(), QStringLiteral("workspace-rename-success-toast"));
    EXPECT_TRUE(toast.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast.accessibleName(), QStringLiteral("🎉 文件命名成功"));
    // The badge: black at 0.6 from edge to edge.
    const QImage wide = workspaceStatusViewsPicture(toast);
    EXPECT_EQ(inkedSpan(wide, 2), std::make_pair(0, 141));
    EXPECT_NEAR(wide.pixelColor(10, 2).alpha(), 0.6 * 255, 1.5);

    toast.setAvailableWidth(100);
    EXPECT_EQ(toast.badgeWidth(), 68);
    EXPECT_EQ(toast.height(), 46);
    const QImage narrow = workspaceStatusViewsPicture(toast);
    // The message keeps its width; the badge is 68 wide in the middle.
    const auto [first, last] = inkedSpan(narrow, 2);
    EXPECT_EQ(last - first + 1, 68);
    EXPECT_EQ(first, (toast.width() - 68) / 2);
}

TEST_F(WorkspaceStatusViews, OtherToastIsPaddedAndWrapsALongMessage) {
    WorkspaceRenameSuccessToast oneLine(WorkspaceSuccessToast("🎉", "已复制"), 800);
    const double lineHeight = QFontMetricsF(designFont(18)).height();
    auto padded = [&](int lines) { return static_cast<int>(std::ceil(lines * lineHeight + 4 * (lines - 1) + 24)); };
    EXPECT_EQ(oneLine.width(), 160);
    EXPECT_EQ(oneLine.height(), padded(1));

    const std::string message = "这是一条非常长的消息，它远远超过了四百八十个点的宽度，所以它必须换成好几行来显示才行";
    WorkspaceRenameSuccessToast wrapped(WorkspaceSuccessToast("🚫", message), 1200);
    EXPECT_EQ(wrapped.width(), 480);
    EXPECT_GE(wrapped.height(), padded(2) - 4);

    WorkspaceRenameSuccessToast twoLines(
        WorkspaceSuccessToast(std::vector<Line>{{"🎉", "文件命名成功"}, {"🎉", "文件夹命名成功"}}), 800);
    EXPECT_FALSE(twoLines.compactFrameWidth());
    EXPECT_EQ(twoLines.height(), padded(2));
    EXPECT_EQ(twoLines.accessibleName(), QStringLiteral("🎉 文件命名成功\n🎉 文件夹命名成功"));

    WorkspaceRenameSuccessToast empty(WorkspaceSuccessToast(std::vector<Line>{}), 800);
    EXPECT_EQ(empty.size(), QSize(160, 24));
    EXPECT_TRUE(empty.accessibleName().isEmpty());
}

// A message the badge is sized for stays on one line: below the widest badge, no message wraps its
// last character, whatever the fractions of its glyphs' widths and of its symbol's.
TEST_F(WorkspaceStatusViews, AMessageTheBadgeIsSizedForStaysOnOneLine) {
    const double lineHeight = QFontMetricsF(designFont(18)).height();
    const int oneLine = static_cast<int>(std::ceil(lineHeight + 24));
    const QString text = QStringLiteral("Ravi jij 所选模板不是 .docx 文件，il faut réessayer ffl 1.5 MB");
    for (const char* symbol : {"🚫", "🎉", "⚠️", ""}) {
        for (qsizetype length = 1; length <= text.size(); ++length) {
            const std::string message = text.left(length).toStdString();
            WorkspaceRenameSuccessToast toast(WorkspaceSuccessToast(symbol, message), 1200);
            if (toast.compactFrameWidth() || toast.width() >= 480) continue;
            EXPECT_EQ(toast.height(), oneLine) << symbol << " " << message;
        }
    }
}

// The horizontal extent of each line of white text in `image`: rows holding white pixels, grouped
// where they touch, each line's leftmost to rightmost white pixel. A run of rows that ends within
// one line height (`lineHeight`, the font's) of where its line began is part of that line: a glyph's
// thin tail below the baseline can come apart from it by a faint row with some fonts.
std::vector<int> whiteLineWidths(const QImage& image, double lineHeight) {
    struct Run {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
    };
    std::vector<Run> runs;
    bool inRun = false;
    for (int y = 0; y <= image.height(); ++y) {
        int rowLeft = -1;
        int rowRight = -1;
        for (int x = 0; y < image.height() && x < image.width(); ++x) {
            if (!isWhiteLike(image.pixelColor(x, y)) || image.pixelColor(x, y).alpha() < 200) continue;
            if (rowLeft < 0) rowLeft = x;
            rowRight = x;
        }
        if (rowLeft < 0) {
            inRun = false;
            continue;
        }
        const bool joinsLine = !runs.empty() && (inRun || y - runs.back().top + 1 <= lineHeight);
        if (!joinsLine) {
            runs.push_back({y, y, rowLeft, rowRight});
        } else {
            Run& run = runs.back();
            run.bottom = y;
            run.left = std::min(run.left, rowLeft);
            run.right = std::max(run.right, rowRight);
        }
        inRun = true;
    }
    std::vector<int> widths;
    for (const Run& run : runs) widths.push_back(run.right - run.left + 1);
    return widths;
}

// A message too long for one line wraps into balanced lines: its last line never holds a lone
// character or two left over from the line above. Every prefix of a long failure message, in the
// list area of the least window (508 px) and a narrower one.
TEST_F(WorkspaceStatusViews, AWrappedMessageLeavesNoLoneCharacterOnItsLastLine) {
    const QString text = QStringLiteral("12个文件重命名失败（文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i "
                                        "解除该属性后重试）");
    const double glyph = QFontMetricsF(designFont(18)).horizontalAdvance(QStringLiteral("件"));
    const double lineHeight = QFontMetricsF(designFont(18)).height();
    for (const double area : {508.0, 360.0}) {
        for (qsizetype length = 10; length <= text.size(); ++length) {
            const std::string message = text.left(length).toStdString();
            WorkspaceRenameSuccessToast toast(WorkspaceSuccessToast("🚫", message), area);
            const std::vector<int> lines = whiteLineWidths(workspaceStatusViewsPicture(toast), lineHeight);
            if (lines.size() < 2) continue;
            EXPECT_GT(lines.back(), 2.5 * glyph) << area << " " << message << " lines " << lines.size();
        }
    }
}

TEST_F(WorkspaceStatusViews, ToastFactoryReadsTheToastAndFollowsTheAreaWidth) {
    QWidget area;
    area.resize(600, 400);
    area.show();
    std::optional<WorkspaceSuccessToast> current = WorkspaceSuccessToast("🎉", "修改成功");
    const auto factory = workspaceSuccessToastFactory([&] { return current; });
    auto* toast = qobject_cast<WorkspaceRenameSuccessToast*>(factory(&area));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), &area);
    EXPECT_EQ(toast->width(), 142);
    area.resize(150, 400);
    EXPECT_EQ(toast->width(), 118);

    current = WorkspaceSuccessToast("🎉", "文件夹命名成功");
    // The area calls refresh by name: it does not know the type.
    ASSERT_TRUE(QMetaObject::invokeMethod(toast, "refresh"));
    EXPECT_EQ(toast->compactFrameWidth(), 160.0);
    EXPECT_EQ(toast->badgeWidth(), 118);
}

std::unique_ptr<WorkspaceCircularProgressOverlay> overlay(double fraction, bool indeterminate,
                                                          std::optional<std::string> detail) {
    auto view = std::make_unique<WorkspaceCircularProgressOverlay>(
        WorkspaceProgressPresentation(WorkspaceProgressStage::processing, fraction, indeterminate, std::move(detail)),
        workspaceStatusViewsTheme());
    view->show();
    return view;
}

TEST_F(WorkspaceStatusViews, RingFillsClockwiseFromTwelve) {
    const QColor accent = designQColor(workspaceStatusViewsTheme().accent);
    for (const double fraction : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(fraction);
        const auto view = overlay(fraction, false, std::nullopt);
        EXPECT_EQ(view->objectName(), QStringLiteral("workspace-circular-progress"));
        EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QImage image = workspaceStatusViewsPicture(*view);
        const QRect card((view->width() - 88) / 2, (view->height() - 88) / 2, 88, 88);
        // The ring is centred across the card; find its row from the track's leftmost stroke.
        const int centreX = card.center().x() + 1;
        int ringTop = -1;
        for (int y = card.top(); y < card.bottom() && ringTop < 0; ++y)
            if (isWhiteLike(image.pixelColor(centreX, y)) || isAccentLike(image.pixelColor(centreX, y), accent))
                ringTop = y;
        ASSERT_GE(ringTop, 0);
        const int radius = 21;
        const int centreY = ringTop + radius + 1;
        // Half past one, half past four, half past seven, half past ten on the ring.
        for (const double degrees : {45.0, 135.0, 225.0, 315.0}) {
            const double angle = degrees * M_PI / 180.0;
            const QColor colour = image.pixelColor(static_cast<int>(std::lround(centreX + radius * std::sin(angle))),
                                                   static_cast<int>(std::lround(centreY - radius * std::cos(angle))));
            const bool filled = degrees < fraction * 360.0;
            EXPECT_EQ(isAccentLike(colour, accent), filled) << degrees << " " << colour.name().toStdString();
            EXPECT_EQ(isWhiteLike(colour), !filled) << degrees << " " << colour.name().toStdString();
        }
        EXPECT_EQ(view->accessibleDescription(),
                  QString::number(static_cast<int>(std::lround(fraction * 100))) + QLatin1Char('%'));
        EXPECT_EQ(view->accessibleName(), QStringLiteral("处理中..."));
    }
}

TEST_F(WorkspaceStatusViews, CardSizesFollowTheDetail) {
    const int margin = (overlay(0.3, false, std::nullopt)->width() - 88) / 2;
    struct Case {
        std::optional<std::string> detail;
        QSize card;
        QString value;
    };
    for (const Case& c : {Case{std::nullopt, {88, 88}, QStringLiteral("正在扫描")},
                          Case{"文件数量过多，请稍等一会", {184, 120}, QStringLiteral("文件数量过多，请稍等一会")},
                          Case{"已发现 3 个", {184, 88}, QStringLiteral("已发现 3 个")}}) {
        const auto view = overlay(0, true, c.detail);
        EXPECT_EQ(view->size(), c.card + QSize(2 * margin, 2 * margin));
        EXPECT_EQ(view->accessibleDescription(), c.value);
        // The card's fill, black at 0.6, just inside its left edge at mid height.
        const QColor fill = workspaceStatusViewsPicture(*view).pixelColor(margin + 1, view->height() / 2);
        EXPECT_NEAR(fill.alpha(), 0.6 * 255, 12);
        EXPECT_LT(fill.red(), 20);
    }
}

TEST_F(WorkspaceStatusViews, OverlayGrowsFrom096AndBrightensWithItsFade) {
    const auto view = overlay(0.5, false, std::nullopt);
    const int margin = (view->width() - 88) / 2;
    const QPoint insideEdge(margin + 1, view->height() / 2);
    const QPoint inside(margin + 6, view->height() / 2);
    EXPECT_GT(workspaceStatusViewsPicture(*view).pixelColor(insideEdge).alpha(), 100);

    view->setFadeOpacity(0);
    EXPECT_DOUBLE_EQ(view->appearanceScale(), 0.96);
    EXPECT_EQ(workspaceStatusViewsPicture(*view).pixelColor(inside).alpha(), 0) << "transparent at the start of a fade";
    view->setFadeOpacity(0.5);
    EXPECT_DOUBLE_EQ(view->appearanceScale(), 0.98);
    // At 0.98 the 88-wide card lies 0.88 further in on each side; its fill (black at 0.6, over its
    // shadow) is drawn at half opacity.
    const QColor half = workspaceStatusViewsPicture(*view).pixelColor(inside);
    EXPECT_NEAR(half.alpha(), 0.5 * 0.6 * 255, 25);
    EXPECT_LT(half.red(), 20);
    EXPECT_EQ(view->graphicsEffect(), nullptr);
    view->setFadeOpacity(1);
    EXPECT_DOUBLE_EQ(view->appearanceScale(), 1.0);
    EXPECT_GT(workspaceStatusViewsPicture(*view).pixelColor(insideEdge).alpha(), 100);
    EXPECT_NEAR(workspaceStatusViewsPicture(*view).pixelColor(inside).alpha(), 0.6 * 255, 15);
}

// However many presentations arrive, one per event-loop turn, the card repaints at most once per
// frame, and its last presentation is the one drawn.
TEST_F(WorkspaceStatusViews, OverlayRepaintsAtMostOncePerFrame) {
    QWidget area;
    area.resize(400, 300);
    auto* view = new WorkspaceCircularProgressOverlay(
        WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, false, std::nullopt), workspaceStatusViewsTheme(), &area);
    area.show();
    QCoreApplication::processEvents();
    struct Counter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
        int paints = 0;
    } counter;
    view->installEventFilter(&counter);

    QElapsedTimer clock;
    clock.start();
    for (int step = 1; step <= 400; ++step) {
        view->setPresentation(
            WorkspaceProgressPresentation(WorkspaceProgressStage::importing, step / 400.0, false, std::nullopt));
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    // Frames that could have passed (a coarse timer may fire 5 % early), one at the start.
    constexpr qint64 kFrame = 16; // milliseconds
    const qint64 frames = elapsed / (kFrame * 95 / 100) + 2;
    EXPECT_LE(counter.paints, frames) << "over " << elapsed << " ms";
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0 && view->accessibleDescription() == "100%"; }, 2000));
    const int settled = counter.paints;
    QTest::qWait(3 * kFrame);
    EXPECT_GE(counter.paints, settled);
    EXPECT_EQ(view->presentation().percentage(), 100);
}

// While the total is unknown the spinner turns at frame rate: each turn repaints the spinner, not
// the whole card, and so the list under the translucent card is repainted only behind the spinner.
TEST_F(WorkspaceStatusViews, ATurnOfTheSpinnerRepaintsOnlyTheSpinner) {
    QWidget area;
    area.resize(400, 300);
    auto* view = new WorkspaceCircularProgressOverlay(
        WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, std::nullopt), workspaceStatusViewsTheme(), &area);
    view->move(100, 100);
    area.show();
    struct Regions : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
            return false;
        }
        std::vector<QRect> rects;
    } card, under;
    view->installEventFilter(&card);
    area.installEventFilter(&under);
    // The first paint draws the card whole; the turns after it are what is looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.rects.empty(); }, 2000));
    card.rects.clear();
    under.rects.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.rects.size() >= 5; }, 3000)) << "the spinner did not turn";

    const QRect whole = view->rect();
    const QPoint ringCentre(whole.center().x(), whole.center().y());
    for (const QRect& rect : card.rects) {
        EXPECT_LT(rect.width() * rect.height(), whole.width() * whole.height() / 4) << "the card repainted whole";
        EXPECT_TRUE(rect.adjusted(-12, -12, 12, 12).contains(ringCentre)) << "a repaint away from the spinner";
    }
    const QRect cardInArea = whole.translated(view->pos());
    for (const QRect& rect : under.rects) {
        EXPECT_LT(rect.width() * rect.height(), cardInArea.width() * cardInArea.height() / 4)
            << "the area under the card repainted whole";
    }
}

TEST_F(WorkspaceStatusViews, OverlayFactoryRefreshesFromItsSources) {
    QWidget area;
    std::optional<WorkspaceProgressPresentation> current =
        WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, std::nullopt);
    const auto factory = workspaceProgressOverlayFactory([&] { return current; }, [] { return workspaceStatusViewsTheme(); });
    auto* view = qobject_cast<WorkspaceCircularProgressOverlay*>(factory(&area));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("正在扫描"));

    current = WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0.25, false, std::nullopt);
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "refresh"));
    EXPECT_EQ(view->accessibleName(), QStringLiteral("处理中..."));
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("25%"));
    // Once the presentation is gone the overlay keeps its last picture while it fades out.
    current.reset();
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "refresh"));
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("25%"));
}

// A sheet of the states for people to look at (written under the build folder).
TEST_F(WorkspaceStatusViews, ScreenshotSheet) {
    std::vector<std::unique_ptr<QWidget>> views;
    views.push_back(std::make_unique<WorkspaceRenameSuccessToast>(WorkspaceSuccessToast("🎉", "文件命名成功"), 600));
    views.push_back(std::make_unique<WorkspaceRenameSuccessToast>(
        WorkspaceSuccessToast(std::vector<Line>{{"🎉", "成功创建 12 个文件"}, {"🚫", "3 个文件创建失败（磁盘空间不足）"}}),
        600));
    views.push_back(overlay(0.42, false, std::nullopt));
    views.push_back(overlay(0, true, std::nullopt));
    views.push_back(overlay(0, true, "文件数量过多，请稍等一会"));
    views.push_back(overlay(0.8, false, "已处理 80 个"));
    int width = 0;
    int height = 0;
    for (const auto& view : views) {
        width += view->width() + 12;
        height = std::max(height, view->height());
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(QColor("#F4F5F7"));
    QPainter painter(&sheet);
    int x = 0;
    for (const auto& view : views) {
        painter.drawImage(x, 0, workspaceStatusViewsPicture(*view));
        x += view->width() + 12;
    }
    painter.end();
    EXPECT_TRUE(sheet.save(screenshotPath(QStringLiteral("workspace-status-views.png"))));
}

} // namespace
} // namespace LQBatchRename::Testing

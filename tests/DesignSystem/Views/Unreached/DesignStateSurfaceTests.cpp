/*
 * Builds state cards from a state and optional detail, progress, retry and undo, then checks what
 * each card shows and does. The tests reach inner widgets by object name, such as
 * design-state-retry, so renaming one in the card breaks the lookups here. The fixture's make()
 * sizes a card but does not show it; tests that use the mouse or compare button positions call
 * show() first.
 */
#include "DesignSystem/Views/Unreached/DesignStateSurface.h"

#include "DesignSystem/Core/DesignStateCatalog.h"
#include "support/QtTestApplication.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename {
namespace {

using S = DesignComponentState;

class DesignStateSurfaceView : public ::testing::Test {
protected:
    void SetUp() override { Testing::qtTestApplication(); }

    // What is left out is absent: no detail, no progress, and an empty function, which gives no
    // button. The caller owns the card, which has no parent.
    static std::unique_ptr<DesignStateSurface> make(S state, std::optional<std::string> detail = std::nullopt,
                                                    std::optional<double> progress = std::nullopt,
                                                    std::function<void()> retry = {}, std::function<void()> undo = {}) {
        auto surface = std::make_unique<DesignStateSurface>(state, std::move(detail), progress, std::move(retry),
                                                            std::move(undo));
        surface->resize(360, surface->sizeHint().height());
        return surface;
    }
};

TEST_F(DesignStateSurfaceView, IsOneAccessibleElementNamedByTheStateLabelAndHint) {
    const auto surface = make(S::permissionLimited, std::string("3 个项目"));
    EXPECT_EQ(surface->accessibleName(), QStringLiteral("权限受限"));
    // The description carries the state's hint; the detail passed in appears in its own label.
    EXPECT_EQ(surface->accessibleDescription(), QStringLiteral("请授权文件访问权限后重试"));
    EXPECT_EQ(surface->findChild<QLabel*>("design-state-label")->text(), QStringLiteral("权限受限"));
    EXPECT_EQ(surface->findChild<QLabel*>("design-state-detail")->text(), QStringLiteral("3 个项目"));
}

// An empty string counts the same as no detail: the label is not created at all, so a lookup
// returns null.
TEST_F(DesignStateSurfaceView, ShowsNoDetailLineForAnEmptyDetail) {
    EXPECT_EQ(make(S::error, std::string())->findChild<QLabel*>("design-state-detail"), nullptr);
    EXPECT_EQ(make(S::error)->findChild<QLabel*>("design-state-detail"), nullptr);
}

// One row of the table. The fill is given in thousandths so that it does not depend on the bar's
// own range, and the readout is not looked at where no bar is expected.
struct BarCase {
    const char* name;
    S state;
    std::optional<double> progress;
    int permille; // of the bar's range; -1: no bar
    const char* readout;
};

class DesignStateSurfaceBar : public DesignStateSurfaceView, public ::testing::WithParamInterface<BarCase> {};

TEST_P(DesignStateSurfaceBar, ShowsTheClampedBarOnlyForProgressWithAValue) {
    const BarCase& c = GetParam();
    const auto surface = make(c.state, std::nullopt, c.progress);
    auto* bar = surface->findChild<QProgressBar*>("design-state-progress");
    if (c.permille < 0) {
        EXPECT_EQ(bar, nullptr);
        return;
    }
    ASSERT_NE(bar, nullptr);
    // Scales the expected thousandths to whatever range the bar uses: 456 on a range of 0 to 1000
    // gives 456, and on 0 to 100 it would give 45 by integer division.
    EXPECT_EQ(bar->value() - bar->minimum(), c.permille * (bar->maximum() - bar->minimum()) / 1000);
    EXPECT_EQ(bar->text(), QString::fromUtf8(c.readout));
    // The bar holds the readout as its text but does not draw it itself.
    EXPECT_FALSE(bar->isTextVisible());
}

// Progress of 0.456 reads 45%, as the readout cuts off and does not round. 1.7 and -0.2 are held
// to the ends of the range, and a success card ignores its 0.5.
INSTANTIATE_TEST_SUITE_P(Table, DesignStateSurfaceBar,
                         ::testing::Values(BarCase{"Half", S::progress, 0.5, 500, "50%"},
                                           BarCase{"TruncatesTheReadout", S::progress, 0.456, 456, "45%"},
                                           BarCase{"Overfull", S::progress, 1.7, 1000, "100%"},
                                           BarCase{"Negative", S::progress, -0.2, 0, "0%"},
                                           BarCase{"NoValue", S::progress, std::nullopt, -1, ""},
                                           BarCase{"OtherState", S::success, 0.5, -1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesignStateSurfaceView, RetryComesFirstAndIsProminentAndEachButtonRunsItsAction) {
    int retried = 0;
    int undone = 0;
    // The callbacks capture the counters by reference, so the counters are declared first and
    // outlive the card.
    const auto surface = make(S::partial, std::nullopt, std::nullopt, [&] { ++retried; }, [&] { ++undone; });
    auto* retry = surface->findChild<DesignCompactActionButton*>("design-state-retry");
    auto* undo = surface->findChild<DesignCompactActionButton*>("design-state-undo");
    ASSERT_NE(retry, nullptr);
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(retry->isProminent());
    EXPECT_FALSE(undo->isProminent());
    EXPECT_EQ(retry->text(), QStringLiteral("重试"));
    EXPECT_EQ(undo->text(), QStringLiteral("撤销"));
    // Showing the card runs its layout; before that the buttons have no meaningful positions to
    // compare.
    surface->show();
    EXPECT_LT(retry->geometry().x(), undo->geometry().x());
    EXPECT_GE(retry->height(), 28);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retried, 1);
    // Checked between the two clicks, so that crossed callbacks would be noticed.
    EXPECT_EQ(undone, 0);
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
}

TEST_F(DesignStateSurfaceView, DrawsNoButtonRowWithoutActions) {
    const auto plain = make(S::error, std::string("失败"));
    EXPECT_TRUE(plain->findChildren<DesignCompactActionButton*>().isEmpty());
    // The empty retry function makes no button, so the lookup without a name below can only find
    // the undo button.
    const auto withUndo = make(S::error, std::string("失败"), std::nullopt, {}, [] {});
    // The row adds the button's height and its 4-point top padding, nothing else.
    EXPECT_EQ(withUndo->sizeHint().height() - plain->sizeHint().height(),
              withUndo->findChild<DesignCompactActionButton*>()->sizeHint().height() + 4 + 4);
}

TEST_F(DesignStateSurfaceView, FadesTheWholeCardOnlyWhenDisabled) {
    const auto disabled = make(S::disabled);
    // A graphics effect on the card applies to its children as well, so one effect fades
    // everything. Other states, such as focus below, carry none.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(disabled->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.62);
    EXPECT_EQ(make(S::focus)->graphicsEffect(), nullptr);
    EXPECT_EQ(make(S::focus)->style().borderWidth, 2);
}

TEST_F(DesignStateSurfaceView, APressFadesTheButtonAndAReleaseRestoresIt) {
    const auto surface = make(S::error, std::nullopt, std::nullopt, [] {}, {});
    surface->show();
    auto* retry = surface->findChild<DesignCompactActionButton*>("design-state-retry");
    QTest::mousePress(retry, Qt::LeftButton);
    // The opacity reaches its target over time, so the test polls for it. The fuzzy comparison
    // allows for rounding in the animated value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(retry->currentOpacity(), 0.78); }, 10000))
        << retry->currentOpacity();
    // The release completes a click and runs the retry callback, which is an empty lambda here.
    QTest::mouseRelease(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(retry->currentOpacity(), 1.0); }, 10000))
        << retry->currentOpacity();
}

// Every state of the catalogue, drawn offscreen into one sheet for people to look at.
TEST_F(DesignStateSurfaceView, RendersEveryStateIntoAScreenshotSheet) {
    QWidget sheet;
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF6));
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&sheet);
    grid->setSpacing(12);
    grid->setContentsMargins(16, 16, 16, 16);
    int index = 0;
    // States without a case of their own are drawn with the label and hint alone, with no detail,
    // bar or buttons.
    for (S state : DesignStateCatalog::orderedStates()) {
        std::optional<std::string> detail;
        std::optional<double> progress;
        std::function<void()> retry;
        std::function<void()> undo;
        switch (state) {
        case S::progress: detail = "正在处理 46 / 100"; progress = 0.456; break;
        case S::partial: detail = "成功 8 项，失败 2 项"; retry = [] {}; undo = [] {}; break;
        case S::error: detail = "目标名称已存在"; retry = [] {}; break;
        case S::success: detail = "已重命名 12 个文件"; undo = [] {}; break;
        case S::permissionLimited: detail = "无法读取所选文件夹"; break;
        default: break;
        }
        // The sheet is the parent and deletes the card.
        auto* surface = new DesignStateSurface(state, detail, progress, retry, undo, &sheet);
        surface->setMinimumWidth(300);
        // Fills two columns row by row: index 4, the fifth card, lands in row 2, column 0, counted
        // from zero.
        grid->addWidget(surface, index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    // The sheet is never shown, so it needs its full size set before grab() renders it.
    sheet.resize(sheet.sizeHint());
    const QImage image = sheet.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Two columns of at least 300, the spacing of 12 and two margins of 16 make at least 644.
    EXPECT_GT(image.width(), 600);
    EXPECT_TRUE(image.save(Testing::screenshotPath(QStringLiteral("design-state-surface.png"))));
}

} // namespace
} // namespace LQBatchRename

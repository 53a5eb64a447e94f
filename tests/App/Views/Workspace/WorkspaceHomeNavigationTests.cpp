/*
 * Drives the home screen, the sidebar and the return-home control as live widgets, and checks
 * geometry, view model state and drawn pixels. The two fixtures take the view model and window
 * from WorkspaceFacesTest, place one view in a column without margins, then show the window and
 * process events, so a test starts with the layout settled. Input is sent straight to a widget as
 * mouse clicks or hand-made enter, leave and focus events. Sidebar tests run the harness's main
 * after a feature change and before reading the rows. Pixel checks draw a widget alone on
 * transparency, or grab it when its background matters.
 */
#include "WorkspaceFacesTestSupport.h"

#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Workspace/WorkspaceIconAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace LQBatchRename::Testing {
namespace {

// Takes the length from the view, so the text needs no terminating zero. The bytes are decoded as
// UTF-8, which the Chinese titles depend on.
QString workspaceHomeNavigationQs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Delivers the event without moving the real pointer, so a widget can learn the place only from
// the event itself. That lets a test enter at a chosen point, such as a tile's clear margin.
void enter(QWidget& widget, QPoint position) {
    QEnterEvent event(position, widget.mapToGlobal(position), widget.mapToGlobal(position));
    QCoreApplication::sendEvent(&widget, &event);
}

// What the widget itself draws, on transparency (no window background behind it).
QImage drawnAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the alpha checks would read
    // noise.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone drops DrawWindowBackground, which is on by default. With it the
    // background would be painted too, and an alpha of 0 could no longer mean that nothing was
    // drawn.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The first row of the image with anything drawn, -1 when it is empty.
int topmostDrawnRow(const QImage& image) {
    // Scans downwards and stops at the first pixel with any alpha, so even a faint antialiased
    // edge counts as drawn.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) return y;
        }
    }
    return -1;
}

void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

// Counts the view model's changes of one property.
struct ChangeCounter {
    // The observer captures this, so a counter must stay where it was built and not be copied or
    // moved. Count is declared before token: it is zeroed before observe is called, and it
    // outlives the token on destruction.
    ChangeCounter(MainWorkspaceViewModel& viewModel, WorkspacePublishedProperty property)
        : token(viewModel.observe([this, property](const WorkspacePropertyChange& change) {
              // A change is reported with a phase. Counting didChange alone keeps one change from
              // being counted again for another phase.
              if (change.property == property && change.phase == WorkspaceChangePhase::didChange) ++count;
          })) {}
    int count = 0;
    WorkspaceObservationToken token;
};

// MARK: - Home screen

class HomeScreen : public WorkspaceFacesTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the view model and window are used straight
        // after it.
        WorkspaceFacesTest::SetUp();
        viewModel->setIsHomeVisible(true);
        // Leaves room around the 804 × 366 grid: (1100 − 804) / 2 = 148 on each side and (700 −
        // 366) / 2 = 167 above and below.
        window->resize(1100, 700);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        home = new WorkspaceHomeView(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false),
                                     WorkspaceHomeView::kDefaultTileSize, WorkspaceHomeView::kDefaultGridSpacing,
                                     window.get());
        column->addWidget(home);
        window->show();
        // Lets the layout run, so that mapTo, size and cardRect give final geometry in the tests.
        QCoreApplication::processEvents();
    }
    // The tile's card in the home view's coordinates.
    QRect cardIn(const WorkspaceHomeFeatureButton& tile) const {
        // Only the corner needs mapping, since moving between parent and child coordinates does
        // not change a size. The card is smaller than its tile, which keeps a clear margin above
        // it.
        return QRect(tile.mapTo(home, tile.cardRect().topLeft()), tile.cardRect().size());
    }

    // Owned by the window through Qt's parent link, so the fixture does not delete it.
    WorkspaceHomeView* home = nullptr;
};

TEST_F(HomeScreen, TheGreetingAndSevenTilesFillTwoRowsOfFourCellsCentredInThePanel) {
    ASSERT_EQ(home->objectName(), workspaceHomeNavigationQs("workspace-home-grid"));
    auto* greeting = home->findChild<QWidget*>(workspaceHomeNavigationQs("workspace-home-greeting"));
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->accessibleName(), workspaceHomeNavigationQs("Hi~ 高效批量处理 轻松搞定文件名"));
    EXPECT_EQ(greeting->size(), QSize(180, 160));

    // Object name suffixes in reading order. The first three share the top row with the greeting
    // and the other four fill the second row.
    const QStringList expected{"fileRename",    "fileExtraction",   "fileAttributes",  "createFolders",
                               "folderRename",  "folderExtraction", "folderAttributes"};
    ASSERT_EQ(home->tiles().size(), 7u);
    // A feature without a tile gives null, so callers of tile() must be ready for that.
    EXPECT_EQ(home->tile(WorkspaceFeature::createFiles), nullptr);
    // Starts as the greeting's rectangle and is united with each card below, ending as the bounds
    // of the whole grid.
    QRect cells(greeting->mapTo(home, QPoint(0, 0)), greeting->size());
    std::vector<QRect> cards;
    for (int index = 0; index < 7; ++index) {
        auto* tile = home->findChild<WorkspaceHomeFeatureButton*>(workspaceHomeNavigationQs("workspace-home-feature-") + expected[index]);
        ASSERT_NE(tile, nullptr) << expected[index].toStdString();
        EXPECT_EQ(tile, home->tiles()[static_cast<std::size_t>(index)]);
        EXPECT_EQ(tile->accessibleName(), workspaceHomeNavigationQs(rawValue(tile->feature())));
        cards.push_back(cardIn(*tile));
        cells |= cards.back();
    }
    // Row one: greeting + three tiles; row two: four tiles; 28 between cells, 46 between rows.
    const QPoint greetingAt = greeting->mapTo(home, QPoint(0, 0));
    for (int index = 0; index < 7; ++index) {
        // The greeting takes cell 0, so tile n sits in cell n + 1.
        const int cell = index + 1;
        const QSize size = cards[static_cast<std::size_t>(index)].size();
        EXPECT_EQ(size, QSize(180, 160));
        // A column step is 180 + 28 = 208 and a row step 160 + 46 = 206. Tile 4 is in cell 5,
        // which gives column 1 and row 1, so it lies (208, 206) from the greeting.
        EXPECT_EQ(cards[static_cast<std::size_t>(index)].topLeft(),
                  greetingAt + QPoint((cell % 4) * 208, (cell / 4) * 206))
            << expected[index].toStdString();
    }
    // Four cards and three gaps make 4 × 180 + 3 × 28 = 804; two cards and one gap make 2 × 160 +
    // 46 = 366.
    EXPECT_EQ(cells.size(), QSize(804, 366));
    EXPECT_EQ(cells.center().x(), QRect(QPoint(0, 0), home->size()).center().x());
    // QRect::bottom() is the last row inside the rectangle, hence the extra − 1 for the gap below.
    // In a view 700 high the top is 167 and the bottom 532, leaving 700 − 532 − 1 = 167. The
    // tolerance of 1 allows for an odd remainder.
    EXPECT_NEAR(cells.top(), home->height() - cells.bottom() - 1, 1);
}

TEST_F(HomeScreen, ClickingATileOpensItsFeatureOnceAndAClickBesideTheCardDoesNothing) {
    auto* tile = home->tile(WorkspaceFeature::fileExtraction);
    ASSERT_NE(tile, nullptr);
    ChangeCounter features(*viewModel, WorkspacePublishedProperty::selectedFeature);

    // The clear margin above the card (where the raised artwork may reach) takes no click.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->cardRect().center().x(), 2));
    // Home still being visible shows that the click was ignored, not merely that it chose the
    // feature already selected.
    EXPECT_TRUE(viewModel->isHomeVisible());
    EXPECT_EQ(features.count, 0);

    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->cardRect().center());
    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::fileExtraction);
    EXPECT_FALSE(viewModel->isHomeVisible());
    // One click must write the feature once; a second notification would mean it was handled
    // twice.
    EXPECT_EQ(features.count, 1);
}

TEST_F(HomeScreen, HoverLiftsTheTileAndCastsAShadowThenBothReverse) {
    auto* tile = home->tile(WorkspaceFeature::fileRename);
    ASSERT_NE(tile, nullptr);
    const QRect card = tile->cardRect();
    // Below the card's bottom-right corner, where only the hovered tile's shadow falls.
    const QPoint shadowProbe = card.bottomRight() + QPoint(-40, 6);
    // Taken before any hover as the baseline for both the shadow and the height of the artwork.
    const QImage resting = drawnAlone(*tile);
    EXPECT_EQ(resting.pixelColor(shadowProbe).alpha(), 0);
    const int restingTop = topmostDrawnRow(resting);
    // Hovering moves the artwork up, so it needs free rows above it at rest. If it were cut off at
    // the tile's top edge, the comparison of topmost rows below could not hold.
    ASSERT_GT(restingTop, 5) << "the raised artwork must fit in the tile's clear margin";
    EXPECT_LT(restingTop, card.top()) << "the artwork is raised above the card";

    // Entering the clear margin is not hovering the tile.
    enter(*tile, QPoint(card.center().x(), 2));
    EXPECT_FALSE(tile->isHovered());

    enter(*tile, card.center());
    EXPECT_TRUE(tile->isHovered());
    EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
    // The lift is animated, so the test waits for its end value before drawing. A picture taken
    // halfway would show the artwork at a row in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(tile->liftOffset(), qreal(WorkspaceHomeFeatureButton::kHoverLift)); }, 10000))
        << tile->liftOffset();
    const QImage hovered = drawnAlone(*tile);
    EXPECT_GT(hovered.pixelColor(shadowProbe).alpha(), 0);
    // Rows count downwards, so a lift is a subtraction. The match is exact, which ties the drawn
    // shift to kHoverLift and not only to the reported offset.
    EXPECT_EQ(topmostDrawnRow(hovered), restingTop - WorkspaceHomeFeatureButton::kHoverLift);

    leave(*tile);
    EXPECT_FALSE(tile->isHovered());
    // The end value is zero, where qFuzzyCompare is no use because its tolerance is relative;
    // qFuzzyIsNull compares against a fixed small bound instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyIsNull(tile->liftOffset()); }, 10000)) << tile->liftOffset();
    EXPECT_EQ(drawnAlone(*tile).pixelColor(shadowProbe).alpha(), 0);
}

TEST_F(HomeScreen, OnlyKeyboardFocusShowsTheFocusRing) {
    auto* tile = home->tile(WorkspaceFeature::folderRename);
    // The card's left edge, half way down: the faint fill at rest, the accent ring when shown.
    const QPoint edge(tile->cardRect().left(), tile->cardRect().center().y());
    // Sends the event by hand and samples the edge straight afterwards, so the tile sees the given
    // reason without the real focus moving. The calls below act on one tile, and each starts from
    // the state the previous one left.
    const auto focus = [&](QEvent::Type type, Qt::FocusReason reason) {
        QFocusEvent event(type, reason);
        QCoreApplication::sendEvent(tile, &event);
        return drawnAlone(*tile).pixelColor(edge).alpha();
    };
    EXPECT_LT(focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason), 128);
    EXPECT_LT(focus(QEvent::FocusIn, Qt::MouseFocusReason), 128);
    // Opaque here means the ring is drawn; an alpha under 128 in the other calls means that only
    // the faint fill is there.
    EXPECT_EQ(focus(QEvent::FocusIn, Qt::TabFocusReason), 255);
    // Follows the Tab focus on purpose: the ring is showing at this point, and losing the focus
    // has to take it away.
    EXPECT_LT(focus(QEvent::FocusOut, Qt::MouseFocusReason), 128);
}

TEST_F(HomeScreen, TheBackgroundIsTheHandedDownThemesSurface) {
    // The centred grid begins far from this corner, so the pixel shows the view's own background.
    const QPoint corner(3, 3);
    EXPECT_EQ(home->grab().toImage().pixelColor(corner),
              designQColor(DesignTheme::resolve(DesignColorScheme::light, false).surface));
    const DesignTheme dark = DesignTheme::resolve(DesignColorScheme::dark, false);
    // The same view is recoloured in place, so a new theme must reach the painted background
    // without rebuilding the view.
    home->setTheme(dark);
    EXPECT_EQ(home->grab().toImage().pixelColor(corner), designQColor(dark.surface));
}

// MARK: - Sidebar

class Sidebar : public WorkspaceFacesTest {
protected:
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        // Selects a feature before the sidebar is built, so that its first state comes from the
        // view model and tests start with fileRename selected.
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        harness.main->runAll();
        theme = DesignTheme::resolve(DesignColorScheme::light, false);
        window->resize(WorkspaceNavigationView::kWidth, 600);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        sidebar = new WorkspaceNavigationView(*viewModel, *viewModel, theme, workspaceHomeNavigationQs("批量重命名"), window.get());
        sidebar->setFixedWidth(WorkspaceNavigationView::kWidth);
        column->addWidget(sidebar);
        window->show();
        QCoreApplication::processEvents();
    }
    // Returns a list instead of one feature, so that no selected row or two of them fail the
    // comparison as well. The check inside is an EXPECT because GoogleTest's ASSERT macros need a
    // function returning void.
    std::vector<WorkspaceFeature> selectedRows() const {
        std::vector<WorkspaceFeature> selected;
        for (auto* row : sidebar->rows()) {
            EXPECT_EQ(row->isChecked(), row->isSelected()) << "accessibility reports the selection";
            if (row->isSelected()) selected.push_back(row->feature());
        }
        return selected;
    }

    // Kept so that tests can compare drawn colours with the very theme the sidebar was given.
    DesignTheme theme;
    WorkspaceNavigationView* sidebar = nullptr;
};

TEST_F(Sidebar, SevenRowsInNavigationOrderEachWithItsOwnPictures) {
    EXPECT_EQ(sidebar->objectName(), workspaceHomeNavigationQs("workspace-feature-navigation"));
    // File and folder variants of each feature stand next to each other here, unlike on the home
    // screen, and createFolders comes last.
    const std::vector<WorkspaceFeature> order{WorkspaceFeature::fileRename,      WorkspaceFeature::folderRename,
                                              WorkspaceFeature::fileAttributes,  WorkspaceFeature::folderAttributes,
                                              WorkspaceFeature::fileExtraction,  WorkspaceFeature::folderExtraction,
                                              WorkspaceFeature::createFolders};
    ASSERT_EQ(sidebar->rows().size(), order.size());
    EXPECT_EQ(sidebar->row(WorkspaceFeature::createFiles), nullptr);
    // Below any valid position, so a first row at the very top still passes the strict comparison.
    int previousTop = -1;
    for (std::size_t index = 0; index < order.size(); ++index) {
        // The object name is built from caseName, while the visible text and the picture lookup
        // use rawValue. Changing the one does not change the other.
        auto* row = sidebar->findChild<WorkspaceNavigationButton*>(workspaceHomeNavigationQs("workspace-feature-navigation-") +
                                                                  workspaceHomeNavigationQs(caseName(order[index])));
        ASSERT_NE(row, nullptr) << caseName(order[index]);
        EXPECT_EQ(row->text(), workspaceHomeNavigationQs(rawValue(order[index])));
        EXPECT_GE(row->height(), WorkspaceNavigationButton::kMinimumHeight);
        // Mapped to the sidebar because the rows sit inside a scroll area, where their own
        // positions are relative to a different parent.
        const int top = row->mapTo(sidebar, QPoint(0, 0)).y();
        EXPECT_GT(top, previousTop);
        previousTop = top;
        const auto item = WorkspaceIconAssets::sidebarItem(rawValue(order[index]));
        ASSERT_TRUE(item) << caseName(order[index]) << " has no sidebar pictures";
        // The pictures must differ, or the icon could not show whether a row is active.
        EXPECT_NE(item->normalAsset, item->activeAsset);
    }
    EXPECT_EQ(selectedRows(), std::vector{WorkspaceFeature::fileRename});
    // The whole column, brand and rows' scroll area alike, is the theme's canvas.
    const QImage column = sidebar->grab().toImage();
    for (const QPoint probe : {QPoint(170, 5), QPoint(170, sidebar->height() - 5), QPoint(3, sidebar->height() / 2)}) {
        EXPECT_EQ(column.pixelColor(probe), designQColor(theme.canvas)) << probe.x() << "," << probe.y();
    }
}

TEST_F(Sidebar, ClickingARowSwitchesTheFeatureAndMovesTheSelectionButNeverOpensHome) {
    auto* row = sidebar->row(WorkspaceFeature::folderAttributes);
    QTest::mouseClick(row, Qt::LeftButton);
    // Run before the selection is read, as after each change in this fixture.
    harness.main->runAll();
    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::folderAttributes);
    EXPECT_EQ(selectedRows(), std::vector{WorkspaceFeature::folderAttributes});
    EXPECT_FALSE(viewModel->isHomeVisible());

    // A click on the selected row keeps it selected (it does not toggle off).
    QTest::mouseClick(row, Qt::LeftButton);
    harness.main->runAll();
    EXPECT_EQ(selectedRows(), std::vector{WorkspaceFeature::folderAttributes});

    // The selection follows the view model whoever changes it.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    harness.main->runAll();
    EXPECT_EQ(selectedRows(), std::vector{WorkspaceFeature::createFolders});
}

TEST_F(Sidebar, WhileBusyAClickedRowIsRefusedAndNeverShowsAsSelected) {
    setBusy(true);
    ASSERT_TRUE(viewModel->isBusy());
    // selectedRows also compares isChecked with isSelected, so a row that had checked itself on
    // the refused click would be caught below.
    QTest::mouseClick(sidebar->row(WorkspaceFeature::fileExtraction), Qt::LeftButton);
    harness.main->runAll();
    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_EQ(selectedRows(), std::vector{WorkspaceFeature::fileRename});
    // The refusal is reported to the user through the operation status.
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，无法切换功能");
}

TEST_F(Sidebar, FillAndIconFollowSelectionAndHover) {
    const QColor deep = designQColor(theme.canvasDeep);
    QColor hoverFill = deep;
    // Hovering uses the selection colour at 60 % of its own alpha, so a fully opaque colour would
    // become 0.6.
    hoverFill.setAlphaF(deep.alphaF() * 0.6f);
    const auto item = *WorkspaceIconAssets::sidebarItem(rawValue(WorkspaceFeature::folderRename));
    const auto selectedItem = *WorkspaceIconAssets::sidebarItem(rawValue(WorkspaceFeature::fileRename));
    struct Case {
        WorkspaceFeature feature;
        bool hovered;
        QColor fill;
        std::string_view icon;
    };
    // Selection wins over hover: the selected row keeps the full fill and active picture either
    // way, while the other row changes both when entered.
    const Case cases[] = {
        {WorkspaceFeature::folderRename, false, Qt::transparent, item.normalAsset},
        {WorkspaceFeature::folderRename, true, hoverFill, item.activeAsset},
        {WorkspaceFeature::fileRename, false, deep, selectedItem.activeAsset},
        {WorkspaceFeature::fileRename, true, deep, selectedItem.activeAsset},
    };
    for (const Case& c : cases) {
        auto* row = sidebar->row(c.feature);
        if (c.hovered) enter(*row, QPoint(5, 5));
        EXPECT_EQ(row->isHovered(), c.hovered);
        EXPECT_EQ(row->backgroundColor(), c.fill) << caseName(c.feature) << " hovered " << c.hovered;
        EXPECT_EQ(row->iconAssetName(), c.icon) << caseName(c.feature) << " hovered " << c.hovered;
        // The fill is what is drawn: sample a point inside the rounded corners, left of the icon.
        const QColor drawn = drawnAlone(*row).pixelColor(4, row->height() / 2);
        // Compares only whether anything is painted. The exact colour was checked above through
        // backgroundColor().
        EXPECT_EQ(drawn.alpha() > 0, c.fill.alpha() > 0) << caseName(c.feature) << " hovered " << c.hovered;
        // Cases come in pairs on the same row, so the hover has to be cleared before the next one
        // begins.
        leave(*row);
        EXPECT_FALSE(row->isHovered());
    }
    // Leaving restores the clear row and its normal picture.
    EXPECT_EQ(sidebar->row(WorkspaceFeature::folderRename)->backgroundColor(), QColor(Qt::transparent));
    EXPECT_EQ(sidebar->row(WorkspaceFeature::folderRename)->iconAssetName(), item.normalAsset);
}

// A name that fits shows whole; one too long for the column is cut with "…" and told in full by
// its tooltip, on one line inside the column.
TEST_F(Sidebar, TheProductNameShowsWholeOrCutWithAnEllipsisAndATooltip) {
    WorkspaceNavigationView shortName(*viewModel, *viewModel, theme, QStringLiteral("批量助手"), window.get());
    WorkspaceNavigationView linuxName(*viewModel, *viewModel, theme, QStringLiteral("LQBatchRename for Linux Desktop"), window.get());
    for (WorkspaceNavigationView* sidebar : {&shortName, &linuxName}) {
        // These two sidebars are not in the window's column layout, so they have to be sized by
        // hand.
        sidebar->setFixedWidth(WorkspaceNavigationView::kWidth);
        sidebar->resize(WorkspaceNavigationView::kWidth, 600);
        sidebar->show();
    }
    QCoreApplication::processEvents();
    // The drawn name's ink: the columns of the label that hold some of it, and its last one.
    const auto inkedWidth = [](QLabel& label) {
        const QImage picture = label.grab().toImage();
        // The top right pixel stands for the empty background, which requires that no letter
        // reaches that corner.
        const QColor paper = picture.pixelColor(picture.width() - 1, 0);
        int last = -1;
        for (int x = 0; x < picture.width(); ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                if (picture.pixelColor(x, y) != paper) last = x;
            }
        }
        // Measures from the label's left edge to its last inked column: ink ending in column 41
        // gives 42, and a blank label gives 0.
        return last + 1;
    };
    QLabel* whole = shortName.productNameLabel();
    EXPECT_TRUE(whole->toolTip().isEmpty());
    // The 3 pixels allow for side bearings and antialiasing, since a glyph's ink rarely ends
    // exactly at its advance.
    EXPECT_NEAR(inkedWidth(*whole), whole->fontMetrics().horizontalAdvance(whole->text()), 3);

    QLabel* cut = linuxName.productNameLabel();
    // text() keeps the full name although less is drawn, so the cut can be seen only in the
    // pixels. The shown text is therefore worked out again below from the label's font and width.
    EXPECT_EQ(cut->text(), QStringLiteral("LQBatchRename for Linux Desktop"));
    EXPECT_EQ(cut->toolTip(), cut->text());
    const QString shown = cut->fontMetrics().elidedText(cut->text(), Qt::ElideRight, cut->contentsRect().width());
    // U+2026 is "…". This makes sure the name really is too long in the font in use; otherwise the
    // cut would not be tested at all.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_NEAR(inkedWidth(*cut), cut->fontMetrics().horizontalAdvance(shown), 3);
    EXPECT_LE(cut->mapTo(&linuxName, QPoint(cut->width(), 0)).x(), WorkspaceNavigationView::kWidth);
}

TEST_F(Sidebar, ALongProductNameStaysOnOneLineInsideTheColumn) {
    // Chinese text may break between characters without any spaces, so a label that wrapped would
    // grow to several lines here.
    WorkspaceNavigationView longName(*viewModel, *viewModel, theme, QString(60, QChar(u'名')), window.get());
    longName.setFixedWidth(WorkspaceNavigationView::kWidth);
    longName.resize(WorkspaceNavigationView::kWidth, 600);
    longName.show();
    QCoreApplication::processEvents();
    QLabel* label = longName.productNameLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(longName.width(), WorkspaceNavigationView::kWidth);
    // Exactly one line of the label's font, so neither wrapping nor extra height gets through.
    EXPECT_EQ(label->height(), QFontMetrics(label->font()).height());
    EXPECT_LE(label->mapTo(&longName, QPoint(label->width(), 0)).x(), WorkspaceNavigationView::kWidth);
    // Screen readers get the whole name, however little of it is drawn.
    EXPECT_EQ(longName.brand()->accessibleName(), QString(60, QChar(u'名')));
}

TEST(WorkspaceReturnHome, AClickCallsTheHostsActionOnce) {
    // There is no fixture here, so the test has to make sure itself that the application exists
    // before any widget is built.
    qtTestApplication();
    int calls = 0;
    // The action holds a reference to calls, which is declared first and so outlives the control.
    WorkspaceReturnHomeControl control([&calls] { ++calls; });
    control.resize(control.sizeHint());
    control.show();
    EXPECT_EQ(control.objectName(), workspaceHomeNavigationQs("workspace-return-home"));
    EXPECT_EQ(control.accessibleName(), workspaceHomeNavigationQs("返回首页"));
    EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    // The white badge is drawn at the leading edge.
    EXPECT_EQ(control.grab().toImage().pixelColor(3, control.height() / 2), QColor(Qt::white));
}

} // namespace
} // namespace LQBatchRename::Testing

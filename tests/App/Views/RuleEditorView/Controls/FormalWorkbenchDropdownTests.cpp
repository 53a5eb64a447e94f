#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdownNotifier.h"

#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Testing::qtTestApplication;

enum class Fruit { apple, pear, plum };
QString fruitTitle(Fruit fruit) {
    switch (fruit) {
    case Fruit::apple: return QStringLiteral("苹果");
    case Fruit::pear: return QStringLiteral("梨");
    case Fruit::plum: return QStringLiteral("李子");
    }
    return {};
}
const std::vector<Fruit> allFruits{Fruit::apple, Fruit::pear, Fruit::plum};

QColor pixel(QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point); }

// A window with two dropdowns over a list of fruits; a choice is written into `chosen` and shown
// again, as a caller's binding does.
class Dropdown : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 500, 300);
        first = new FormalWorkbenchDropdown(clock, window.get());
        first->setObjectName(QStringLiteral("first-dropdown"));
        first->move(20, 20);
        second = new FormalWorkbenchDropdown(clock, window.get());
        second->move(260, 20);
        for (auto* dropdown : {first, second}) {
            dropdown->setContent(formalWorkbenchDropdownContent(allFruits, chosen, fruitTitle));
            dropdown->resize(dropdown->sizeHint());
            QObject::connect(dropdown, &FormalWorkbenchDropdown::activated, dropdown, [this, dropdown](int row) {
                written.push_back(allFruits[row]);
                chosen = allFruits[row];
                dropdown->setContent(formalWorkbenchDropdownContent(allFruits, chosen, fruitTitle));
            });
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget* panelOf(FormalWorkbenchDropdown* dropdown) { return dropdown->menuPanel(); }
    // The middle of row `row` of the open menu, in the panel's coordinates (9-px margin, rows of 31
    // from 5 px down, 3 px apart).
    static QPoint rowCentre(int row) { return QPoint(9 + 60, 9 + 5 + row * 34 + 15); }

    Fakes::FakeClock clock;
    std::unique_ptr<QWidget> window;
    FormalWorkbenchDropdown* first = nullptr;
    FormalWorkbenchDropdown* second = nullptr;
    Fruit chosen = Fruit::pear;
    std::vector<Fruit> written;
};

TEST(DropdownContent, MarksTheCurrentRowAndTitlesAChoiceOffThePage) {
    const auto onPage = formalWorkbenchDropdownContent(std::vector<int>{2020, 2021, 2022}, 2021,
                                                       [](int year) { return QString::number(year); });
    EXPECT_EQ(onPage.optionTitles, (QStringList{"2020", "2021", "2022"}));
    EXPECT_EQ(onPage.selectedRow, 1);
    EXPECT_EQ(onPage.selectionTitle, "2021");
    const auto offPage = formalWorkbenchDropdownContent(std::vector<int>{2030, 2031}, 2021,
                                                        [](int year) { return QString::number(year); });
    EXPECT_EQ(offPage.selectedRow, -1);
    EXPECT_EQ(offPage.selectionTitle, "2021");
}

TEST_F(Dropdown, FieldIs34HighAndAsWideAsAsked) {
    EXPECT_EQ(first->sizeHint(), QSize(168, 34));
    FormalWorkbenchDropdownConfiguration narrow;
    narrow.fieldWidth = 60;
    first->setConfiguration(narrow);
    EXPECT_EQ(first->sizeHint(), QSize(60, 34));
    EXPECT_EQ(first->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST_F(Dropdown, FillFollowsHoverOpenAndEnabled) {
    const QPoint insideInset(5, 17); // left of the title, inside the rounded corners
    EXPECT_EQ(pixel(*first, insideInset), QColor(0xF6, 0xF6, 0xF8));

    QEnterEvent enter(QPointF(5, 17), QPointF(5, 17), QPointF(125, 137));
    QCoreApplication::sendEvent(first, &enter);
    EXPECT_TRUE(first->isHovered());
    EXPECT_EQ(pixel(*first, insideInset), QColor(0xF2, 0xF3, 0xF5));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(first, &leave);
    EXPECT_EQ(pixel(*first, insideInset), QColor(0xF6, 0xF6, 0xF8));

    first->togglePanel();
    ASSERT_TRUE(first->isMenuOpen());
    EXPECT_EQ(pixel(*first, insideInset), QColor(0xF2, 0xF3, 0xF5)); // open looks hovered
    first->closePanel();

    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    first->setEnabled(false);
    QCoreApplication::sendEvent(first, &enter);
    EXPECT_FALSE(first->isHovered());
    EXPECT_EQ(pixel(*first, insideInset), QColor(0xF6, 0xF6, 0xF8));
    EXPECT_FALSE(first->testAttribute(Qt::WA_SetCursor)); // the arrow of what holds it
}

// The darkest lightness inside `area` of `image`.
int darkest(const QImage& image, QRect area) {
    int result = 255;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) result = std::min(result, image.pixelColor(x, y).lightness());
    }
    return result;
}

TEST_F(Dropdown, DisabledTitleAndChevronAreDimmedAndTheStatesSheet) {
    const QRect titleArea(10, 6, 60, 22);
    const QRect chevronArea(168 - 14 - 5, 12, 11, 11);
    QImage sheet(168 + 16, 4 * (34 + 8) + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    auto addRow = [&](int row) { painter.drawImage(8, 8 + row * 42, first->grab().toImage()); };
    const QImage normal = first->grab().toImage();
    addRow(0);
    QEnterEvent enter(QPointF(5, 17), QPointF(5, 17), QPointF(125, 137));
    QCoreApplication::sendEvent(first, &enter);
    addRow(1);
    first->togglePanel();
    addRow(2);
    first->closePanel();
    first->setEnabled(false);
    const QImage disabled = first->grab().toImage();
    addRow(3);
    painter.end();
    sheet.save(Testing::screenshotPath(QStringLiteral("workbench-dropdown-states.png")));

    EXPECT_LT(darkest(normal, titleArea), 150);
    EXPECT_GT(darkest(disabled, titleArea), darkest(normal, titleArea) + 40);
    EXPECT_GT(darkest(disabled, chevronArea), darkest(normal, chevronArea) + 10);
}

TEST_F(Dropdown, ShowsTheChoiceTitleForAssistiveTechnologies) {
    EXPECT_EQ(first->accessibleName(), QStringLiteral("梨"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(first);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("梨"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("梨"));
}

TEST_F(Dropdown, ClickingARowWritesItClosesTheMenuAndShowsItsTitle) {
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 17));
    QWidget* panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Popup));
    // Below the field: the surface's top edge 4 px under it, inside a 9-px margin.
    const QPoint fieldOnScreen = first->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(panel->geometry(), QRect(fieldOnScreen.x() - 9, fieldOnScreen.y() + 34 + 4 - 9, 168 + 18,
                                       3 * 31 + 2 * 3 + 10 + 18));

    QTest::mouseClick(panel, Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(written, std::vector<Fruit>{Fruit::plum});
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_EQ(first->content().selectionTitle, QStringLiteral("李子"));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("李子"));

    // The current row again: the same value is written once more.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 17));
    ASSERT_NE(panelOf(first), nullptr);
    QTest::mouseClick(panelOf(first), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(written, (std::vector<Fruit>{Fruit::plum, Fruit::plum}));
}

TEST_F(Dropdown, RowFillsAndCheckMark) {
    first->togglePanel();
    QWidget* panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(rowCentre(0)), panel->mapToGlobal(QPointF(rowCentre(0))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
    const QImage image = panel->grab().toImage();
    const int fillX = 9 + 168 - 5 - 3; // right end of a row, clear of its text
    EXPECT_EQ(image.pixelColor(fillX, rowCentre(0).y()), QColor(0xF2, 0xF3, 0xF5)); // hovered
    EXPECT_EQ(image.pixelColor(fillX, rowCentre(1).y()), QColor(0xF6, 0xF6, 0xF8)); // current choice
    EXPECT_EQ(image.pixelColor(fillX, rowCentre(2).y()), QColor(0xFF, 0xFF, 0xFF));
    // The check mark stands in the current row's mark column only.
    auto darkPixelsInMarkColumn = [&](int row) {
        int dark = 0;
        for (int x = 9 + 5 + 8; x < 9 + 5 + 8 + 18; ++x) {
            for (int y = rowCentre(row).y() - 8; y <= rowCentre(row).y() + 8; ++y) {
                if (image.pixelColor(x, y).lightness() < 180) ++dark;
            }
        }
        return dark;
    };
    EXPECT_GT(darkPixelsInMarkColumn(1), 5);
    EXPECT_EQ(darkPixelsInMarkColumn(0), 0);
    EXPECT_EQ(darkPixelsInMarkColumn(2), 0);
    image.save(Testing::screenshotPath(QStringLiteral("workbench-dropdown-menu.png")));
}

TEST_F(Dropdown, KeysOnTheFieldAndInTheMenu) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case openers[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                            {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const auto& c : openers) {
        SCOPED_TRACE(c.name);
        written.clear();
        first->setFocus();
        QTest::keyClick(first, c.key, c.modifiers);
        QWidget* panel = panelOf(first);
        ASSERT_NE(panel, nullptr);
        // Escape closes and writes nothing.
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_FALSE(first->isMenuOpen());
        EXPECT_TRUE(written.empty());
        // In the menu the same key chooses the marked row: the current one, or the next after Down.
        QTest::keyClick(first, c.key, c.modifiers);
        panel = panelOf(first);
        ASSERT_NE(panel, nullptr);
        QTest::keyClick(panel, Qt::Key_Down);
        QTest::keyClick(panel, c.key, c.modifiers);
        EXPECT_FALSE(first->isMenuOpen());
        EXPECT_EQ(written, std::vector<Fruit>{Fruit::plum});
        chosen = Fruit::pear;
        first->setContent(formalWorkbenchDropdownContent(allFruits, chosen, fruitTitle));
    }
    // Other keys are the field's ordinary handling: no menu.
    QTest::keyClick(first, Qt::Key_A);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_FALSE(first->isMenuOpen());
}

TEST_F(Dropdown, DisabledDropdownDoesNothingAndClosesItsMenuWithoutWriting) {
    first->togglePanel();
    ASSERT_TRUE(first->isMenuOpen());
    QPointer<QWidget> panel = panelOf(first);
    first->setEnabled(false); // a batch starts
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_FALSE(panel && panel->isVisible());
    EXPECT_TRUE(written.empty());

    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 17));
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Space);
    first->togglePanel();
    EXPECT_FALSE(first->isMenuOpen());
}

TEST_F(Dropdown, EmptyOptionsOpenNothingAndAnnounceNothing) {
    QSignalSpy announced(&FormalWorkbenchDropdownNotifier::shared(),
                         &FormalWorkbenchDropdownNotifier::formalWorkbenchWindowMenuWillOpen);
    first->setContent({});
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 17));
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_EQ(announced.count(), 0);
    second->togglePanel();
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(Dropdown, OneMenuOpenAtATimeAcrossWindows) {
    auto otherWindow = std::make_unique<QWidget>();
    auto* third = new FormalWorkbenchDropdown(clock, otherWindow.get());
    third->setContent(formalWorkbenchDropdownContent(allFruits, chosen, fruitTitle));
    otherWindow->show();

    first->togglePanel();
    second->togglePanel();
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_TRUE(second->isMenuOpen());
    third->togglePanel();
    EXPECT_FALSE(second->isMenuOpen());
    EXPECT_TRUE(third->isMenuOpen());
    otherWindow.reset(); // destroying an open dropdown closes its menu
    first->togglePanel();
    EXPECT_TRUE(first->isMenuOpen());
}

// A left press at `local` of `widget` with the given timestamp, as the window system delivers it.
void press(QWidget* widget, QPoint local, quint64 timestamp) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(local), widget->mapToGlobal(QPointF(local)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(Dropdown, PressesOutsideTheMenu) {
    first->togglePanel();
    QWidget* panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    // On the transparent margin (through the popup's window, so that Qt's popup handling runs):
    // stays open.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(first->isMenuOpen());

    // On the field itself: closes, without Qt replaying the press underneath, and the same press
    // reaching the field anyway (a window system that replays it regardless) does not open it again.
    const QPoint onField(40, 17);
    press(panel, panel->mapFromGlobal(first->mapToGlobal(onField)), 7001);
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_TRUE(panel->testAttribute(Qt::WA_NoMouseReplay));
    press(first, onField, 7001);
    EXPECT_FALSE(first->isMenuOpen());
    press(first, onField, 7002); // the next press opens it
    EXPECT_TRUE(first->isMenuOpen());

    // On another dropdown: this menu closes and the press goes on to the other one, which opens
    // its menu (the menu hands the press on itself: Qt's own replay, which xcb skips, stays off;
    // that it stays open and a tab acts is checked on a real X server, the desktop test).
    panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    std::vector<const QObject*> openers;
    QObject::connect(&FormalWorkbenchDropdownNotifier::shared(),
                     &FormalWorkbenchDropdownNotifier::formalWorkbenchWindowMenuWillOpen, window.get(),
                     [&openers](const QObject* opener) { openers.push_back(opener); });
    const QPoint onSecond = second->mapToGlobal(onField);
    QTest::mousePress(panel->windowHandle(), Qt::LeftButton, {}, panel->mapFromGlobal(onSecond));
    EXPECT_FALSE(first->isMenuOpen());
    QCoreApplication::processEvents();
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(onSecond));
    EXPECT_EQ(openers, (std::vector<const QObject*>{second})) << "the press reached the other dropdown once";
    second->closePanel();

    // Anywhere else: closes.
    first->togglePanel();
    panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {},
                      panel->mapFromGlobal(window->mapToGlobal(QPoint(450, 250))));
    EXPECT_FALSE(first->isMenuOpen());
    EXPECT_TRUE(written.empty());
}

// A wheel step of `deltaY` pixels sent to `widget`; whether it was taken.
bool wheel(QWidget* widget, double deltaY) {
    QWheelEvent event(QPointF(20, 20), widget->mapToGlobal(QPointF(20, 20)), QPoint(0, int(deltaY)),
                      QPoint(0, int(deltaY * 8)), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setAccepted(false);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

TEST_F(Dropdown, WheelPagesTheOpenMenuOnTheClockAndNeverChangesTheChoice) {
    std::vector<int> pages;
    FormalWorkbenchDropdownConfiguration paged;
    paged.maxVisibleRows = 2;
    paged.onPage = [&](int step) {
        pages.push_back(step);
        // The caller answers with another page of options.
        first->setContent(formalWorkbenchDropdownContent(std::vector<Fruit>{Fruit::plum}, chosen, fruitTitle));
    };
    first->setConfiguration(paged);
    EXPECT_FALSE(wheel(first, 15)); // over the field: passed on to what holds it
    EXPECT_FALSE(first->isMenuOpen());

    first->togglePanel();
    QWidget* panel = panelOf(first);
    ASSERT_NE(panel, nullptr);
    const QRect before = panel->geometry();
    EXPECT_EQ(before.height(), 2 * 31 + 3 + 10 + 18);
    EXPECT_TRUE(wheel(panel, 5));
    EXPECT_EQ(pages, std::vector<int>{-1});
    EXPECT_EQ(first->content().optionTitles, QStringList{QStringLiteral("李子")});
    EXPECT_EQ(panel->geometry(), before); // the panel keeps its place and size

    clock.advance(100ms);
    EXPECT_TRUE(wheel(panel, -5)); // taken, but inside the cooldown
    clock.advance(100ms);
    EXPECT_TRUE(wheel(panel, -1.5)); // taken, too small
    EXPECT_TRUE(wheel(panel, -5));
    EXPECT_EQ(pages, (std::vector<int>{-1, 1}));
    EXPECT_TRUE(first->isMenuOpen());
    EXPECT_TRUE(written.empty());

    first->closePanel();
    first->setConfiguration({});
    first->togglePanel();
    ASSERT_NE(panelOf(first), nullptr);
    EXPECT_FALSE(wheel(panelOf(first), 15)); // without paging the menu does not take the wheel
}

TEST_F(Dropdown, SideCalloutOpensLeftOfTheField) {
    FormalWorkbenchDropdownConfiguration callout;
    callout.placement = FormalWorkbenchDropdownPlacement::sideCallout;
    callout.menuWidth = 120;
    second->setConfiguration(callout);
    second->togglePanel();
    QWidget* panel = panelOf(second);
    ASSERT_NE(panel, nullptr);
    const QPoint field = second->mapToGlobal(QPoint(0, 0));
    // 103 high, centred on the field's middle: its top 17 - 51.5 = -34.5 from the field's, rounded
    // to -34, then the 9-px margin.
    EXPECT_EQ(panel->geometry(), QRect(field.x() - 14 - 168 - 9, field.y() - 34 - 9, 168 + 28, 103 + 18))
        << "the menu is never narrower than the field";
    // The pointer's white tip, 4 px left of the field at the surface's middle.
    const QImage image = panel->grab().toImage();
    const QPoint tipInside = panel->mapFromGlobal(QPoint(field.x() - 10, field.y() + 17));
    EXPECT_EQ(image.pixelColor(tipInside), QColor(Qt::white));
    second->grab().save(Testing::screenshotPath(QStringLiteral("workbench-dropdown-callout-field.png")));
    image.save(Testing::screenshotPath(QStringLiteral("workbench-dropdown-callout-menu.png")));
}

TEST_F(Dropdown, TitleIsCutWithoutEllipsisAndTheChevronStays) {
    FormalWorkbenchDropdownConfiguration narrow;
    narrow.fieldWidth = 30; // narrower than inset + chevron room: no title
    first->setConfiguration(narrow);
    first->resize(first->sizeHint());
    const QImage image = first->grab().toImage();
    int chevronPixels = 0;
    for (int x = 30 - 14 - 5; x <= 30 - 14 + 5; ++x) {
        for (int y = 12; y <= 22; ++y) {
            if (image.pixelColor(x, y).lightness() < 215) ++chevronPixels;
        }
    }
    EXPECT_GT(chevronPixels, 0);
    int darkElsewhere = 0;
    for (int x = 0; x < 30 - 14 - 5; ++x) {
        for (int y = 0; y < 34; ++y) {
            if (image.pixelColor(x, y).lightness() < 215) ++darkElsewhere;
        }
    }
    EXPECT_EQ(darkElsewhere, 0);
}

} // namespace
} // namespace LQBatchRename

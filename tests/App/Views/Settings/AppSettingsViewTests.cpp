/*
 * Drives the settings card with synthetic mouse and key events and checks what comes out:
 * geometry, texts, accessibility values, the view model's draft and saved values, and the calls
 * recorded by the fakes. A test prepares the fakes, calls build() with or without a grant section,
 * acts on the view, and then compares view, view model and fakes with each other. Where an outcome
 * depends on deferred work, executor->runAll() has to run between the action and the check. Edits
 * go to the draft first; confirming writes them to the store and cancelling drops them, so many
 * tests look at both sides.
 */
#include "App/Views/Settings/AppSettingsView.h"

#include "App/Views/Settings/SettingsAuthorizedDirectoryList.h"
#include "App/Views/Settings/SettingsCardLayout.h"
#include "App/Views/Settings/SettingsCheckboxRow.h"
#include "App/Views/Settings/SettingsDialogButton.h"
#include "SettingsViewFakes.h"
#include "support/QtTestApplication.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace LQBatchRename {
namespace {

using SettingsViewTesting::SettingsViewTest;

// Decodes as UTF-8 because the expected texts are Chinese; a Latin-1 conversion would turn each
// byte into its own character and no label would match.
QString qs(const char* text) { return QString::fromUtf8(text); }

// The helpers search the current view at each call instead of caching widgets, so they stay right
// when a test calls build() several times in a loop.
class SettingsCard : public SettingsViewTest {
protected:
    // The checkbox rows top to bottom.
    std::vector<SettingsCheckboxRow*> rows() {
        // findChildren() follows the object tree, not the screen. Tests address rows by index, so
        // the rows are sorted by their y position, mapped into the card so that rows with
        // different parents still compare correctly.
        auto found = view->findChildren<SettingsCheckboxRow*>();
        std::sort(found.begin(), found.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(view.get(), QPoint()).y() < b->mapTo(view.get(), QPoint()).y();
        });
        return {found.begin(), found.end()};
    }
    SettingsCheckboxRow* finderMenuRow() {
        return view->findChild<SettingsCheckboxRow*>(QStringLiteral("settings-enable-finder-menu"));
    }
    SettingsDialogButton* button(const char* name) { return view->findChild<SettingsDialogButton*>(qs(name)); }
    // Null when the card has no grant section, which tests use as proof of its absence; check it
    // before use where that is possible.
    SettingsAuthorizedDirectoryList* grantList() { return view->findChild<SettingsAuthorizedDirectoryList*>(); }
    // A label of the card showing exactly `text`, or null.
    QLabel* visibleLabel(const char* text) {
        // isVisible() also requires visible ancestors, so a label that keeps its text inside a
        // hidden section counts as absent.
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == qs(text)) return label;
        }
        return nullptr;
    }
    // Delivers the key straight to the target, whatever has the focus, and returns whether some
    // handler accepted it. The deferred work has run by the time it returns, so callers can check
    // the results immediately.
    bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &event);
        executor->runAll();
        return event.isAccepted();
    }
    // An empty string means that the widget has no accessible interface, so comparing with a real
    // state text fails in that case too.
    QString accessibleValue(QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(QAccessible::Value) : QString();
    }
};

TEST_F(SettingsCard, WithoutAGrantStoreIsTheSmallCardWithoutGrantSection) {
    build(false);
    EXPECT_EQ(view->size(), QSize(320, 324));
    EXPECT_EQ(grantList(), nullptr);
    EXPECT_EQ(visibleLabel("已授权文件夹"), nullptr);
    EXPECT_EQ(view->accessibleName(), qs("设置"));
    ASSERT_NE(visibleLabel("设置"), nullptr);

    const auto all = rows();
    // Fatal on a mismatch, because the lines below index all[0] to all[3].
    ASSERT_EQ(all.size(), 4u);
    const std::vector<QString> titles{all[0]->text(), all[1]->text(), all[2]->text(), all[3]->text()};
    EXPECT_EQ(titles, (std::vector<QString>{qs("按回车键开始重命名"), qs("记住设置参数"), qs("自动解决名称冲突"),
                                            qs("启用文件管理器右键菜单")}));
    EXPECT_EQ(all[3], finderMenuRow());
    ASSERT_NE(button("settings-cancel"), nullptr);
    ASSERT_NE(button("settings-confirm"), nullptr);
    EXPECT_EQ(button("settings-cancel")->text(), qs("取消"));
    EXPECT_EQ(button("settings-confirm")->text(), qs("确定"));
    // The confirm button sits right of the cancel button at the card's bottom right.
    EXPECT_LT(button("settings-cancel")->x(), button("settings-confirm")->x());
    // With a button 58 wide and 32 high and a margin of 20, the top left corner must be at x = 320
    // - 20 - 58 = 242 and y = 324 - 20 - 32 = 272. Mapping into the card is needed because the
    // button's own position is relative to its parent.
    EXPECT_EQ(button("settings-confirm")->mapTo(view.get(), QPoint()).x() + 58, 320 - 20);
    EXPECT_EQ(button("settings-confirm")->mapTo(view.get(), QPoint()).y() + 32, 324 - 20);
    view->grab().save(Testing::screenshotPath(QStringLiteral("settings-card-small.png")));
}

TEST_F(SettingsCard, WithAnEmptyGrantStoreShowsTheSectionWithItsEmptyText) {
    build(true);
    EXPECT_EQ(view->size(), QSize(420, 456));
    EXPECT_NE(visibleLabel("已授权文件夹"), nullptr);
    EXPECT_NE(visibleLabel("授权仅保存在本机"), nullptr);
    EXPECT_NE(visibleLabel("暂无长期授权。选择“授权个人文件夹”后会显示在这里。"), nullptr);
    ASSERT_NE(grantList(), nullptr);
    // The list widget exists even with nothing to show; it is hidden, and the empty text is
    // visible instead.
    EXPECT_FALSE(grantList()->isVisible());
    view->grab().save(Testing::screenshotPath(QStringLiteral("settings-card-no-grants.png")));
}

// The first three boxes write the draft at once and save nothing; each shows its state to
// assistive technology.
TEST_F(SettingsCard, TheFirstThreeBoxesFlipTheDraftOnly) {
    // The member pointer lets one loop body check three different settings: row 0, 1 or 2 must
    // flip exactly the field paired with it.
    struct Case {
        std::size_t row;
        bool AppSettingsSnapshot::*field;
    };
    for (const Case& c : {Case{0, &AppSettingsSnapshot::pressEnterToRename},
                          Case{1, &AppSettingsSnapshot::rememberSettingParameters},
                          Case{2, &AppSettingsSnapshot::automaticallyResolveNameConflicts}}) {
        SCOPED_TRACE(c.row);
        // A fresh card for each case, so that each starts with its box off.
        build(false);
        SettingsCheckboxRow* row = rows()[c.row];
        EXPECT_EQ(accessibleValue(row), qs("已关闭"));
        // The first click lands 4 pixels from the right edge and the second one 8 pixels from the
        // left, so the whole width of the row has to act as the switch, not just the box.
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() - 4, 10));
        EXPECT_TRUE(viewModel->draft().*c.field);
        EXPECT_FALSE(viewModel->saved().*c.field);
        EXPECT_TRUE(row->isOn());
        EXPECT_EQ(accessibleValue(row), qs("已开启"));
        EXPECT_EQ(store->saves, 0);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
        EXPECT_FALSE(viewModel->draft().*c.field);
        EXPECT_FALSE(row->isOn());
    }
}

TEST_F(SettingsCard, TheMenuBoxWaitsForTheGuideWhenTheIntegrationIsMissing) {
    build(false);
    SettingsCheckboxRow* row = finderMenuRow();
    // The click alone must not flip the box: it raises one alert, and the box stays off until the
    // guide is answered.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(guide->alerts.size(), 1u);
    EXPECT_FALSE(row->isOn());
    guide->answer(false);
    executor->runAll();
    EXPECT_FALSE(row->isOn());

    // Declining is not remembered: a second click asks again, which brings the alert count to 2.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(guide->alerts.size(), 2u);
    EXPECT_FALSE(row->isOn());
    guide->answer(true);
    executor->runAll();
    EXPECT_TRUE(row->isOn());
    // Accepting changes the draft like any other edit; the saved flag stays off because nothing
    // has been confirmed yet.
    EXPECT_TRUE(viewModel->draftFinderMenuEnabled());
    EXPECT_FALSE(viewModel->savedFinderMenuEnabled());

    // Off never asks.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_FALSE(row->isOn());
    EXPECT_EQ(guide->alerts.size(), 2u);
}

TEST_F(SettingsCard, TheMenuBoxTurnsOnAtOnceWhenTheIntegrationIsInstalled) {
    installer->installed = true;
    build(false);
    QTest::mouseClick(finderMenuRow(), Qt::LeftButton);
    // Checked without runAll(): with the integration present, the box turns on within the click
    // itself.
    EXPECT_TRUE(finderMenuRow()->isOn());
    EXPECT_TRUE(guide->alerts.empty());
}

// Escape is the cancel button, Return and keypad Enter the confirm button, also when the key
// reaches a control inside the card first.
TEST_F(SettingsCard, KeysActAsTheDialogButtons) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool saves;
    };
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier, false},
                          Case{"Return", Qt::Key_Return, Qt::NoModifier, true},
                          Case{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true}}) {
        // Each key is sent once to the card and once to a checkbox. Qt passes a key event that a
        // child ignores on to its parent, so the second pass fails if the checkbox swallows the
        // key.
        for (bool fromChild : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromChild ? " from a checkbox" : " on the card"));
            // Replaced before build() so that each pass starts with unsaved defaults and a save
            // count of 0. With a shared store, the first Return pass would leave
            // rememberSettingParameters on, and the click in the next pass would switch it off
            // instead of on.
            store = std::make_shared<SettingsViewTesting::FakeSettingsStore>();
            dismissals = 0;
            build(false);
            QTest::mouseClick(rows()[1], Qt::LeftButton);
            ASSERT_TRUE(viewModel->draft().rememberSettingParameters);

            // The cast gives both branches of the conditional a common type, since the row and the
            // view are unrelated widget classes.
            EXPECT_TRUE(press(fromChild ? static_cast<QWidget*>(rows()[0]) : view.get(), c.key, c.modifiers));
            EXPECT_EQ(dismissals, 1);
            // Both outcomes dismiss the card once; they differ in the store. Escape leaves 0 saves
            // and puts the draft back to false, while the two confirming keys leave 1 save and a
            // true value in store and draft.
            EXPECT_EQ(store->saves, c.saves ? 1 : 0);
            EXPECT_EQ(store->stored.rememberSettingParameters, c.saves);
            EXPECT_EQ(viewModel->draft().rememberSettingParameters, c.saves) << "cancel restores the saved values";
        }
    }
}

TEST_F(SettingsCard, AFailedSaveKeepsTheCardOpenWithItsMessageAndTheEdits) {
    build(false);
    QTest::mouseClick(rows()[0], Qt::LeftButton);
    store->failSaves = true;
    QTest::mouseClick(button("settings-confirm"), Qt::LeftButton);
    // No dismissal is what keeps the card open; the message and the untouched draft let the user
    // try again.
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(view->saveFailureMessage(), qs("设置保存失败，请稍后重试"));
    EXPECT_NE(visibleLabel("设置保存失败，请稍后重试"), nullptr);
    EXPECT_TRUE(viewModel->draft().pressEnterToRename);
    EXPECT_TRUE(rows()[0]->isOn());
    view->grab().save(Testing::screenshotPath(QStringLiteral("settings-card-save-failed.png")));

    // The retry makes no new edit, so the value that reaches the store must be the one kept from
    // the failed attempt.
    store->failSaves = false;
    press(view.get(), Qt::Key_Return);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(store->stored.pressEnterToRename);
    EXPECT_TRUE(view->saveFailureMessage().isEmpty());
}

TEST_F(SettingsCard, CancelAfterAFailedSaveDiscardsTheEditsAndTheMessage) {
    build(false);
    QTest::mouseClick(rows()[2], Qt::LeftButton);
    store->failSaves = true;
    QTest::mouseClick(button("settings-confirm"), Qt::LeftButton);
    // Makes sure there is a message to clear; otherwise the later check for an empty one would
    // prove nothing.
    ASSERT_FALSE(view->saveFailureMessage().isEmpty());
    QTest::mouseClick(button("settings-cancel"), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(view->saveFailureMessage().isEmpty());
    EXPECT_FALSE(viewModel->draft().automaticallyResolveNameConflicts);
    EXPECT_FALSE(rows()[2]->isOn());
}

// Every appearance reads the menu flag and the grants again; the draft's edits stay.
TEST_F(SettingsCard, ShowingTheCardAgainRereadsTheFlagAndTheGrantsButKeepsTheDraft) {
    build(true);
    installer->installed = true; // the box shows the flag while the menus are installed
    QTest::mouseClick(rows()[0], Qt::LeftButton);
    // The flag and the grant change while the card is hidden, so it can learn of them only by
    // reading again when shown. The edit to row 0 is made before that and must survive the reread.
    view->hide();
    storeMenuFlag(true);
    grants->add("/srv/shared/Photos");
    view->show();
    executor->runAll();
    EXPECT_TRUE(finderMenuRow()->isOn());
    EXPECT_TRUE(viewModel->savedFinderMenuEnabled());
    ASSERT_TRUE(grantList()->isVisible());
    EXPECT_EQ(grantList()->model()->rowCount(), 1);
    EXPECT_EQ(visibleLabel("暂无长期授权。选择“授权个人文件夹”后会显示在这里。"), nullptr);
    EXPECT_TRUE(rows()[0]->isOn());
}

TEST_F(SettingsCard, FiveGrantsScrollInAListEightyFourHighInTheViewModelsOrder) {
    // Added in an unsorted order that mixes numbers and letter case. The expected order comes from
    // the view model, so this test ties the list to that order without fixing the sorting rule
    // itself.
    for (const char* path : {"/data/Folder 10", "/data/Folder 9", "/data/a", "/data/B", "/data/c"}) grants->add(path);
    build(true);
    SettingsAuthorizedDirectoryList* list = grantList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->height(), 84);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    const auto& shown = viewModel->authorizedDirectories();
    ASSERT_EQ(list->model()->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // The tooltip role carries the full path, whereas the painted text may be shortened, so it
        // is the one to compare.
        EXPECT_EQ(list->model()->index(i, 0).data(Qt::ToolTipRole).toString().toStdString(),
                  shown[static_cast<std::size_t>(i)].directoryPath);
    }
    // Rows 34 high, 8 apart: the content is 5 × 34 + 4 × 8.
    EXPECT_EQ(list->verticalScrollBar()->maximum() + list->viewport()->height(), 5 * 34 + 4 * 8);
    view->grab().save(Testing::screenshotPath(QStringLiteral("settings-card-five-grants.png")));
}

TEST_F(SettingsCard, TwoGrantsNeedNoScrolling) {
    grants->add("/data/one");
    grants->add("/data/two");
    build(true);
    // Two rows and one gap: 2 × 34 + 8 = 76, which is below the limit of 84, so nothing is left to
    // scroll.
    EXPECT_EQ(grantList()->height(), 76);
    EXPECT_EQ(grantList()->verticalScrollBar()->maximum(), 0);
}

TEST_F(SettingsCard, ALongPathIsShortenedInTheMiddleAndTheTooltipHoldsTheFullPath) {
    // The path is built from the home directory of the running process, so the "~" prefix is
    // expected on any machine. An empty home would leave nothing to abbreviate, hence the fatal
    // check.
    const std::string home = SettingsCardLayout::processHomeDirectory();
    ASSERT_FALSE(home.empty());
    const std::string path = home + "/Projects/clients/a-very-long-client-name-that-does-not-fit/archive/2026/final-delivery";
    grants->add(path);
    build(true);
    SettingsAuthorizedDirectoryList* list = grantList();
    const QModelIndex index = list->model()->index(0, 0);
    // The shortening depends on the space available, so the delegate is asked with the row's real
    // rectangle.
    const QString shown = list->directoryDelegate().shownPath(list->visualRect(index), index);
    EXPECT_TRUE(shown.startsWith(qs("~/Projects"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(qs("final-delivery"))) << shown.toStdString();
    // U+2026 is the ellipsis character; it has nothing to do with the folder named 2026 in the
    // path.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), path);
}

TEST_F(SettingsCard, TheRemoveButtonWithdrawsThatGrantAndTheListFollows) {
    const auto keep = grants->add("/data/keep");
    const auto drop = grants->add("/data/drop");
    build(true);
    SettingsAuthorizedDirectoryList* list = grantList();
    // "/data/drop" sorts first.
    const QModelIndex first = list->model()->index(0, 0);
    ASSERT_EQ(first.data(Qt::ToolTipRole).toString(), qs("/data/drop"));
    // The delegate paints the button, so there is no widget to find. Its rectangle is in viewport
    // coordinates, which is why the clicks go to the viewport and not to the list.
    const QRect button = list->directoryDelegate().parts(list->visualRect(first)).removeButton;
    // A click on the path does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(first).center() - QPoint(60, 0));
    // Delivers any queued events first, so that a removal posted by the click would show up in the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(grants->removed.empty());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    QCoreApplication::processEvents();
    executor->runAll();
    ASSERT_EQ(grants->removed.size(), 1u);
    // The grant is identified by its id, not by its row, so this catches a removal that hits the
    // neighbour.
    EXPECT_EQ(grants->removed[0], drop.id);
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), qs("/data/keep"));
    // The list shrinks with its content: one row of 34 and no gap.
    EXPECT_EQ(list->height(), 34);
    (void)keep;
}

TEST_F(SettingsCard, WithoutAViewModelTheCardMakesItsOwnOnFirstShowWithoutGrants) {
    grants->add("/data/one");
    auto card = std::make_unique<AppSettingsView>(dependencies(true));
    EXPECT_EQ(card->viewModel(), nullptr);
    // Before the first show there is no view model, and the card already has the size it has
    // without grants.
    EXPECT_EQ(card->size(), QSize(320, 324));
    card->show();
    executor->runAll();
    ASSERT_NE(card->viewModel(), nullptr);
    // A grant exists, yet the view model that the card makes for itself does not manage grants, so
    // no list is created.
    EXPECT_FALSE(card->viewModel()->showsDirectoryAuthorizationManagement());
    EXPECT_EQ(card->findChild<SettingsAuthorizedDirectoryList*>(), nullptr);
    auto* confirm = card->findChild<SettingsDialogButton*>(QStringLiteral("settings-confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isVisible());
    // Without onDismiss the card closes itself.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_FALSE(card->isVisible());
    // Confirming saves even though nothing was edited.
    EXPECT_EQ(store->saves, 1);
}

} // namespace
} // namespace LQBatchRename

/*
 * Drives the task list's real widgets (toolbar, meta bar, empty card, processing bar) over a view
 * model and checks what they show and what they ask for. Most tests use a fixture that puts the
 * widgets into one window; they set a feature and rows, run the work queued on the harness's main
 * executor, and then read the widgets. That queue does not run by itself, so a check made before
 * it is drained may see the old state. File panels and folder opening go through recording
 * doubles, which lets a test inspect the request and choose when, or whether, to answer it.
 */
#include "WorkspaceFacesTestSupport.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFakePartHost.h"
#include "support/PaintEventCounter.h"

#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceInlineActionButton.h"
#include "App/Views/Workspace/WorkspaceProcessingControls.h"
#include "App/Views/Workspace/WorkspaceTaskListEmptyState.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspacePrimaryButton.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceToolbarTextButton.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>

namespace LQBatchRename::Testing {
namespace {

// The expected texts are Chinese literals in UTF-8; decoding them explicitly keeps the comparison
// independent of the locale.
QString workspaceTaskListFacesQs(const char* text) { return QString::fromUtf8(text); }

// The object names of the visible buttons of the toolbar's group, left to right.
QStringList groupNames(WorkspaceCollectionToolbar& toolbar) {
    // There is no null check: a toolbar without this child would crash the test here.
    auto* group = toolbar.findChild<QWidget*>(QStringLiteral("toolbar-button-group"));
    QList<QWidget*> children;
    // Only direct children count, so a widget nested inside a button cannot appear as an extra
    // item. isHidden asks about the child's own flag, which works whether or not the window is on
    // screen.
    for (auto* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden()) children.push_back(child);
    }
    // Creation order need not match the layout, so the children are sorted by x. The positions are
    // right only after the layout has run, which is why callers settle first.
    std::sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QStringList names;
    for (auto* child : children) names.push_back(child->objectName());
    return names;
}

TEST(WorkspaceFaceAssets, EveryPictureTheFacesNameIsInTheCatalogue) {
    // A QPixmap needs a running GUI application, so this comes before the first picture is loaded.
    qtTestApplication();
    std::vector<std::string_view> names{"WorkspaceUndo", "CreateEmptyInfo"};
    for (const auto item : {WorkspaceToolbarItem::addFiles, WorkspaceToolbarItem::importFilesFromFolders,
                            WorkspaceToolbarItem::addFolders, WorkspaceToolbarItem::clearList}) {
        names.push_back(workspaceToolbarItemAsset(item));
    }
    for (const auto feature : allCases<WorkspaceFeature>()) {
        // Creation features are left out here, since they show the illustration and not the card;
        // CreateEmptyInfo is in the list from the start.
        if (!isCreationFeature(feature)) names.push_back(workspaceEmptyStateAssetName(feature));
    }
    for (const auto name : names) {
        EXPECT_FALSE(designAssetPixmap(name, QSize(32, 32)).isNull()) << name;
    }
}

// The meta bar over a stand-in workbench and real parts, without the view model: it shows what its
// parts and the workbench announce. Rows changed behind its back stay unseen while other changes
// are announced (another part's, or a property of its own part that it does not show), so a bar
// woken by them would show the new count.
TEST(WorkspaceCollectionMetaBarOverParts, FollowsItsPartsAndTheWorkbenchAndNoOtherChange) {
    qtTestApplication();
    MainWorkspaceViewModelHarness harness;
    WorkspaceFakePartHost host(harness);
    WorkspaceCreationPart creation(host);
    WorkspaceUndoPart undo(host);
    WorkspaceNoticesPart notices(host);
    const auto rows = [](int count) {
        std::vector<WorkspaceFileRow> made;
        for (int index = 0; index < count; ++index) {
            made.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{"/tmp/item" + std::to_string(index)});
        }
        return made;
    };
    host.feature = WorkspaceFeature::createFiles;
    host.rowList = rows(3);
    // Declared after the host and the parts, so it is destroyed before them, and the bar it owns
    // goes while everything the bar refers to is still alive.
    QWidget window;
    window.resize(600, 60);
    auto* meta = new WorkspaceCollectionMetaBar(host, undo, creation, &window);
    meta->setGeometry(0, 0, 600, 60);
    window.show();
    // The first paint has to be over before the counter is installed, or it would be counted as a
    // reaction to the changes below.
    QCoreApplication::processEvents();
    ASSERT_EQ(meta->countLabel()->text(), "3");
    ASSERT_EQ(meta->kindLabel()->text(), workspaceTaskListFacesQs("文件夹"));
    PaintEventCounter counter;
    // The filter goes on each descendant as well as on the bar, because a label can repaint on its
    // own without a paint event reaching its parent.
    for (auto* widget : meta->findChildren<QWidget*>()) widget->installEventFilter(&counter);
    meta->installEventFilter(&counter);

    host.rowList = rows(5);
    notices.setFilenameValidationNoticeMessage("名称无效");
    creation.setCreationCount(7);
    // Qt delivers repaints later from the event loop. Without this call the paint count would be 0
    // even for a bar that had asked for one.
    QCoreApplication::processEvents();
    EXPECT_EQ(meta->countLabel()->text(), "3");
    EXPECT_EQ(counter.paints, 0);

    // The kind is something the bar shows, so this change wakes it. It then reads the rows afresh,
    // and the five rows set silently above appear together with the new kind.
    creation.setCreationKind(CreationOutputKindV1::textFile);
    QCoreApplication::processEvents();
    EXPECT_EQ(meta->kindLabel()->text(), workspaceTaskListFacesQs("文件"));
    EXPECT_EQ(meta->countLabel()->text(), "5");
    EXPECT_GT(counter.paints, 0);

    host.rowList = rows(2);
    // No events are processed between this announcement and the checks, so the bar has to update
    // its labels within the call.
    host.announce(WorkspacePublishedProperty::rows);
    EXPECT_EQ(meta->countLabel()->text(), "2");
    EXPECT_EQ(meta->accessibleName(), workspaceTaskListFacesQs("文件 2"));
}

// Fixture with the toolbar above the meta bar in one column, as real widgets on the fixture's view
// model. The window owns both bars, so the pointers are plain and must not be deleted here.
class TaskListFaces : public WorkspaceFacesTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines after it already use the window and the
        // view model.
        WorkspaceFacesTest::SetUp();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        toolbar = new WorkspaceCollectionToolbar(*viewModel, *viewModel, viewModel->imports(), viewModel->list(), chooser,
                                                 window.get());
        meta = new WorkspaceCollectionMetaBar(*viewModel, viewModel->undoHistory(), viewModel->creation(), window.get());
        column->addWidget(toolbar);
        column->addWidget(meta);
        // The stretch takes the height left over below the two bars, so they stay at the top of
        // the window.
        column->addStretch(1);
        window->show();
    }
    // Drains the view model's queue first and Qt's events second, so that layout and paint
    // requests caused by the queued work are handled in the same call. With the order reversed,
    // widgets could still have their old positions when the test looks.
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
    }
    // Gives null when no such button exists at the moment. Buttons come and go with the feature
    // and the rows, so look one up again after a change instead of keeping the pointer.
    QAbstractButton* button(const char* name) { return window->findChild<QAbstractButton*>(workspaceTaskListFacesQs(name)); }

    WorkspaceCollectionToolbar* toolbar = nullptr;
    WorkspaceCollectionMetaBar* meta = nullptr;
};

// Starts without rows and then adds three in the same window, so the second half shows the bars
// reacting to a change and not just being built correctly. Visibility is asked relative to the
// window, which leaves out whether the window itself is on screen.
TEST_F(TaskListFaces, AnEmptyListHasNoMetaBarNoClearButtonAndADisabledStart) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    settle();
    EXPECT_EQ(groupNames(*toolbar),
              (QStringList{"toolbar-add-files", "toolbar-divider", "toolbar-import-files-from-folders"}));
    EXPECT_FALSE(meta->isVisibleTo(window.get()));
    EXPECT_FALSE(toolbar->startButton()->isEnabled());
    EXPECT_EQ(toolbar->startButton()->text(), workspaceTaskListFacesQs("开始重命名"));
    EXPECT_EQ(toolbar->height(), 72);

    listRows(3);
    settle();
    EXPECT_EQ(groupNames(*toolbar), (QStringList{"toolbar-add-files", "toolbar-divider",
                                                 "toolbar-import-files-from-folders", "toolbar-divider",
                                                 "toolbar-clear-list"}));
    EXPECT_TRUE(toolbar->startButton()->isEnabled());
    ASSERT_TRUE(meta->isVisibleTo(window.get()));
    EXPECT_EQ(meta->kindLabel()->text(), workspaceTaskListFacesQs("文件"));
    EXPECT_EQ(meta->countLabel()->text(), "3");
    EXPECT_EQ(meta->accessibleName(), workspaceTaskListFacesQs("文件 3"));
    EXPECT_TRUE(meta->undoButton()->isVisibleTo(meta));
    EXPECT_EQ(meta->undoButton()->text(), workspaceTaskListFacesQs("命名撤销"));
    window->grab().save(screenshotPath(QStringLiteral("workspace-toolbar-and-meta.png")));
}

// In a proportional font 111 is narrower than 888, and the label would change width as the count
// runs. Equal size hints, both three digit cells wide, show that every digit gets the same room.
TEST_F(TaskListFaces, TheCountUsesTabularDigits) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(111);
    settle();
    auto* count = meta->countLabel();
    EXPECT_EQ(count->text(), "111");
    const int ones = count->sizeHint().width();
    listRows(888);
    settle();
    EXPECT_EQ(count->text(), "888");
    EXPECT_EQ(count->sizeHint().width(), ones);
    EXPECT_EQ(ones, 3 * count->digitCellWidth());
}

// Rows are listed on purpose: the group stays empty because of the feature, not because there is
// nothing to clear.
TEST_F(TaskListFaces, CreationFeaturesShowOnlyTheStartButtonAndAMetaBarWithoutUndo) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    listRows(2);
    settle();
    EXPECT_TRUE(groupNames(*toolbar).isEmpty());
    EXPECT_EQ(toolbar->startButton()->text(), workspaceTaskListFacesQs("开始生成"));
    EXPECT_EQ(meta->kindLabel()->text(), workspaceTaskListFacesQs("文件夹"));
    EXPECT_FALSE(meta->undoButton()->isVisibleTo(meta));
}

// Busy changes only whether the buttons are enabled. The group keeps the same items, so the
// toolbar does not jump when a batch starts, and the buttons work again once it ends.
TEST_F(TaskListFaces, WhileBusyEveryButtonIsDisabled) {
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    listRows(2);
    setBusy(true);
    settle();
    ASSERT_TRUE(viewModel->isBusy());
    EXPECT_EQ(groupNames(*toolbar), (QStringList{"toolbar-add-folders", "toolbar-divider", "toolbar-clear-list"}));
    EXPECT_FALSE(button("toolbar-add-folders")->isEnabled());
    EXPECT_FALSE(button("toolbar-clear-list")->isEnabled());
    EXPECT_FALSE(toolbar->startButton()->isEnabled());
    EXPECT_FALSE(meta->undoButton()->isEnabled());

    setBusy(false);
    settle();
    EXPECT_TRUE(button("toolbar-add-folders")->isEnabled());
    EXPECT_TRUE(toolbar->startButton()->isEnabled());
}

TEST_F(TaskListFaces, AddButtonsOpenTheirPanelsAndHandTheChoiceToTheViewModel) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    settle();
    QTest::mouseClick(button("toolbar-import-files-from-folders"), Qt::LeftButton);
    ASSERT_EQ(chooser.choices.size(), 1u);
    EXPECT_EQ(chooser.choices.back(), (WorkspaceItemChoice{false, true, true, false, "导入"}));
    // Dropping the stored callback also makes sure that the answer given further down belongs to
    // the second panel and not to this one.
    chooser.pending = nullptr; // cancelled: nothing reaches the view model

    QTest::mouseClick(button("toolbar-add-files"), Qt::LeftButton);
    ASSERT_EQ(chooser.choices.size(), 2u);
    EXPECT_EQ(chooser.choices.back(), (WorkspaceItemChoice{true, false, true, false, "添加"}));
    std::vector<std::string> files;
    for (int index = 0; index < 2; ++index) {
        files.push_back(harness.scratch.path() + "/chosen" + std::to_string(index) + ".txt");
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before its path is handed over.
        std::ofstream(files.back()) << "x";
    }
    chooser.answer(files);
    // The import does not finish within the answer, so the test drives the harness until both rows
    // are there and the busy state is over. Waiting for the rows alone could let the checks run in
    // the middle of the import.
    ASSERT_TRUE(driveUntil(harness, [&] { return viewModel->rows().size() == 2 && !viewModel->isBusy(); }));
    settle();
    EXPECT_EQ(meta->countLabel()->text(), "2");
}

// Goes through the sheet twice: Escape must leave all three rows, Return must clear them. The
// sheet has to be gone before the rows change, so that the list does not empty underneath an open
// dialog.
TEST_F(TaskListFaces, ClearAsksFirstAndClosesTheSheetBeforeClearing) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(3);
    settle();

    QTest::mouseClick(button("toolbar-clear-list"), Qt::LeftButton);
    ASSERT_TRUE(toolbar->isClearConfirmationPresented());
    auto* sheet = toolbar->clearConfirmation();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "clear-list-confirmation");
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toolbar->isClearConfirmationPresented(); }));
    EXPECT_EQ(viewModel->rows().size(), 3u);

    QTest::mouseClick(button("toolbar-clear-list"), Qt::LeftButton);
    // Fetched again, since the sheet dismissed by Escape need not be the one that is up now.
    sheet = toolbar->clearConfirmation();
    ASSERT_NE(sheet, nullptr);
    // Empty means the rows never announced a change. A plain bool starting as false would let the
    // test pass without any clearing having been seen.
    std::optional<bool> presentedWhenCleared;
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        // The willChange phase is the earliest moment of the clearing, while the old rows are
        // still in place. Looking at didChange could miss a sheet that closes in between.
        if (change.property == WorkspacePublishedProperty::rows && change.phase == WorkspaceChangePhase::willChange) {
            presentedWhenCleared = toolbar->isClearConfirmationPresented() || sheet->isVisible();
        }
    });
    QTest::keyClick(sheet, Qt::Key_Return);
    // qWaitFor runs only Qt's events, so the predicate settles on each round to move the harness's
    // own queue forward too. Without that, clearing work waiting there would never run.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return viewModel->rows().empty();
    }));
    ASSERT_TRUE(presentedWhenCleared.has_value());
    EXPECT_FALSE(*presentedWhenCleared);
    EXPECT_FALSE(meta->isVisibleTo(window.get()));
}

// Confirming is checked against the state at that moment, not the one in which the sheet opened.
// The keypad's Enter is a different key from Return in Qt, so this also covers the second way to
// confirm.
TEST_F(TaskListFaces, ConfirmingTheClearSheetWhileBusyClosesItAndKeepsTheList) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(2);
    settle();
    QTest::mouseClick(button("toolbar-clear-list"), Qt::LeftButton);
    auto* sheet = toolbar->clearConfirmation();
    ASSERT_NE(sheet, nullptr);
    setBusy(true); // a batch started while the sheet was up
    settle();
    QTest::keyClick(sheet, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toolbar->isClearConfirmationPresented(); }));
    // Lets any clearing still waiting in the queue run, so that the two rows counted next have
    // really survived.
    settle();
    EXPECT_EQ(viewModel->rows().size(), 2u);
}

// Reports a default state, so the desktop the tests run on cannot influence the theme; the
// preference passed to the environment decides.
class PinnedSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return {}; }
};

TEST_F(TaskListFaces, ButtonsTakeTheThemeInForceAndFollowItsChanges) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(2);
    settle();
    PinnedSystemAppearance appearance;
    auto* environment =
        new DesignThemeEnvironment(*window, appearance, DesignThemePreference::dark, DesignMotionPreference::full);
    QCoreApplication::processEvents();
    // Copied and not bound by reference, because it is compared again after the environment has
    // switched to light.
    const DesignTheme dark = environment->theme().colors;
    auto* add = window->findChild<WorkspaceToolbarTextButton*>(workspaceTaskListFacesQs("toolbar-add-files"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->theme() == dark);
    EXPECT_TRUE(toolbar->startButton()->theme() == dark);
    EXPECT_FALSE(toolbar->startButton()->fillsWidth());
    // Made after the change: the folder feature's buttons appear with the theme in force.
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    // The folder feature needs rows of its own here, as the clear button looked up below exists
    // only with a list that is not empty.
    listRows(2);
    settle();
    auto* clear = window->findChild<WorkspaceToolbarTextButton*>(workspaceTaskListFacesQs("toolbar-clear-list"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->theme() == dark);

    environment->setPreferences(DesignThemePreference::light, DesignMotionPreference::full);
    QCoreApplication::processEvents();
    const DesignTheme light = environment->theme().colors;
    // If both themes had the same colours, the two checks that follow would pass without any
    // button having changed.
    ASSERT_FALSE(light == dark);
    EXPECT_TRUE(clear->theme() == light);
    EXPECT_TRUE(toolbar->startButton()->theme() == light);
}

// MARK: - Empty states

class EmptyStates : public WorkspaceFacesTest {
protected:
    // The view gets a fixed 800 × 600 without a layout, so the card's position can be worked out
    // exactly. The window owns the view.
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        emptyState = new WorkspaceTaskListEmptyState(*viewModel, viewModel->imports(), chooser, window.get());
        emptyState->setGeometry(0, 0, 800, 600);
        window->show();
        QCoreApplication::processEvents();
    }
    // The card's fill, read from its pixels just inside the left edge at half height.
    QString cardFill() {
        // Runs the queued work first, since the fill depends on the view model's state. grab
        // renders the card at once, so no paint event has to be awaited. The colour's name is in
        // lower case, which is why the expected values here are too.
        harness.main->runAll();
        const QImage image = emptyState->card()->grab().toImage();
        return image.pixelColor(8, image.height() / 2).name();
    }
    WorkspaceTaskListEmptyState* emptyState = nullptr;
};

TEST_F(EmptyStates, TheCardSitsAboveTheMiddleAndItsFillFollowsTheState) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    harness.main->runAll();
    auto* card = emptyState->card();
    ASSERT_TRUE(card->isVisibleTo(window.get()));
    EXPECT_EQ(card->objectName(), "file-collection-empty");
    // The width 800 − 64 = 736 is cut to 460, leaving (800 − 460) / 2 = 170 on the left. The top
    // edge is at 150, half the card's height above a centre of 288.
    EXPECT_EQ(card->geometry(), QRect(170, 300 - 12 - 138, 460, 276)); // 600 × 0.46 = 276
    EXPECT_EQ(card->accessibleName(), workspaceTaskListFacesQs("点击添加/拖拽文件到此处"));
    EXPECT_EQ(cardFill(), "#f8f9fa");

    // Hover is produced by sending the event directly, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_EQ(cardFill(), "#f2f3f5");
    QEvent leave(QEvent::Leave);
    // Hover has to end here, because hover and drop target share a fill and the next colour check
    // would otherwise prove nothing about the drop target.
    QCoreApplication::sendEvent(card, &leave);

    viewModel->setIsDropTargeted(true);
    EXPECT_EQ(cardFill(), "#f2f3f5");
    EXPECT_EQ(card->accessibleName(), workspaceTaskListFacesQs("松开即可添加"));
    window->grab().save(screenshotPath(QStringLiteral("workspace-empty-card-drop-targeted.png")));

    setBusy(true);
    EXPECT_EQ(cardFill(), "#fbfcfc");
    EXPECT_FALSE(card->isEnabled());
    EXPECT_TRUE(card->isDropTargeted()); // the border and title keep the drop-targeted look
    // A click on the disabled card must not open a panel, so the chooser's record stays empty.
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_TRUE(chooser.choices.empty());
}

class WorkspaceTaskListFacesFixedSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return {}; }
};

// Walks the card through resting, hovered and busy under the dark theme, where the fills come from
// surfaceRaised, line and surface in place of the fixed light colours.
TEST_F(EmptyStates, UnderADarkThemeTheCardTakesTheThemesPanels) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    WorkspaceTaskListFacesFixedSystemAppearance appearance;
    auto* environment = new DesignThemeEnvironment(*window, appearance, DesignThemePreference::dark,
                                                   DesignMotionPreference::full);
    QCoreApplication::processEvents();
    // Bound by reference, unlike the copy in the button test, so it is used only before the
    // preference changes to light.
    const DesignTheme& dark = environment->theme().colors;
    auto name = [](DesignColor color) { return designQColor(color).name(); };
    EXPECT_EQ(cardFill(), name(dark.surfaceRaised));

    auto* card = emptyState->card();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_EQ(cardFill(), name(dark.line));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    setBusy(true);
    EXPECT_EQ(cardFill(), name(dark.surface));

    // Back under the light theme the fixed light fills return.
    setBusy(false);
    environment->setPreferences(DesignThemePreference::light, DesignMotionPreference::full);
    QCoreApplication::processEvents();
    EXPECT_EQ(cardFill(), "#f8f9fa");
}

// The same card is pressed under two features, so the panel must be chosen at the press and not
// when the card is built. The chooser keeps the requests in order, folders first and files second.
TEST_F(EmptyStates, PressingTheCardOffersWhatTheFeatureLists) {
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    harness.main->runAll();
    QTest::mouseClick(emptyState->card(), Qt::LeftButton);
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    harness.main->runAll();
    EXPECT_EQ(emptyState->card()->accessibleName(), workspaceTaskListFacesQs("点击添加/拖拽文件到此处"));
    QTest::mouseClick(emptyState->card(), Qt::LeftButton);
    ASSERT_EQ(chooser.choices.size(), 2u);
    EXPECT_EQ(chooser.choices[0], (WorkspaceItemChoice{false, true, true, false, "添加"}));
    EXPECT_EQ(chooser.choices[1], (WorkspaceItemChoice{true, false, true, false, "添加"}));
}

TEST_F(EmptyStates, CreationFeaturesShowTheIllustrationAndRowsHideBoth) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    harness.main->runAll();
    // The object name mentions folders, but the same widget serves createFiles too; look it up by
    // this name for either feature.
    auto* creation = window->findChild<QWidget*>(QStringLiteral("create-folders-empty-state"));
    ASSERT_NE(creation, nullptr);
    EXPECT_TRUE(creation->isVisibleTo(window.get()));
    EXPECT_FALSE(emptyState->card()->isVisibleTo(window.get()));
    EXPECT_EQ(creation->accessibleName(), workspaceTaskListFacesQs("暂无文件信息"));
    // Half the height of 600 is 300, and the centre sits 30 above it. Widget geometry is in whole
    // pixels while the computed height is about 216.33, hence the tolerance of half a pixel.
    EXPECT_NEAR(creation->geometry().y() + creation->geometry().height() / 2.0, 300 - 30, 0.5);

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(1);
    harness.main->runAll();
    // With a row present the whole view hides, the card and the illustration with it.
    EXPECT_FALSE(emptyState->isVisibleTo(window.get()));
}

// MARK: - Processing bar

class ProcessingBar : public WorkspaceFacesTest {
protected:
    // The bar is placed by hand at y 500, 800 × 60, and the test of the announced rectangle relies
    // on these numbers.
    void SetUp() override {
        WorkspaceFacesTest::SetUp();
        bar = new WorkspaceProcessingControls(*viewModel, *viewModel, chooser, opener, window.get());
        bar->setGeometry(0, 500, 800, 60);
        window->show();
    }
    // Plays a complete choice: the click opens the panel, the answer stands in for the user, and
    // the queue is drained so the bar shows the result. It needs a mode with a destination, as the
    // path button is part of that group.
    void chooseDestination(const std::string& folder) {
        QTest::mouseClick(bar->pathButton(), Qt::LeftButton);
        chooser.answer({folder});
        harness.main->runAll();
    }
    // Records the folders it is asked to open, so a test can check the request without a file
    // manager appearing.
    RecordingFileManager opener;
    WorkspaceProcessingControls* bar = nullptr;
};

TEST_F(ProcessingBar, ShowsForRenameListsWithRows) {
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    listRows(1);
    harness.main->runAll();
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    EXPECT_FALSE(bar->destinationGroup()->isVisibleTo(bar));
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    // Rows are listed again after the switch, so the bar is hidden because of the feature and not
    // because of an empty list.
    listRows(1);
    harness.main->runAll();
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
}

TEST_F(ProcessingBar, AnnouncesWhereItIsForRowsDraggedOntoIt) {
    std::vector<QRect> announced;
    QObject::connect(bar, &WorkspaceProcessingControls::globalBarRectChanged,
                     [&](const QRect& rect) { announced.push_back(rect); });
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(1);
    harness.main->runAll();
    ASSERT_FALSE(announced.empty());
    // The rectangle is in screen coordinates, so the bar's place in the window is mapped before
    // comparing.
    EXPECT_EQ(announced.back(), QRect(window->mapToGlobal(QPoint(0, 500)), QSize(800, 60)));
    // Moving the bar must announce the new place within the call; the queue is not drained before
    // the check.
    bar->setGeometry(0, 480, 800, 80);
    EXPECT_EQ(announced.back(), QRect(window->mapToGlobal(QPoint(0, 480)), QSize(800, 80)));
    viewModel->setRows({});
    harness.main->runAll();
    // An empty rectangle withdraws the drop area once the bar hides, so rows dragged over the old
    // place no longer count as being on it.
    EXPECT_TRUE(announced.back().isEmpty());
    EXPECT_TRUE(bar->globalBarRect().isEmpty());
}

TEST_F(ProcessingBar, TheMenuWritesTheModeAndTheDestinationShowsTheFolderName) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(1);
    harness.main->runAll();
    EXPECT_EQ(bar->modeButton()->text(), workspaceTaskListFacesQs("原地改名"));
    // Triggers the menu's second entry directly, without opening the menu; the mode check below
    // ties this position to moveToFolder, so reordering the entries breaks the test.
    bar->modeMenu()->actions().at(1)->trigger();
    harness.main->runAll();
    EXPECT_EQ(viewModel->processingMode(), FileProcessingModeV1::moveToFolder);
    ASSERT_TRUE(bar->destinationGroup()->isVisibleTo(bar));
    EXPECT_EQ(bar->pathButton()->text(), workspaceTaskListFacesQs("选择文件夹"));
    EXPECT_TRUE(bar->pathButton()->isPlaceholder());
    EXPECT_FALSE(bar->folderButton()->isEnabled());

    // The name ends in a space and is long on purpose: the text must keep the space, while the
    // title as drawn has to be shortened.
    const std::string folder = harness.scratch.path() + "/A rather long destination folder name for the bar ";
    std::filesystem::create_directory(folder);
    chooseDestination(folder);
    EXPECT_EQ(chooser.choices.back(), workspaceProcessingDestinationChoice());
    ASSERT_EQ(viewModel->processingDestinationPath(), folder);
    EXPECT_EQ(bar->pathButton()->text().toStdString(), "A rather long destination folder name for the bar ");
    EXPECT_FALSE(bar->pathButton()->isPlaceholder());
    EXPECT_TRUE(bar->pathButton()->elidedTitle().contains(QChar(0x2026))); // shortened in the middle
    EXPECT_TRUE(bar->folderButton()->isEnabled());

    QTest::mouseClick(bar->folderButton(), Qt::LeftButton);
    EXPECT_EQ(opener.opened, std::vector<std::string>{folder});
    // Gone from disk: the name stays, the button opens nothing.
    std::filesystem::remove(folder);
    QTest::mouseClick(bar->folderButton(), Qt::LeftButton);
    // Still the one opening from before, so existence is checked at the click. The enabled state
    // follows the chosen path and not the disk.
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(bar->folderButton()->isEnabled());

    // Going to the first entry and back to moveToFolder drops the earlier folder, and the button
    // asks for a choice again.
    bar->modeMenu()->actions().at(0)->trigger();
    bar->modeMenu()->actions().at(1)->trigger();
    harness.main->runAll();
    EXPECT_EQ(bar->pathButton()->text(), workspaceTaskListFacesQs("选择文件夹"));
    window->grab().save(screenshotPath(QStringLiteral("workspace-processing-controls.png")));
}

// The mode is set before the busy state begins, since a change made through the menu during a
// batch is ignored, as the last check shows.
TEST_F(ProcessingBar, WhileBusyTheModeAndThePickerAreLocked) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(1);
    viewModel->setProcessingMode(FileProcessingModeV1::copyToFolder);
    setBusy(true);
    harness.main->runAll();
    EXPECT_FALSE(bar->modeButton()->isEnabled());
    EXPECT_FALSE(bar->pathButton()->isEnabled());
    // Unlike isEnabled on the button alone, this form names the ancestor up to which disabled
    // parents are taken into account.
    EXPECT_FALSE(bar->folderButton()->isEnabledTo(window.get()));
    // A menu choice that lands while busy changes nothing.
    bar->modeMenu()->actions().at(0)->trigger();
    EXPECT_EQ(viewModel->processingMode(), FileProcessingModeV1::copyToFolder);
}

// The panel opens while the bar is idle and is answered only once a batch is running, so the busy
// state has to be looked at again when the answer arrives. The folder really exists, which rules
// out a missing path as the reason for dropping it.
TEST_F(ProcessingBar, APanelAnsweredAfterABatchStartedIsDropped) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    listRows(1);
    viewModel->setProcessingMode(FileProcessingModeV1::moveToFolder);
    harness.main->runAll();
    QTest::mouseClick(bar->pathButton(), Qt::LeftButton);
    setBusy(true);
    std::filesystem::create_directory(harness.scratch.path() + "/late");
    chooser.answer({harness.scratch.path() + "/late"});
    harness.main->runAll();
    EXPECT_TRUE(viewModel->processingDestinationPath().empty());
}

} // namespace
} // namespace LQBatchRename::Testing

/*
 * Drives the main window content over view models, fakes and recorders, and checks the bars, size
 * limits, settings panel, close question and start action. The fixture builds the content with
 * make() and puts it on screen with show(); tests then click controls or change the view models
 * and close state that fixture and content share. Work waits on test executors and in Qt's event
 * queue, so a change generally has to be flushed with settle() before its effect can be seen.
 * Screen size comes from a replaceable desktop query, which has to be installed before the content
 * is made.
 */
#include "App/Shared/Host/LQBatchRenameMainContent.h"
#include "DesignSystem/Views/DesktopSurface.h"

#include "App/Views/Settings/SettingsViewFakes.h"
#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"
#include "App/Shared/Host/WorkspaceCloseConfirmation.h"
#include "App/Shared/Host/WorkspaceTitleSlogan.h"
#include "App/Views/Settings/SettingsDialogButton.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "UtilityPackage/UtilityViews/Shell/ShellBarsTestSupport.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"
#include "support/RecordingFileManager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace LQBatchRename::Testing {
namespace {

// Decodes as UTF-8 whatever the local 8-bit encoding is, so the Chinese texts compare correctly.
QString qs(const char* text) { return QString::fromUtf8(text); }

class NoItemPanels final : public WorkspaceItemChooser {
public:
    // The completion is never called, so a request for a file or folder opens no panel and stays
    // unanswered.
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override {}
};

Utility::ShellBranding branding() {
    return Utility::ShellBranding(std::nullopt, "批量助手", Utility::ColorSource::hex("#F7F7F8"), 0.96,
                                  Utility::ColorSource::hex("#F7F7F8"), 0.96);
}

// A 1920 × 1080 desktop, roomy enough for every reference size (the offscreen screen is smaller).
class LQBatchRenameMainContentRoomyDesktop final : public DesktopSurfaceQuery {
public:
    std::optional<QRect> availableArea(const QWidget&) const override { return QRect(0, 0, 1920, 1080); }
    bool isCompositing(const QWidget&) const override { return true; }
};

// Owns what the content is built from, so tests can reach both sides of it. Calling make() is left
// to each test, because some of them first change the desktop query or the authorization flag.
class MainContent : public SettingsViewTesting::SettingsViewTest {
protected:
    void SetUp() override {
        SettingsViewTest::SetUp();
        // Installed before any content exists, so size limits do not depend on the machine's real
        // screen. A test may install another query as long as it does so before make().
        installDesktopSurfaceQuery(std::make_shared<LQBatchRenameMainContentRoomyDesktop>());
    }
    void TearDown() override {
        // The content holds a raw pointer to the workspace, so it is destroyed first. settle()
        // then runs the remaining tasks and deferred deletions while the workspace is still alive.
        content.reset();
        settle();
        workspace.reset();
        // The query is installed outside the fixture and would otherwise carry over into the next
        // test.
        installDesktopSurfaceQuery(nullptr);
        SettingsViewTest::TearDown();
    }

    // The content over real view models; the settings keep grants in the fake store.
    void make(Utility::DistributionMode mode = Utility::DistributionMode::directDistribution) {
        viewModel = AppSettingsViewModel::make(dependencies(true));
        // The flag is read here, so a test that needs authorization has to set it before calling
        // make().
        workspace = harness.make(requiresAuthorization);
        // The workspace goes in as a raw pointer and stays owned by the fixture, which therefore
        // has to keep it alive as long as the content.
        LQBatchRenameMainContentInputs inputs{
            .context = bars.context(mode),
            .branding = branding(),
            .settings = viewModel,
            .operation = nullptr,
            .workspace = workspace.get(),
            .closeConfirmation = closeState,
            .start = [this] { ++starts; },
            .mainExecutor = harness.main,
            .chooser = std::make_shared<NoItemPanels>(),
            .fileManager = std::make_shared<Fakes::RecordingFileManager>(),
            .ruleEditor = {},
            .imageLoader = std::make_shared<Utility::Testing::RecordingImageLoader>(),
            .fetchAdIcon = {},
        };
        // The rule editor runs on the same executor as the workspace, so settle() drives its work
        // too, and it shares the harness's clock and defaults.
        inputs.ruleEditor.mainExecutor = harness.main;
        inputs.ruleEditor.clock = harness.clock;
        inputs.ruleEditor.userDefaults = harness.defaults;
        content = std::make_unique<LQBatchRenameMainContent>(std::move(inputs));
        // Larger than both usual minimum sizes, 960 × 677 at home and 1024 × 768 in the workbench,
        // so switching between them does not force the window to grow.
        content->resize(1280, 800);
    }
    void show() {
        content->show();
        settle();
    }
    // One step can queue work for another, hence the rounds. If a main task queues an executor
    // job, that job runs in the same round, but an answer it posts back to main runs only in the
    // second. Deferred deletions are sent explicitly because processEvents() does not handle them
    // when no event loop is running; without that, closed panels would still be found by
    // findChild().
    void settle() {
        for (int round = 0; round < 3; ++round) {
            harness.main->runAll();
            executor->runAll();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Changes the phase in a copy of the status and writes it back, so the other status values are
    // kept and no real operation has to run.
    void setBusy(bool busy) {
        auto status = workspace->operationStatus();
        status.phase = WorkspaceOperationPhase::of(busy ? WorkspaceOperationPhase::Case::running
                                                        : WorkspaceOperationPhase::Case::editing);
        workspace->setOperationStatus(status);
    }
    // Leaves home through the view model and not by a click, and settles so that the bars have
    // followed by the time it returns.
    void openWorkbench() {
        workspace->setIsHomeVisible(false);
        settle();
    }
    // Searches all descendants, hidden ones included, and gives null when none has both the name
    // and the type.
    template <class T = QWidget>
    T* named(const char* name) const {
        return content->findChild<T*>(qs(name));
    }
    // isVisible() also needs every ancestor to be shown, so this is false for any widget before
    // show(). A missing widget counts as not shown, so a false result does not tell hidden from
    // destroyed.
    bool shown(const char* name) const {
        auto* widget = named(name);
        return widget != nullptr && widget->isVisible();
    }

    // Declared ahead of the workspace and the content, so it is destroyed after them; both use its
    // executor.
    MainWorkspaceViewModelHarness harness;
    // A listed rename then needs folder access: a start shows up as the access request.
    bool requiresAuthorization = false;
    Utility::Testing::BarsContextFixture bars;
    std::unique_ptr<MainWorkspaceViewModel> workspace;
    // Exists before the content does and is shared with it, so a test can present or answer a
    // question without going through the dialog.
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeState =
        std::make_shared<LQBatchRenameCloseConfirmationState>();
    std::unique_ptr<LQBatchRenameMainContent> content;
    int starts = 0;
};

// ---- Bars and faces ----

TEST_F(MainContent, TheTopBarShowsTheBrandAtHomeAndTheReturnControlWithTheSloganInTheWorkbench) {
    make();
    show();
    EXPECT_EQ(content->objectName(), qs("lqbatchrename-main-content"));
    // The object name and the accessor must lead to the same widget.
    ASSERT_EQ(named("lqbatchrename-utility-top-bar"), content->topBar());
    ASSERT_EQ(named("lqbatchrename-utility-bottom-bar"), content->bottomBar());
    EXPECT_EQ(content->topBar()->height(), 40);
    EXPECT_EQ(content->bottomBar()->height(), 40);
    EXPECT_EQ(content->topBar()->geometry().top(), 0);
    // QRect::bottom() is top + height - 1, so a bar flush with the lower edge ends one below the
    // height: at 800 high it spans 760 to 799.
    EXPECT_EQ(content->bottomBar()->geometry().bottom(), content->height() - 1);

    ASSERT_NE(content->titleBrand(), nullptr);
    EXPECT_TRUE(content->titleBrand()->isVisible());
    EXPECT_EQ(content->titleBrand()->x(), 92 + 10);
    EXPECT_FALSE(shown("workspace-return-home"));
    EXPECT_FALSE(shown("workspace-title-slogan"));
    EXPECT_EQ(content->minimumSize(), QSize(960, 677));
    content->grab().save(screenshotPath(QStringLiteral("main-content-home.png")));

    // Attached after the first showing, so it counts only the switches made from here on.
    QSignalSpy homeChanges(content.get(), &LQBatchRenameMainContent::homeVisibleChanged);
    openWorkbench();
    ASSERT_EQ(homeChanges.count(), 1);
    EXPECT_FALSE(homeChanges.front().front().toBool());
    EXPECT_EQ(content->titleBrand(), nullptr);
    // findChild() would also return a hidden brand, so this shows that it was destroyed and not
    // merely hidden.
    EXPECT_FALSE(content->findChild<Utility::UtilityTitleBrand*>());
    ASSERT_TRUE(shown("workspace-return-home"));
    EXPECT_EQ(named("workspace-return-home")->x(), 180);
    ASSERT_TRUE(shown("workspace-title-slogan"));
    auto* slogan = named<WorkspaceTitleSlogan>("workspace-title-slogan");
    EXPECT_EQ(slogan->text(), qs("高效批量处理 · 轻松搞定文件名"));
    EXPECT_EQ(slogan->ink(), QColor(0x5F, 0x5F, 0x64));
    // The slogan is centred on the whole bar, not on the space left beside the return control.
    EXPECT_EQ(slogan->geometry().center().x(), content->topBar()->rect().center().x());
    EXPECT_EQ(content->minimumSize(), QSize(1024, 768));
    EXPECT_TRUE(content->workspaceView()->isVisible());
    content->grab().save(screenshotPath(QStringLiteral("main-content-workbench.png")));

    // Back home through the control: the brand returns and the slogan goes.
    QTest::mouseClick(named("workspace-return-home"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(workspace->isHomeVisible());
    EXPECT_EQ(homeChanges.count(), 2);
    EXPECT_TRUE(content->titleBrand() != nullptr && content->titleBrand()->isVisible());
    EXPECT_FALSE(shown("workspace-return-home"));
    EXPECT_FALSE(shown("workspace-title-slogan"));
    EXPECT_EQ(content->minimumSize(), QSize(960, 677));
}

// The click has to be ignored while the phase is running, leaving the workbench and its return
// control in place.
TEST_F(MainContent, ReturningHomeDoesNothingWhileTheWorkbenchIsBusy) {
    make();
    show();
    openWorkbench();
    setBusy(true);
    ASSERT_TRUE(workspace->isBusy());
    QTest::mouseClick(named("workspace-return-home"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(workspace->isHomeVisible());
    EXPECT_TRUE(shown("workspace-return-home"));

    // The same click works once the phase is back to editing, which proves that the busy state
    // stopped the first one and not a click that missed.
    setBusy(false);
    QTest::mouseClick(named("workspace-return-home"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(workspace->isHomeVisible());
}

TEST_F(MainContent, TheAvatarIsOnlyInTheDirectEditionAndTheSettingsButtonInBoth) {
    for (const auto mode : {Utility::DistributionMode::directDistribution, Utility::DistributionMode::appStore}) {
        SCOPED_TRACE(std::string(Utility::caseName(mode)));
        make(mode);
        show();
        auto* settings = named<QAbstractButton>("lqbatchrename-settings-button");
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_EQ(settings->size(), QSize(32, 32));
        EXPECT_EQ(settings->accessibleName(), qs("设置"));
        // Looked up by type, so the App Store round proves that no avatar exists at all, under any
        // name.
        auto* avatar = content->findChild<Utility::UtilityUserAvatarButton*>();
        if (mode == Utility::DistributionMode::directDistribution) {
            ASSERT_NE(avatar, nullptr);
            EXPECT_TRUE(avatar->isVisible());
            EXPECT_EQ(avatar->size(), QSize(34, 34));
            // The trailing padding: 14 px from the avatar to the bar's right edge.
            EXPECT_EQ(content->topBar()->width() - avatar->geometry().right() - 1, 14);
        } else {
            EXPECT_EQ(avatar, nullptr);
            // Without the avatar the settings button is outermost and takes over the same padding.
            // In a 1280 bar a 32-pixel button at x 1234 has right() 1265, and 1280 - 1265 - 1 =
            // 14.
            EXPECT_EQ(content->topBar()->width() - settings->geometry().right() - 1, 14);
        }
        // The next make() replaces the workspace before it replaces the content, so the old
        // content has to go first or it would point to a destroyed workspace.
        content.reset();
        settle();
    }
}

TEST_F(MainContent, TheBottomBarHoldsTheShellControlsWithTheirTitles) {
    make();
    show();
    auto* website = content->bottomBar()->findChild<Utility::UtilityOfficialWebsiteButton*>();
    auto* service = content->bottomBar()->findChild<Utility::UtilityCustomerServiceButton*>();
    auto* version = content->bottomBar()->findChild<Utility::UtilityVersionUpdateButton*>();
    ASSERT_TRUE(website && service && version);
    EXPECT_EQ(website->currentFace().title, "官方网站");
    EXPECT_EQ(service->currentFace().title, "在线客服");
    EXPECT_EQ(website->x(), 8);
    // Mirrors the 8 pixels on the left; the extra 1 is there because QRect::right() is the last
    // pixel inside the rectangle.
    EXPECT_EQ(content->bottomBar()->width() - version->geometry().right() - 1, 8);
    ASSERT_NE(content->bottomBar()->findChild<Utility::UtilityClientAdStrip*>(), nullptr);

    // Each acts through the shell's context: the website falls back to the context's home page.
    for (QWidget* button : std::initializer_list<QWidget*>{website, service, version}) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Comparing the whole log checks the order of the clicks and also rules out any extra call.
    EXPECT_EQ(*bars.calls, (std::vector<std::string>{"external https://home.example/", "contact", "prompt"}));
}

// ---- Screen bounds ----

// A 1366 × 768 screen with a 32-pixel panel at the top leaves 1366 × 736 for windows.
class PanelledScreen final : public DesktopSurfaceQuery {
public:
    // The area covers y 32 to 767, since 32 + 736 - 1 = 767. Its offset matters as much as its
    // size: a window at y 0 would lie under the panel.
    std::optional<QRect> availableArea(const QWidget&) const override { return QRect(0, 32, 1366, 736); }
    bool isCompositing(const QWidget&) const override { return true; }
};

TEST_F(MainContent, OnASmallScreenWithAPanelTheWorkbenchAndItsBottomBarFitTheFreeArea) {
    // Replaces the roomy desktop from SetUp() before the content is made; TearDown() clears
    // whichever query is installed.
    installDesktopSurfaceQuery(std::make_shared<PanelledScreen>());
    make();
    show();
    openWorkbench();

    // The workbench normally asks for a height of 768, which is 32 more than this screen has free,
    // so the minimum has to give way here.
    EXPECT_LE(content->minimumSize().height(), 736);
    EXPECT_LE(content->minimumSizeHint().height(), 736) << "the content's own layout asks for no more";
    EXPECT_LE(content->height(), 736);
    EXPECT_LE(content->width(), 1366);
    // Mapped into the content's coordinates, so the check holds however deeply the bar is nested.
    const QRect bar(content->bottomBar()->mapTo(content.get(), QPoint(0, 0)), content->bottomBar()->size());
    EXPECT_TRUE(content->rect().contains(bar)) << "bottom bar at y " << bar.y() << " in a window " << content->height()
                                               << " high";
    // frameGeometry() is in screen coordinates and includes any window frame, so this checks the
    // position as well as the size.
    EXPECT_TRUE(QRect(0, 32, 1366, 736).contains(content->frameGeometry())) << "the window lies inside the free area";
}

// ---- Settings panel ----

TEST_F(MainContent, TheSettingsButtonReloadsTheGrantsAndOpensThePanelOverABlockedWorkbench) {
    make();
    show();
    openWorkbench();
    // Added straight to the store after the view model was made, so the view model's list stays
    // empty until something reloads it. That makes the later count of 1 proof that the button did
    // so.
    grants->add("/home/someone/Pictures");
    ASSERT_TRUE(viewModel->authorizedDirectories().empty());
    ASSERT_EQ(content->settingsOverlay(), nullptr);

    QTest::mouseClick(named("lqbatchrename-settings-button"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(viewModel->isPresented());
    ASSERT_EQ(viewModel->authorizedDirectories().size(), 1u);
    QWidget* overlay = content->settingsOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), content->rect());
    // The layer covers the bars and the workbench: nothing under it is reached.
    for (QPoint point : {content->topBar()->geometry().center(), QPoint(5, 5),
                         content->bottomBar()->geometry().center()}) {
        // childAt() returns the deepest visible child at the point, so the hit may be the layer
        // itself or something inside it, but not a bar control beneath it.
        QWidget* hit = content->childAt(point);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit)) << point.x() << "," << point.y();
    }
    EXPECT_TRUE(content->workspaceView()->options().isInteractionBlocked);
    auto* card = overlay->findChild<AppSettingsView*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->geometry().center(), overlay->rect().center());
    const QImage picture = content->grab().toImage();
    picture.save(screenshotPath(QStringLiteral("main-content-settings.png")));
    // Half black over the top bar's grey.
    const QColor dimmed = picture.pixelColor(content->topBar()->geometry().center() - QPoint(200, 0));
    // Integer halves: 0xF5 is 245 and gives 122, 0xF6 is 246 and gives 123. The tolerance of 2
    // absorbs rounding in the blending.
    EXPECT_NEAR(dimmed.red(), 0xF5 / 2, 2);
    EXPECT_NEAR(dimmed.blue(), 0xF6 / 2, 2);

    // The card's cancel dismisses the panel and unblocks the workbench.
    QTest::mouseClick(card->findChild<SettingsDialogButton*>(qs("settings-cancel")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(viewModel->isPresented());
    EXPECT_EQ(content->settingsOverlay(), nullptr);
    // The card is destroyed with its layer, so reopening the panel cannot find a stale one.
    EXPECT_EQ(content->findChild<AppSettingsView*>(), nullptr);
    EXPECT_FALSE(content->workspaceView()->options().isInteractionBlocked);
}

TEST_F(MainContent, ThePanelOpenedElsewhereShowsAndASavedEnterSwitchReachesTheWorkbench) {
    make();
    show();
    ASSERT_FALSE(content->workspaceView()->options().pressEnterToRename);
    // Presented through the view model alone, so the content has to notice the change without its
    // own button being pressed.
    viewModel->present();
    settle();
    ASSERT_NE(content->settingsOverlay(), nullptr);
    EXPECT_TRUE(content->workspaceView()->options().isInteractionBlocked);

    // The draft is a copy: the edit reaches the view model only with setDraft(), and the workbench
    // only after save().
    auto draft = viewModel->draft();
    draft.pressEnterToRename = true;
    viewModel->setDraft(draft);
    EXPECT_FALSE(content->workspaceView()->options().pressEnterToRename) << "only the saved side counts";
    ASSERT_TRUE(viewModel->save());
    viewModel->dismiss();
    settle();
    EXPECT_TRUE(content->workspaceView()->options().pressEnterToRename);
    EXPECT_FALSE(content->workspaceView()->options().isInteractionBlocked);
    EXPECT_EQ(content->settingsOverlay(), nullptr);
}

// With Return set to start a rename, a focused button takes the key as a press: the settings
// gear opens the settings again (the focus is left on it when they close), the account button
// answers too, and no rename starts. With no button focused, Return starts it.
TEST_F(MainContent, AFocusedTopBarButtonTakesReturnAndNoRenameStarts) {
    requiresAuthorization = true;
    make();
    show();
    // Turns the switch on the way a user would, through a presented and saved draft, and closes
    // the panel again so that it does not block the workbench.
    viewModel->present();
    settle();
    auto draft = viewModel->draft();
    draft.pressEnterToRename = true;
    viewModel->setDraft(draft);
    ASSERT_TRUE(viewModel->save());
    viewModel->dismiss();
    openWorkbench();
    workspace->setSelectedFeature(WorkspaceFeature::fileRename);
    std::vector<WorkspaceFileRow> rows;
    // Each row points to a real file. The temporary stream closes at the end of its statement, so
    // the file is complete before its row is added.
    for (int index = 0; index < 2; ++index) {
        const std::string path = harness.scratch.path() + "/item" + std::to_string(index) + ".txt";
        std::ofstream(path) << "x";
        rows.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{path});
    }
    workspace->setRows(std::move(rows));
    content->activateWindow();
    // A widget reports focus only while its window is active, so the hasFocus() checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    settle();
    ASSERT_TRUE(content->workspaceView()->options().pressEnterToRename);
    // Reads the workspace anew on each call; a pending access request is the sign that a rename
    // was started.
    const auto started = [this] { return workspace->sourceMutationAuthorizationRequest().has_value(); };

    auto* gear = named<QAbstractButton>("lqbatchrename-settings-button");
    auto* account = named<QAbstractButton>("utilityUserAvatarButton");
    ASSERT_NE(gear, nullptr);
    ASSERT_NE(account, nullptr);
    // Only the account button needs a spy, because a press of the gear shows as the opened panel.
    QSignalSpy accountPresses(account, &QAbstractButton::clicked);
    for (QAbstractButton* button : {gear, account}) {
        SCOPED_TRACE(button->objectName().toStdString());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
        settle();
        EXPECT_FALSE(started());
        // Expected true for the gear and false for the account button, which must take the key
        // without opening the settings.
        EXPECT_EQ(viewModel->isPresented(), button == gear);
        // Closes the panel the gear opened, so the account button is not tried beneath its layer.
        viewModel->dismiss();
        settle();
    }
    EXPECT_EQ(accountPresses.count(), 1);

    // The same key with the focus on no button starts the rename.
    content->workspaceView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(content->workspaceView(), Qt::Key_Return);
    settle();
    // This also gives the earlier negative checks their weight: with the same rows and settings a
    // rename can start, so the focused buttons were what held it back.
    EXPECT_TRUE(started());
}

// ---- Close confirmation ----

TEST_F(MainContent, TheCloseQuestionNamesTheBusyStateAndCancelDropsTheAction) {
    make();
    show();
    int closes = 0;
    // The flag selects the wording, and the action is kept by the state until the question is
    // answered.
    closeState->present(true, [&closes] { ++closes; });
    settle();
    WorkspaceCloseConfirmation* dialog = content->closeConfirmationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->objectName(), qs("close-client-confirmation"));
    EXPECT_EQ(dialog->titleLabel()->text(), qs("关闭客户端"));
    EXPECT_EQ(dialog->messageLabel()->text(), qs("正在处理文件，是否关闭客户端？"));
    EXPECT_EQ(dialog->cancelButton()->objectName(), qs("close-client-cancel"));
    EXPECT_EQ(dialog->confirmButton()->objectName(), qs("close-client-confirm"));

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The dialog may need longer to go than one settle() gives it, so this polls until no such
    // child is left or the wait times out.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return content->findChild<WorkspaceCloseConfirmation*>() == nullptr;
    }));
    EXPECT_FALSE(closeState->isPresented());
    EXPECT_EQ(content->closeConfirmationDialog(), nullptr);
    EXPECT_EQ(content->findChild<WorkspaceCloseConfirmation*>(), nullptr);
    // Confirming with no question open shows that cancelling dropped the stored action and not
    // just the dialog.
    closeState->confirm();
    EXPECT_EQ(closes, 0) << "a cancelled action never runs";

    // Idle this time, answered with the confirm button: the action runs once.
    closeState->present(false, [&closes] { ++closes; });
    settle();
    dialog = content->closeConfirmationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), qs("关闭客户端"));
    EXPECT_EQ(dialog->messageLabel()->text(), qs("是否关闭客户端？"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle();
        return content->findChild<WorkspaceCloseConfirmation*>() == nullptr;
    }));
    // The counter was still 0 after the cancelled question, so this 1 comes from the second action
    // alone.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(closeState->isPresented());
    EXPECT_EQ(content->findChild<WorkspaceCloseConfirmation*>(), nullptr);
}

TEST_F(MainContent, AQuestionPresentedAgainFollowsTheNewStateAndOneAnsweredElsewhereGoesQuietly) {
    make();
    show();
    // Separate counters tell which of the two actions ran.
    int first = 0;
    int second = 0;
    closeState->present(false, [&first] { ++first; });
    settle();
    WorkspaceCloseConfirmation* dialog = content->closeConfirmationDialog();
    ASSERT_NE(dialog, nullptr);
    // Presented while the first question is still open: both the wording and the stored action are
    // replaced.
    closeState->present(true, [&second] { ++second; });
    settle();
    // The same pointer means the open dialog was updated in place and not stacked or rebuilt.
    ASSERT_EQ(content->closeConfirmationDialog(), dialog) << "one question on screen";
    EXPECT_EQ(dialog->messageLabel()->text(), qs("正在处理文件，是否关闭客户端？"));

    // Answered on the state and not in the dialog, so the content has to take its dialog down by
    // itself, without running the replaced action or running the new one twice.
    closeState->confirm();
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(content->findChild<WorkspaceCloseConfirmation*>(), nullptr);
    EXPECT_FALSE(closeState->isPresented());
}

TEST_F(MainContent, AQuestionPresentedBeforeTheContentIsShownAppearsWithIt) {
    make();
    closeState->present(false, [] {});
    // Settling first proves that the question is held back while the content is hidden and is not
    // just waiting in a queue.
    settle();
    EXPECT_EQ(content->closeConfirmationDialog(), nullptr);
    show();
    ASSERT_NE(content->closeConfirmationDialog(), nullptr);
    EXPECT_TRUE(content->closeConfirmationDialog()->isVisible());
}

// ---- Start-up ----

TEST_F(MainContent, TheStartActionRunsOnceFromTheFirstShowing) {
    make();
    // Flushes everything that making the content queued, so the 0 below means that construction
    // alone does not start anything.
    settle();
    EXPECT_EQ(starts, 0);
    show();
    EXPECT_EQ(starts, 1);
    // A second showing must not count as a start: the counter stays at 1 after hiding and showing
    // again.
    content->hide();
    settle();
    show();
    EXPECT_EQ(starts, 1);
}

} // namespace
} // namespace LQBatchRename::Testing

/*
 * Checks the update prompt card against a real update state, with counters standing in for the
 * update and dismiss actions. A test builds a card from an offer, may move the installation state
 * on, and then inspects the card's parts by object name or sends it clicks and keys. Work queued
 * on the manual executor runs only when drained, so the helpers drain it after each change and the
 * card is settled before anything is checked. Time comes from a fake clock, which makes stored
 * reminder times exact.
 */
#include "UtilityPackage/UtilityViews/Shell/UpdatePromptView.h"

#include "PanelTestSupport.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Shell/UpdatePromptTestSupport.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::FakeClock;
using LQBatchRename::Fakes::ManualMainExecutor;
using UpdatePromptTestSupport::kMandatory;
using UpdatePromptTestSupport::kOptional;
using UpdatePromptTestSupport::ReminderStore;
using UpdatePromptTestSupport::seconds;
using State = UtilityUpdateProcessState;

// The card over a real update state, as the content shell builds it.
class UpdatePromptCard : public ::testing::Test {
protected:
    void SetUp() override { LQBatchRename::Testing::qtTestApplication(); }

    // May be called repeatedly in one test: the new card replaces the old one, while the state,
    // the reminder store and the counters carry on.
    void build(const UtilityUpdatePromptInfo& info) {
        // The offer is recorded before the card is created, so the card finds it already in the
        // state.
        state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(info));
        UtilityShellActions actions;
        // Only counts the call and leaves the completion uncalled; a test moves the installation
        // on through setProcessState instead.
        actions.performUpdate = [this](const UtilityShellCompletion&) { ++performUpdateCalls; };
        view = std::make_unique<UpdatePromptView>(TestSupport::validDirectConfiguration(), state, actions,
                                                  &reminder.store, [this] { ++dismissCalls; }, executor, clock);
        // isVisible is true only when the parents are shown too, so without this shownControls
        // would always come back empty.
        view->show();
        executor.runAll();
    }
    // Changes the state under the existing card, so the tests see it update in place and not a
    // freshly built one.
    void setProcessState(State processState) {
        state.setProcessState(std::move(processState));
        executor.runAll();
    }
    template <class T = QWidget>
    T* part(const char* name) {
        auto* found = view->findChild<T*>(QString::fromLatin1(name));
        // Records a failure but lets the test go on, so a null pointer still reaches the caller;
        // shownControls tests for it before use.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The object names of the card's controls that are shown, leading to trailing.
    std::vector<std::string> shownControls() {
        std::vector<QWidget*> shown;
        for (const char* name : {"utility.updatePrompt.noReminder", "utility.updatePrompt.later",
                                 "utility.updatePrompt.updateNow", "utility.updatePrompt.close"}) {
            if (auto* control = part(name); control && control->isVisible()) shown.push_back(control);
        }
        // Sorting by x makes the result follow the layout on screen rather than the order of the
        // list above, so a test comparing names also checks the positions.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        std::vector<std::string> names;
        // Drops the common prefix "utility.updatePrompt.", which is 21 characters long, leaving
        // for example "later".
        for (auto* control : shown) names.push_back(control->objectName().mid(21).toStdString());
        return names;
    }
    // Sends the key directly to the card, whatever has the focus, and returns whether the card
    // used it.
    bool press(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
        executor.runAll();
        // A new QKeyEvent starts out accepted, so false means that the card explicitly ignored the
        // key.
        return event.isAccepted();
    }

    FakeClock clock;
    // Built from the clock, so it must be declared after it.
    ManualMainExecutor executor{clock};
    UtilityUpdateState state;
    ReminderStore reminder;
    // Declared after the clock, executor, state and store that it is given, so it is destroyed
    // before them.
    std::unique_ptr<UpdatePromptView> view;
    int performUpdateCalls = 0;
    int dismissCalls = 0;
};

TEST_F(UpdatePromptCard, TheOfferShowsTheCheckboxAndTwoButtonsAtTheBottomRight) {
    build(kOptional);
    EXPECT_EQ(view->size(), QSize(490, 345));
    EXPECT_EQ(shownControls(), (std::vector<std::string>{"noReminder", "later", "updateNow"}));
    auto* updateNow = part<UpdatePromptButton>("utility.updatePrompt.updateNow");
    auto* later = part<UpdatePromptButton>("utility.updatePrompt.later");
    // Measured from the bottom right corner: x = 490 - 30 - 82 = 378 and y = 345 - 18 - 30 = 297.
    // The Later button stands 12 further left, at x = 378 - 12 - 82 = 284.
    EXPECT_EQ(updateNow->geometry(), QRect(490 - 30 - 82, 345 - 18 - 30, 82, 30));
    EXPECT_EQ(later->geometry(), QRect(490 - 30 - 82 - 12 - 82, 345 - 18 - 30, 82, 30));
    EXPECT_EQ(updateNow->text(), QStringLiteral("立即更新"));
    EXPECT_EQ(updateNow->kind(), UpdatePromptViewModel::ButtonKind::primary);
    EXPECT_EQ(later->text(), QStringLiteral("下次再说"));
    EXPECT_EQ(later->kind(), UpdatePromptViewModel::ButtonKind::secondary);
    // The heading is split over two labels, so the texts are joined before comparing.
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.title")->text() +
                  part<QLabel>("utility.updatePrompt.titleSecond")->text(),
              QStringLiteral("检测到新版本！ 是否更新？"));
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.version")->text(), QStringLiteral("V2.3.0"));
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.fileSize")->text(), QStringLiteral("12.3 MB"));
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.notes")->text(), QStringLiteral("Faster renaming."));
    EXPECT_FALSE(part("utility.updatePrompt.progressBar")->isVisible());
    PanelTestSupport::screenshot(*view, QStringLiteral("update-prompt-offer.png"));

    updateNow->click();
    executor.runAll();
    EXPECT_EQ(performUpdateCalls, 1);
    EXPECT_EQ(dismissCalls, 0); // the card stays and follows the installation
}

// A display version at its 64-character bound stays inside the card beside the size, cut short; the
// whole version is in its tooltip. A short one is shown whole, without a tooltip.
TEST_F(UpdatePromptCard, AVersionAtItsBoundIsCutToTheCardWithTheWholeVersionInItsTooltip) {
    UtilityUpdatePromptInfo wide = kOptional;
    // "2.3.0 " is 6 characters and 58 more make 64. W is a wide letter, so the text is sure to
    // need cutting.
    wide.version = std::string("2.3.0 ") + std::string(58, 'W');
    build(wide);
    auto* version = part<QLabel>("utility.updatePrompt.version");
    auto* size = part<QLabel>("utility.updatePrompt.fileSize");
    const QString whole = QStringLiteral("V") + QString::fromStdString(wide.version);
    EXPECT_NE(version->text(), whole);
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("V2.3.0"))) << version->text().toStdString();
    EXPECT_EQ(version->toolTip(), whole);
    // The version label's left offset serves as the right margin too, so the size must end at
    // least that far from the card's edge.
    EXPECT_LE(size->geometry().right(), view->width() - version->x()) << "the size runs past the card";
    EXPECT_LT(version->geometry().right(), size->x());
    EXPECT_TRUE(size->isVisible());

    // The first card goes before the next offer is recorded, so it does not react to an offer
    // meant for its successor.
    view.reset();
    build(kOptional);
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.version")->text(), QStringLiteral("V2.3.0"));
    EXPECT_TRUE(part<QLabel>("utility.updatePrompt.version")->toolTip().isEmpty());
}

TEST_F(UpdatePromptCard, TheTickedBoxIsRecordedOnlyByLater) {
    build(kOptional);
    auto* box = part<QCheckBox>("utility.updatePrompt.noReminder");
    box->click();
    // Ticking changes only the model. The stored time stays 0 until Later is pressed, so a box
    // ticked and then left alone silences nothing.
    EXPECT_TRUE(view->model().noReminderRecently());
    EXPECT_EQ(reminder.lastTipUpdateTime(), 0);

    part<QAbstractButton>("utility.updatePrompt.later")->click();
    // The fake clock does not move by itself, so the stored time can be compared exactly.
    EXPECT_EQ(reminder.lastTipUpdateTime(), seconds(clock.now()));
    EXPECT_EQ(dismissCalls, 1);
    EXPECT_EQ(performUpdateCalls, 0);
}

TEST_F(UpdatePromptCard, KeysFollowTheButtonsOfEachState) {
    struct Case {
        const char* name;
        UtilityUpdatePromptInfo info;
        // Without a value the card stays at the plain offer.
        std::optional<State> processState;
        int key;
        bool accepted;
        int performUpdateCalls;
        int dismissCalls;
    };
    // A key acts only where the matching button exists: Return needs Update now, and Escape needs
    // Later or Close. A mandatory offer has no Later, so Escape is left unaccepted there.
    const std::vector<Case> cases{
        {"optional: Return updates", kOptional, std::nullopt, Qt::Key_Return, true, 1, 0},
        {"optional: keypad Enter updates", kOptional, std::nullopt, Qt::Key_Enter, true, 1, 0},
        {"optional: Escape puts off", kOptional, std::nullopt, Qt::Key_Escape, true, 0, 1},
        {"mandatory: Return updates", kMandatory, std::nullopt, Qt::Key_Return, true, 1, 0},
        {"mandatory: Escape does nothing", kMandatory, std::nullopt, Qt::Key_Escape, false, 0, 0},
        {"failed: Escape closes", kOptional, State::failed("x"), Qt::Key_Escape, true, 0, 1},
        {"failed: Return does nothing", kOptional, State::failed("x"), Qt::Key_Return, false, 0, 0},
        {"installing: no key acts", kOptional, State::downloading(0.5), Qt::Key_Escape, false, 0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one fixture, so the counters must start from zero each time or earlier
        // presses would be counted again.
        performUpdateCalls = 0;
        dismissCalls = 0;
        build(testCase.info);
        if (testCase.processState) setProcessState(*testCase.processState);
        EXPECT_EQ(press(testCase.key), testCase.accepted);
        EXPECT_EQ(performUpdateCalls, testCase.performUpdateCalls);
        EXPECT_EQ(dismissCalls, testCase.dismissCalls);
    }
}

TEST_F(UpdatePromptCard, AMandatoryOfferHasOnlyUpdateNowAtTheTrailingEnd) {
    build(kMandatory);
    EXPECT_EQ(shownControls(), (std::vector<std::string>{"updateNow"}));
    // QRect::right is x + width - 1, so 1 is added to get the true edge, 490 - 30 = 460.
    EXPECT_EQ(part("utility.updatePrompt.updateNow")->geometry().right() + 1, 490 - 30);
    PanelTestSupport::screenshot(*view, QStringLiteral("update-prompt-mandatory.png"));
}

TEST_F(UpdatePromptCard, FollowsTheInstallationAndItsFailure) {
    build(kOptional);
    setProcessState(State::downloading(0.5));
    // No button is offered during the installation, so the user can neither dismiss the card nor
    // start a second update.
    EXPECT_EQ(shownControls(), std::vector<std::string>{});
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.title")->text(), QStringLiteral("版本更新中"));
    EXPECT_FALSE(part("utility.updatePrompt.titleSecond")->isVisible());
    EXPECT_TRUE(part("utility.updatePrompt.progressBar")->isVisible());
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.status")->text(), QStringLiteral("正在下载更新..."));
    // A download that is half done shows as 45%, not 50%: the figure is not the bare download
    // fraction.
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.percent")->text(), QStringLiteral("45%"));
    // The bar spans the card less 30 on each side, 430 in all.
    EXPECT_EQ(part("utility.updatePrompt.progressBar")->geometry().width(), 490 - 60);
    PanelTestSupport::screenshot(*view, QStringLiteral("update-prompt-downloading.png"));

    setProcessState(State::failed(""));
    EXPECT_EQ(shownControls(), (std::vector<std::string>{"close"}));
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.title")->text(), QStringLiteral("更新失败"));
    EXPECT_EQ(part<QLabel>("utility.updatePrompt.failure")->text(), QStringLiteral("更新时出现错误，请稍后重试。"));
    EXPECT_FALSE(part("utility.updatePrompt.progressBar")->isVisible());
    PanelTestSupport::screenshot(*view, QStringLiteral("update-prompt-failed.png"));
    // Closing after a failure reports through the same dismiss callback as Later does.
    part<QAbstractButton>("utility.updatePrompt.close")->click();
    EXPECT_EQ(dismissCalls, 1);
}

} // namespace
} // namespace Utility

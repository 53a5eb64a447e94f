/*
 * Drives the creation form with real Qt events and checks what reaches the view model's draft,
 * which requests reach the router, and what the widgets then show. The fixture puts a view model
 * over a fake router and a manually run main executor, and the form on top. A click on preview or
 * execute leaves a completion in the router; the test calls it and then runs the executor before
 * it checks the outcome. Counters for draft changes and for the two chooser callbacks reveal
 * duplicate writes as well as missing ones.
 */
#include "App/Views/FeatureForms/CreationViewV1.h"

#include "App/Views/FeatureForms/FeatureFormControls.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/SystemAppearance.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QAbstractItemModel>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Fakes::ManualMainExecutor;

QString qs(const char* text) { return QString::fromUtf8(text); }

// Keeps each call's request and completion; the test answers when it chooses.
class FakeCreationRouter final : public CreationActionRoutingV1 {
public:
    std::vector<CreationBatchRequestV1> previews;
    std::vector<CreationBatchRequestV1> executions;
    // Holds just the latest preview's completion, since a second call replaces the first. It is
    // empty until preview has been called, and calling an empty std::function throws.
    std::function<void(PreviewOutcome)> previewCompletion;
    std::function<void(ExecuteOutcome)> executeCompletion;

    // Returns without answering, which keeps the form busy for as long as a test needs to inspect
    // it.
    void preview(const CreationBatchRequestV1& request, std::function<void(PreviewOutcome)> completion) override {
        previews.push_back(request);
        previewCompletion = std::move(completion);
    }
    void execute(const CreationBatchRequestV1& request, std::function<void(ExecuteOutcome)> completion) override {
        executions.push_back(request);
        executeCompletion = std::move(completion);
    }
};

CreationPlanItemV1 planItem(const char* finalName, CreationWritePolicyV1 policy) {
    CreationPlanItemV1 item;
    item.itemID = finalName;
    item.finalName = finalName;
    item.writePolicy = policy;
    return item;
}

// Results share one item ID, and successes share one artifact, so a batch of these differs by
// state alone. The failure is a conflict, which the summary message counts as retryable.
CreationItemExecutionResultV1 executionResult(bool failed) {
    return {"i", failed ? CreationItemExecutionStateV1::failed(CreationFailureCodeV1::conflict)
                        : CreationItemExecutionStateV1::succeeded(CreatedArtifactV1{
                              "id", "n", CreationOutputKindV1::directory, std::nullopt, CreationEffectDispositionV1::created})};
}

class FakeSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return m_state; }
    // The state is stored before the signal goes out, because a directly connected listener that
    // asks current() must already get the new value.
    void set(SystemAppearanceState state) {
        m_state = state;
        Q_EMIT changed();
    }

private:
    SystemAppearanceState m_state;
};

// gtest makes a new fixture for each test, so the counters start at zero. Members are declared in
// dependency order: the executor and router before the view model that receives them, and the view
// last, so it is destroyed while the model and the counters raised by its callbacks still exist.
class CreationForm : public ::testing::Test {
protected:
    CreationForm() {
        // A QWidget needs an application object, so this comes before the view is made. The
        // members initialised earlier create no widget.
        Testing::qtTestApplication();
        observation = viewModel->observe([this](const CreationViewModelChangeV1& change) {
            if (change.draft) ++draftChanges;
        });
        view = std::make_unique<CreationViewV1>(
            viewModel, requestID, [this] { ++destinationChoices; }, [this] { ++templateChoices; });
        view->resize(560, 420);
        // isVisible is true only when a widget's ancestors are shown as well, so the visibility
        // checks depend on this.
        view->show();
    }

    // Records a failure for a missing widget but still returns null, because gtest's ASSERT macros
    // cannot be used in a function that returns a value. A caller that wants to stop there adds
    // its own ASSERT_NE.
    template <class T>
    T* child(const char* name) {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    FeatureFormPicker* kindPicker() { return child<FeatureFormPicker>("creation-kind"); }
    FeatureFormTextField* patternField() { return child<FeatureFormTextField>("creation-naming-pattern"); }
    FeatureFormStepper* countStepper() { return child<FeatureFormStepper>("creation-count"); }
    FeatureFormStepper* widthStepper() { return child<FeatureFormStepper>("creation-sequence-width"); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QTableView* previewList() { return child<QTableView>("creation-preview-list"); }
    QLabel* message() { return child<QLabel>("creation-message"); }
    void click(QAbstractButton* target) { QTest::mouseClick(target, Qt::LeftButton); }

    const std::string requestID = "creation-request-1";
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::shared_ptr<FakeCreationRouter> router = std::make_shared<FakeCreationRouter>();
    std::shared_ptr<CreationViewModelV1> viewModel = std::make_shared<CreationViewModelV1>(
        main, CreationDraftV1{CreationOutputKindV1::directory, 3, "新建文件夹{序号}", 2, "grant-1", std::nullopt, std::nullopt},
        router);
    CreationViewModelV1::ObservationToken observation;
    int draftChanges = 0;
    int destinationChoices = 0;
    int templateChoices = 0;
    std::unique_ptr<CreationViewV1> view;
};

TEST_F(CreationForm, ShowsTheDraftInItsRows) {
    EXPECT_EQ(view->objectName(), qs("creation-workspace-v1"));
    QLabel* title = child<QLabel>("creation-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), qs("批量创建文件和文件夹"));
    EXPECT_EQ(title->font().pixelSize(), 15);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);

    ASSERT_NE(kindPicker(), nullptr);
    QStringList kinds;
    for (int row = 0; row < kindPicker()->count(); ++row) kinds.push_back(kindPicker()->itemText(row));
    // The order matters as much as the texts, because the keyboard test walks the rows: one step
    // down from the first is Word, and End lands on the other-template row.
    EXPECT_EQ(kinds, (QStringList{qs("文件夹"), qs("Word (.docx)"), qs("Excel (.xlsx)"), qs("PowerPoint (.pptx)"),
                                  qs("PDF (.pdf)"), qs("文本 (.txt)"), qs("其他模板")}));
    EXPECT_EQ(kindPicker()->currentText(), qs("文件夹"));
    EXPECT_EQ(kindPicker()->accessibleName(), qs("类型"));

    ASSERT_NE(patternField(), nullptr);
    EXPECT_EQ(patternField()->text(), qs("新建文件夹{序号}"));
    EXPECT_EQ(patternField()->placeholderText(), qs("名称规则，可使用 {序号}"));
    EXPECT_EQ(countStepper()->label()->text(), qs("数量：3"));
    EXPECT_EQ(widthStepper()->label()->text(), qs("序号位数：2"));

    EXPECT_EQ(button("creation-choose-destination")->text(), qs("选择位置"));
    EXPECT_EQ(button("creation-preview")->text(), qs("预览"));
    EXPECT_EQ(button("creation-execute")->text(), qs("开始创建"));
    // A folder needs no template; nothing previewed and no message yet.
    EXPECT_FALSE(button("creation-choose-template")->isVisible());
    EXPECT_FALSE(previewList()->isVisible());
    EXPECT_FALSE(message()->isVisible());
    EXPECT_TRUE(button("creation-preview")->isEnabled());
    EXPECT_TRUE(button("creation-execute")->isEnabled());
    EXPECT_TRUE(view->grab().save(Testing::screenshotPath(QStringLiteral("creation-form-initial.png"))));
}

TEST_F(CreationForm, ChoosingAKindWritesTheDraftOnceAndShowsTheTemplateButtonWhenNeeded) {
    kindPicker()->setFocus();
    QTest::keyClick(kindPicker(), Qt::Key_Down);
    EXPECT_EQ(viewModel->draft().kind, CreationOutputKindV1::wordDocument);
    EXPECT_EQ(draftChanges, 1);
    EXPECT_FALSE(button("creation-choose-template")->isVisible());

    QTest::keyClick(kindPicker(), Qt::Key_End);
    EXPECT_EQ(viewModel->draft().kind, CreationOutputKindV1::other);
    EXPECT_EQ(draftChanges, 2);
    ASSERT_TRUE(button("creation-choose-template")->isVisible());
    EXPECT_EQ(button("creation-choose-template")->text(), qs("选择模板"));
    click(button("creation-choose-template"));
    click(button("creation-choose-destination"));
    EXPECT_EQ(templateChoices, 1);
    EXPECT_EQ(destinationChoices, 1);

    // The wheel over the picker changes nothing.
    QWheelEvent wheel(QPointF(5, 5), kindPicker()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event is one notch upwards. With the last row selected, a picker that reacted would have
    // a row above to move to, so the unchanged kind is a real result.
    QCoreApplication::sendEvent(kindPicker(), &wheel);
    EXPECT_EQ(viewModel->draft().kind, CreationOutputKindV1::other);
    EXPECT_EQ(draftChanges, 2);

    // A change from the model is shown without being written back.
    CreationDraftV1 draft = viewModel->draft();
    draft.kind = CreationOutputKindV1::pdfDocument;
    viewModel->setDraft(draft);
    EXPECT_EQ(kindPicker()->currentText(), qs("PDF (.pdf)"));
    EXPECT_EQ(draftChanges, 3);
}

TEST_F(CreationForm, TypingWritesEachCommittedEditOnceAndACompositionNothing) {
    patternField()->setFocus();
    patternField()->end(false);
    QTest::keyClicks(patternField(), "ab");
    EXPECT_EQ(viewModel->draft().namingPattern, "新建文件夹{序号}ab");
    EXPECT_EQ(draftChanges, 2);

    // Preedit text is what an input method shows while a word is still being composed. It is not
    // part of the field's text, so the draft and the count of 2 must stay as they are.
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(patternField(), &preedit);
    EXPECT_EQ(viewModel->draft().namingPattern, "新建文件夹{序号}ab");
    EXPECT_EQ(draftChanges, 2);

    // A commit string without preedit text ends the composition and inserts its text as one edit,
    // so the count rises from 2 to 3 and the letters of zhong never reach the draft.
    QInputMethodEvent commit;
    commit.setCommitString(qs("中"));
    QCoreApplication::sendEvent(patternField(), &commit);
    EXPECT_EQ(viewModel->draft().namingPattern, "新建文件夹{序号}ab中");
    EXPECT_EQ(draftChanges, 3);
}

TEST_F(CreationForm, APatternChangedDuringACompositionShowsWhenItEnds) {
    patternField()->setFocus();
    QInputMethodEvent preedit(QStringLiteral("wen"), {});
    QCoreApplication::sendEvent(patternField(), &preedit);

    CreationDraftV1 draft = viewModel->draft();
    draft.namingPattern = "报告{序号}";
    viewModel->setDraft(draft);
    // Replacing the text now would end the composition under the user's fingers.
    EXPECT_EQ(patternField()->text(), qs("新建文件夹{序号}"));
    EXPECT_TRUE(patternField()->isComposing());

    // Cancelled: nothing is written and the model's pattern shows.
    QInputMethodEvent cancel;
    // An event with neither preedit nor commit text drops the composition. The field must now take
    // up the pattern it held back, and must not write its own old text over it; the count of 1
    // belongs to setDraft alone.
    QCoreApplication::sendEvent(patternField(), &cancel);
    EXPECT_EQ(patternField()->text(), qs("报告{序号}"));
    EXPECT_EQ(viewModel->draft().namingPattern, "报告{序号}");
    EXPECT_EQ(draftChanges, 1);
}

TEST_F(CreationForm, SteppersWriteWithinTheirRanges) {
    click(countStepper()->incrementButton());
    EXPECT_EQ(viewModel->draft().count, 4);
    EXPECT_EQ(countStepper()->label()->text(), qs("数量：4"));
    click(widthStepper()->decrementButton());
    EXPECT_EQ(viewModel->draft().sequenceWidth, 1);
    EXPECT_FALSE(widthStepper()->decrementButton()->isEnabled());
    EXPECT_EQ(draftChanges, 2);

    CreationDraftV1 draft = viewModel->draft();
    draft.count = 10'000;
    draft.sequenceWidth = 13;
    // setDraft does not limit the values. 10,000 is the top of the count's range and 13 lies one
    // above the width's, yet both must leave the step up disabled.
    viewModel->setDraft(draft);
    EXPECT_EQ(countStepper()->label()->text(), qs("数量：10000"));
    EXPECT_FALSE(countStepper()->incrementButton()->isEnabled());
    EXPECT_FALSE(widthStepper()->incrementButton()->isEnabled());
    // Out of range from elsewhere: a step down clamps into the range first, then steps.
    click(widthStepper()->decrementButton());
    // 13 clamps to 12 and then steps to 11; stepping without the clamp would give 12.
    EXPECT_EQ(viewModel->draft().sequenceWidth, 11);
}

TEST_F(CreationForm, PreviewDisablesTheActionsAndListsThePlannedItems) {
    click(button("creation-preview"));
    ASSERT_EQ(router->previews.size(), 1u);
    EXPECT_EQ(router->previews[0].requestID, requestID);
    EXPECT_EQ(router->previews[0].items.size(), 3u);
    EXPECT_FALSE(button("creation-preview")->isEnabled());
    EXPECT_FALSE(button("creation-execute")->isEnabled());
    // Disabled: a second press asks for nothing.
    click(button("creation-execute"));
    EXPECT_TRUE(router->executions.empty());

    // The answer holds two items although three were requested, so the rows and the number in the
    // message are seen to come from the answer, not from the draft.
    router->previewCompletion(CreationActionRoutingV1::PreviewOutcome::success(
        {planItem("新建文件夹01", CreationWritePolicyV1::noOverwrite),
         planItem("新建文件夹02 (2)", CreationWritePolicyV1::automaticRename)}));
    // The outcome reaches the form through the main executor, which here runs work only when told
    // to, so the checks have to follow this call.
    main->runAll();

    EXPECT_TRUE(button("creation-preview")->isEnabled());
    EXPECT_TRUE(button("creation-execute")->isEnabled());
    ASSERT_TRUE(previewList()->isVisible());
    EXPECT_GE(previewList()->height(), 160);
    const QAbstractItemModel* rows = previewList()->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data().toString(), qs("新建文件夹01"));
    EXPECT_EQ(rows->index(0, 1).data().toString(), qs("no-overwrite"));
    EXPECT_EQ(rows->index(1, 0).data().toString(), qs("新建文件夹02 (2)"));
    EXPECT_EQ(rows->index(1, 1).data().toString(), qs("automatic-rename"));
    ASSERT_TRUE(message()->isVisible());
    EXPECT_EQ(message()->text(), qs("已生成 2 项预览"));
    EXPECT_TRUE(view->grab().save(Testing::screenshotPath(QStringLiteral("creation-form-preview.png"))));

    // Editing the draft keeps the list and the message.
    click(countStepper()->incrementButton());
    EXPECT_TRUE(previewList()->isVisible());
    EXPECT_TRUE(message()->isVisible());
}

TEST_F(CreationForm, ExecutionAndRefusedDraftsEndInTheirMessages) {
    click(button("creation-execute"));
    ASSERT_EQ(router->executions.size(), 1u);
    EXPECT_EQ(router->executions[0].requestID, requestID);
    std::vector<CreationItemExecutionResultV1> results;
    for (bool failed : {false, true, false, true, false}) results.push_back(executionResult(failed));
    router->executeCompletion(CreationActionRoutingV1::ExecuteOutcome::success(results));
    main->runAll();
    EXPECT_EQ(message()->text(), qs("3 项成功，2 项可重试"));
    EXPECT_TRUE(message()->isVisible());
    EXPECT_FALSE(previewList()->isVisible());

    CreationDraftV1 draft = viewModel->draft();
    // Planning refuses a width of 13 before the router is asked: previews stays empty while the
    // message changes, and the buttons are released for another try.
    draft.sequenceWidth = 13;
    viewModel->setDraft(draft);
    click(button("creation-preview"));
    main->runAll();
    EXPECT_TRUE(router->previews.empty());
    EXPECT_EQ(message()->text(), qs("无法生成创建计划，请检查输入"));
    EXPECT_TRUE(button("creation-preview")->isEnabled());
}

TEST_F(CreationForm, AnAnswerAfterTheFormIsGoneReachesOnlyTheModel) {
    click(button("creation-preview"));
    // Destroys the form while the router still holds the completion. The fixture keeps its own
    // share of the model, so the late answer must still clear the busy flag and store the item
    // without the widgets.
    view.reset();
    router->previewCompletion(
        CreationActionRoutingV1::PreviewOutcome::success({planItem("a", CreationWritePolicyV1::noOverwrite)}));
    main->runAll();
    EXPECT_FALSE(viewModel->isBusy());
    EXPECT_EQ(viewModel->previewItems().size(), 1u);
}

TEST_F(CreationForm, SecondaryTextsAndTheProminentActionFollowTheTheme) {
    const DesignTheme light = DesignTheme::resolve(DesignColorScheme::light, false);
    const DesignTheme dark = DesignTheme::resolve(DesignColorScheme::dark, false);
    // Guards the comparison itself: if both schemes shared a colour, the later checks would pass
    // without any theme switch.
    ASSERT_NE(light.inkMuted, dark.inkMuted);
    ASSERT_NE(light.accent, dark.accent);

    FakeSystemAppearance appearance;
    QWidget host;
    new DesignThemeEnvironment(host, appearance, DesignThemePreference::system, DesignMotionPreference::system);
    // Qt hides a widget whose parent changes, so the host is shown afterwards and brings the view
    // up with it.
    view->setParent(&host);
    host.show();
    click(button("creation-preview"));
    router->previewCompletion(
        CreationActionRoutingV1::PreviewOutcome::success({planItem("a", CreationWritePolicyV1::noOverwrite)}));
    main->runAll();

    const auto expectColours = [&](const DesignTheme& theme) {
        EXPECT_EQ(message()->palette().color(QPalette::WindowText), designQColor(theme.inkMuted));
        EXPECT_EQ(previewList()->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), designQColor(theme.inkMuted));
        EXPECT_EQ(button("creation-execute")->palette().color(QPalette::Button), designQColor(theme.accent));
        EXPECT_EQ(button("creation-execute")->palette().color(QPalette::ButtonText), designQColor(theme.accentInk));
    };
    expectColours(light);
    // Both preferences are set to system, so this signal is what must carry the dark scheme to
    // widgets that already exist.
    appearance.set({.colorScheme = DesignColorScheme::dark});
    expectColours(dark);
    EXPECT_TRUE(host.grab().save(Testing::screenshotPath(QStringLiteral("creation-form-dark.png"))));
    // The host is now the view's Qt parent and would delete it when this function ends, while the
    // fixture's unique_ptr still points to it. Resetting first deletes the view once and takes it
    // out of the host's children.
    view.reset();
}

} // namespace
} // namespace LQBatchRename

/*
 * Checks the attribute editor, two tick boxes each paired with a date field, against the attribute
 * draft of a harness view model. The tests go both ways: clicks on widgets must change the draft,
 * and a draft set from outside must appear in the widgets. Two further signals tell whether an
 * edit really happened: the number of published draft changes, and whether a plan bound beforehand
 * is still active. Moments come from a fixed clock and are shown in UTC, so exact texts can be
 * compared.
 */
#include "App/Views/RuleEditorView/RuleEditorAttributeEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerField.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerPanel.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;
using Property = WorkspacePublishedProperty;
using TimePoint = WorkspaceAttributeDraft::TimePoint;

// Counts the notifications for one property since the recorder was made. Setup steps that change
// the same property therefore belong before the recorder.
long ruleEditorAttributeEditorDidChangeCount(const Testing::PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

// Builds the smallest plan that can be bound. The request and the plan carry the same ID and the
// same digest of 64 times 'a', so the two agree with each other; the tests look at whether a plan
// is present, not at what it contains.
WorkspacePlanBinding boundPlan() {
    using namespace BatchRenameCore;
    const auto requestID = *UUID::parse("11111111-1111-4111-8111-111111111111");
    const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "set-attributes", {},
                                     OperationModeV1::preview, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, DigestV1(std::string(64, 'a')));
    const BatchPlanV1 plan(requestID, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
    return WorkspacePlanBinding(request, plan, 0);
}

// The draft's moments are the harness clock's: 2026-03-01 08:00:00 UTC.
const QString kDraftMoment = QStringLiteral("2026-03-01 08:00:00");

class AttributeEditor : public ::testing::Test {
protected:
    // The feature is chosen before the view is built, so the attributes section is the current one
    // when the content is registered and shown.
    void SetUp() override {
        qtTestApplication();
        viewModel = harness.make();
        viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
        editor = std::make_unique<RuleEditorView>(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
        // The zone is given explicitly, so the displayed texts match kDraftMoment on a machine set
        // to another zone.
        content = new RuleEditorAttributeEditor(*editor, &clock, "UTC");
        editor->registerSection(RuleEditorSection::attributes, content);
        editor->resize(RuleEditorView::panelWidth, 500);
        editor->show();
        // The geometry and the clicks need a window that is really on screen. If it does not
        // appear, the fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // Gives a reference, so a test that wants to compare with an earlier state copies the draft
    // first, as `before` does.
    const WorkspaceAttributeDraft& draft() const { return viewModel->attributeDraft(); }

    // One listed file and a plan bound to it, so that an edit's invalidation shows in the status.
    void listOneFileWithABoundPlan() {
        viewModel->setRows({WorkspaceFileRow("a", WorkspaceFileImportMetadata{"/x/a.txt", false, std::nullopt, std::nullopt})});
        viewModel->preview().setActivePlan(boundPlan());
    }

    Testing::MainWorkspaceViewModelHarness harness;
    Fakes::FakeClock clock;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<RuleEditorView> editor;
    // Not owned by the fixture, which does not delete it; use it only while the editor exists.
    RuleEditorAttributeEditor* content = nullptr;
};

TEST_F(AttributeEditor, FreshDraftShowsBothTimesUntickedAndGreyed) {
    // The complete list of labels is compared, so an extra label anywhere inside the content fails
    // the test as much as a changed text does.
    QStringList texts;
    for (const QLabel* label : content->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("文件属性"), QStringLiteral("未勾选的时间不会被修改。")}));

    EXPECT_EQ(content->creationBox()->title(), QStringLiteral("创建时间"));
    EXPECT_EQ(content->modificationBox()->title(), QStringLiteral("修改时间"));
    EXPECT_EQ(content->creationBox()->width(), 78);
    for (auto* box : {content->creationBox(), content->modificationBox()}) EXPECT_FALSE(box->isChecked());

    // The object names end in the row's Chinese caption, so changing that part of the name breaks
    // this lookup.
    EXPECT_EQ(editor->findChild<WorkspaceDateTimePickerField*>(QStringLiteral("attribute-date-time-创建时间")),
              content->creationField());
    EXPECT_EQ(editor->findChild<WorkspaceDateTimePickerField*>(QStringLiteral("attribute-date-time-修改时间")),
              content->modificationField());
    EXPECT_EQ(content->findChildren<WorkspaceDateTimePickerField*>().size(), 2) << "no access-time row";
    // A disabled field still shows the draft's moment instead of going blank.
    for (auto* field : {content->creationField(), content->modificationField()}) {
        EXPECT_FALSE(field->isEnabled());
        EXPECT_EQ(field->text(), kDraftMoment);
        EXPECT_EQ(field->size(), QSize(190, 34));
    }
    // The box and its field sit side by side, 12 apart.
    EXPECT_EQ(content->creationField()->geometry().left() - content->creationBox()->geometry().right() - 1, 12);
    editor->grab().save(Testing::screenshotPath(QStringLiteral("attribute-editor-fresh.png")));
}

TEST_F(AttributeEditor, TickingOneTimeChangesOnlyItsSwitchAndEnablesItsField) {
    listOneFileWithABoundPlan();
    Testing::PublishedChangeRecorder recorder(*viewModel);
    const WorkspaceAttributeDraft before = draft();

    QTest::mouseClick(content->creationBox(), Qt::LeftButton);
    // The expected draft is the old one with a single switch turned on, so comparing the whole
    // draft also catches a change to the other switch or to either date.
    WorkspaceAttributeDraft expected = before;
    expected.changeCreationTime = true;
    EXPECT_EQ(draft(), expected);
    EXPECT_EQ(ruleEditorAttributeEditorDidChangeCount(recorder, Property::attributeDraft), 1);
    // Ticking a box is an edit, so the plan bound before it must be gone.
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());

    EXPECT_TRUE(content->creationBox()->isChecked());
    EXPECT_TRUE(content->creationField()->isEnabled());
    EXPECT_FALSE(content->modificationField()->isEnabled());
    editor->grab().save(Testing::screenshotPath(QStringLiteral("attribute-editor-creation-ticked.png")));

    // The second click turns the switch off again and disables the field, while the date is kept
    // for the next time the box is ticked.
    QTest::mouseClick(content->creationBox(), Qt::LeftButton);
    EXPECT_FALSE(draft().changeCreationTime);
    EXPECT_FALSE(content->creationField()->isEnabled());
    EXPECT_EQ(draft().creationTime, before.creationTime) << "the date stays in the draft";
}

TEST_F(AttributeEditor, ConfirmingTheSameDateKeepsThePlanAndAnotherDateWritesItsFieldOnce) {
    // A field can be opened only while its box is ticked. The tick is itself an edit that drops an
    // active plan, so it is done before the plan is bound and before the recorder starts counting.
    QTest::mouseClick(content->modificationBox(), Qt::LeftButton);
    listOneFileWithABoundPlan();
    Testing::PublishedChangeRecorder recorder(*viewModel);

    WorkspaceDateTimePickerField* field = content->modificationField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->isPopoverOpen());
    // Confirming without picking another day must not write to the draft: no change is published
    // and the plan stays active.
    QTest::mouseClick(field->panel()->findChild<QAbstractButton*>(QStringLiteral("date-time-ok")), Qt::LeftButton);
    EXPECT_FALSE(field->isPopoverOpen());
    EXPECT_EQ(ruleEditorAttributeEditorDidChangeCount(recorder, Property::attributeDraft), 0);
    EXPECT_TRUE(viewModel->preview().activePlan().has_value());

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->isPopoverOpen());
    QAbstractButton* day = nullptr;
    // Day buttons are found by their ISO date as accessible name. Those hidden within the panel
    // are passed over, so the click goes to a button the user could see.
    for (auto* button : field->panel()->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(field->panel()) && button->accessibleName() == QStringLiteral("2026-03-02")) day = button;
    ASSERT_NE(day, nullptr);
    QTest::mouseClick(day, Qt::LeftButton);
    QTest::mouseClick(field->panel()->findChild<QAbstractButton*>(QStringLiteral("date-time-ok")), Qt::LeftButton);

    // The count covers both visits to the panel: none from the unchanged confirmation and one from
    // this round, so picking the day and pressing OK together publish a single change.
    EXPECT_EQ(ruleEditorAttributeEditorDidChangeCount(recorder, Property::attributeDraft), 1);
    // 1772352000 is 2026-03-01 08:00:00 UTC and 86400 is one day in seconds, so picking the next
    // day keeps the time at 08:00:00.
    EXPECT_EQ(draft().modificationTime, TimePoint(std::chrono::seconds(1772352000 + 86400)));
    EXPECT_EQ(draft().creationTime, TimePoint(std::chrono::seconds(1772352000))) << "the other row is untouched";
    EXPECT_EQ(field->text(), QStringLiteral("2026-03-02 08:00:00"));
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
}

TEST_F(AttributeEditor, ADraftSetElsewhereIsShownAndBusyLocksTheRows) {
    // The one moment given here fills both dates, which is why both fields are expected to show it
    // although just the modification switch is on.
    WorkspaceAttributeDraft replaced(TimePoint(std::chrono::seconds(946728000))); // 2000-01-01 12:00:00
    replaced.changeModificationTime = true;
    // The draft is replaced without touching a widget, and the boxes and fields must follow before
    // the call returns.
    viewModel->setAttributeDraft(replaced);
    EXPECT_TRUE(content->modificationBox()->isChecked());
    EXPECT_TRUE(content->modificationField()->isEnabled());
    EXPECT_FALSE(content->creationField()->isEnabled());
    EXPECT_EQ(content->modificationField()->text(), QStringLiteral("2000-01-01 12:00:00"));
    EXPECT_EQ(content->creationField()->text(), QStringLiteral("2000-01-01 12:00:00"));

    // The folder feature shows the same editor and heading.
    viewModel->setSelectedFeature(WorkspaceFeature::folderAttributes);
    EXPECT_EQ(editor->currentSection(), RuleEditorSection::attributes);
    EXPECT_TRUE(content->isVisible());

    auto status = viewModel->operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    viewModel->setOperationStatus(status);
    // Confirms that the running phase counts as busy; without this the checks on locked rows would
    // prove nothing.
    ASSERT_TRUE(viewModel->isBusy());
    EXPECT_FALSE(content->modificationBox()->isEnabled());
    EXPECT_FALSE(content->modificationField()->isEnabled());
    // The creation switch was off in the replaced draft, so finding it still off shows that a
    // click on a locked box is ignored.
    QTest::mouseClick(content->creationBox(), Qt::LeftButton);
    EXPECT_FALSE(draft().changeCreationTime);
}

} // namespace
} // namespace LQBatchRename

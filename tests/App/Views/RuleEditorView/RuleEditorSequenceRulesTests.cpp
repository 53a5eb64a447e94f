/*
 * Tests the numbering section of the rule editor as a user meets it, inside a shown RuleEditorView
 * over a real view model. The fixture builds the editor, the row factory and the section in turn
 * and registers the section with the editor. Tests then act from two sides: click() and emitted
 * signals change the draft through the widgets, while edit() changes the draft and expects the
 * widgets to follow. They check the draft fields, which parts are visible, enabled or dimmed, and
 * how often the draft was published. That last count matters because a published draft change
 * drops the previewed plan, whereas choosing the current value again must keep it.
 */
#include "App/Views/RuleEditorView/RuleEditorDimming.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QInputMethodEvent>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;
using Property = WorkspacePublishedProperty;
using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;

// Counts over the recorder's whole life and resets nothing, so successive checks in one test see a
// running total.
long ruleEditorSequenceRulesDidChangeCount(const Testing::PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

// A plan bound to the list as it is, so that an edit's invalidation shows.
WorkspacePlanBinding ruleEditorSequenceRulesBoundPlan() {
    using namespace BatchRenameCore;
    // The request and the plan share this id and the digest made of "a", so the two belong
    // together. The digests are 64 characters long, and the id is fixed so that each run builds
    // the same plan.
    const auto requestID = *UUID::parse("11111111-1111-4111-8111-111111111111");
    const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::preview,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     DigestV1(std::string(64, 'a')));
    const BatchPlanV1 plan(requestID, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
    return WorkspacePlanBinding(request, plan, 0);
}

double opacityOf(const QWidget* widget) { return ruleEditorDimmedOpacity(widget); }

class SequenceRules : public ::testing::Test {
protected:
    // The application comes before any widget, and each later object is built on the one before
    // it. The section is registered before the editor is shown. Waiting for exposure matters
    // because isVisible() is true only once the ancestors are shown too.
    void SetUp() override {
        qtTestApplication();
        viewModel = harness.make();
        editor = std::make_unique<RuleEditorView>(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
        rows = std::make_unique<RuleEditorRows>(*editor, &clock);
        rules = makeRuleEditorSequenceRules(*rows);
        editor->registerSection(RuleEditorSection::rename, rules);
        editor->resize(RuleEditorView::panelWidth, 700);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    const WorkspaceRuleDraft& draft() const { return viewModel->ruleDraft(); }
    // Stands for a change made outside the section. It works on a copy and sets it once, so
    // several fields can change in one write.
    void edit(const std::function<void(WorkspaceRuleDraft&)>& change) {
        WorkspaceRuleDraft next = viewModel->ruleDraft();
        change(next);
        viewModel->setRuleDraft(std::move(next));
    }
    // A failed assertion here leaves this helper only, not the calling test. It catches a null
    // widget before a click is sent to it.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Finds an option by its shown title, so the text passed in must match the label exactly.
    FormalWorkbenchRadioOption* positionOption(const char* title) const {
        return rules->positionRow()->option(QString::fromUtf8(title));
    }
    FormalWorkbenchRadioOption* kindOption(const char* title) const {
        return rules->kindGrid()->option(QString::fromUtf8(title));
    }
    // Layout requests travel up one level per pass; settle them before the picture.
    static void settleLayout() {
        for (int pass = 0; pass < 5; ++pass) QApplication::processEvents();
    }
    void screenshot(const QString& name) {
        settleLayout();
        editor->grab().save(Testing::screenshotPath(name));
    }

    // One listed file and a plan bound to it, so that an edit's invalidation shows in the status.
    void listOneFileWithABoundPlan() {
        // The row is set first, so the plan is attached to a list that already holds its file.
        viewModel->setRows({WorkspaceFileRow("a", WorkspaceFileImportMetadata{"/x/a.txt", false, std::nullopt, std::nullopt})});
        viewModel->preview().setActivePlan(ruleEditorSequenceRulesBoundPlan());
    }

    Testing::MainWorkspaceViewModelHarness harness;
    // The rows keep the address of this clock, so it is declared before them and outlives them. In
    // reverse order the rows go first, then the editor, then the view model.
    Fakes::FakeClock clock;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<RuleEditorView> editor;
    std::unique_ptr<RuleEditorRows> rows;
    // Comes from makeRuleEditorSequenceRules and is handed to the editor; the fixture keeps a
    // plain pointer and does not delete it.
    RuleEditorSequenceRules* rules = nullptr;
};

TEST_F(SequenceRules, FreshDraftShowsNumberingOnAtTheStartWithDecimalOnes) {
    EXPECT_TRUE(rules->enabledBox()->isChecked());
    EXPECT_EQ(rules->enabledBox()->title(), QStringLiteral("编号设置"));
    EXPECT_FALSE(rules->onlyBox()->isChecked());
    EXPECT_EQ(rules->onlyBox()->title(), QStringLiteral("仅使用编号作为文件名"));
    EXPECT_TRUE(rules->body()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(rules->body()), 1.0);

    // Gathers the selected titles of both groups into one list. Comparing the whole list also
    // rules out a second selected option in either group.
    QStringList selected;
    for (auto* group : {rules->positionRow(), rules->kindGrid()})
        for (auto* option : group->options())
            if (option->isSelected()) selected << option->title();
    EXPECT_EQ(selected, (QStringList{QStringLiteral("开头"), QStringLiteral("数字")}));

    EXPECT_EQ(rules->numberStartBox()->field()->text(), QStringLiteral("1"));
    EXPECT_EQ(rules->numberStepBox()->field()->text(), QStringLiteral("1"));
    EXPECT_EQ(rules->widthBox()->field()->text(), QStringLiteral("1"));

    // The offset row stays in the tree under its identifier, folded to nothing.
    auto* offset = editor->findChild<QWidget*>(QStringLiteral("sequence-position-custom-offset"));
    // The lookup by identifier and the accessor must give the same widget, even while the row is
    // folded.
    ASSERT_EQ(offset, rules->offsetRow());
    EXPECT_FALSE(rules->offsetRow()->isShown());
    EXPECT_EQ(offset->height(), 0);

    // The number page is visible and the three others are not, so the modes share one place and
    // show one page at a time.
    EXPECT_TRUE(rules->modePage(WorkspaceSequenceMode::number)->isVisible());
    for (auto mode : {WorkspaceSequenceMode::letter, WorkspaceSequenceMode::random, WorkspaceSequenceMode::date})
        EXPECT_FALSE(rules->modePage(mode)->isVisible());
    EXPECT_EQ(rules->modeFields()->layout()->contentsMargins().left(), 60);

    // Sizes: 70 × 32 boxes with a 40-px field, 63 × 32 for the random length.
    EXPECT_EQ(rules->numberStartBox()->size(), QSize(70, 32));
    EXPECT_EQ(rules->numberStartBox()->field()->width(), 40);
    // The random page is hidden at this point, so these sizes have to be set on the widgets and
    // cannot come from being laid out on screen.
    EXPECT_EQ(rules->randomLengthBox()->size(), QSize(63, 32));
    EXPECT_EQ(rules->randomLengthBox()->field()->width(), 33);
    EXPECT_EQ(rules->randomRuleDropdown()->size(), QSize(106, 32));
    EXPECT_EQ(editor->findChild<FormalWorkbenchDropdown*>(QStringLiteral("sequence-random-rule")),
              rules->randomRuleDropdown());
    EXPECT_EQ(rules->dateSourceDropdown()->size(), QSize(134, 32));
    EXPECT_EQ(rules->dateFormatDropdown()->size(), QSize(134, 32));
    screenshot(QStringLiteral("sequence-rules-number.png"));
}

TEST_F(SequenceRules, CustomPositionShowsTheOffsetRowUntilNumberOnlyFoldsItAndDimsThePosition) {
    click(positionOption("自定义"));
    EXPECT_EQ(draft().sequencePosition, WorkspaceSequencePosition::custom);
    EXPECT_TRUE(rules->offsetRow()->isShown());
    // The shown flag changes at once, but the height follows only after the layout requests have
    // been worked through.
    settleLayout();
    EXPECT_GT(rules->offsetRow()->height(), 0);
    screenshot(QStringLiteral("sequence-rules-custom-offset.png"));

    click(rules->onlyBox());
    EXPECT_TRUE(draft().sequenceOnly);
    EXPECT_EQ(draft().sequencePosition, WorkspaceSequencePosition::custom) << "the position is kept";
    // A custom position alone does not show the row: the number-only switch has to be off as well.
    EXPECT_FALSE(rules->offsetRow()->isShown());
    EXPECT_FALSE(rules->positionRow()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(rules->positionRow()), 0.45);
    // The kind stays usable.
    EXPECT_TRUE(rules->kindGrid()->isEnabled());
    click(kindOption("字母"));
    EXPECT_EQ(draft().sequenceMode, WorkspaceSequenceMode::letter);
    screenshot(QStringLiteral("sequence-rules-number-only.png"));

    // Because the position was kept, clearing the switch brings the offset row back without
    // choosing the position again.
    click(rules->onlyBox());
    EXPECT_FALSE(draft().sequenceOnly);
    EXPECT_TRUE(rules->offsetRow()->isShown());
    EXPECT_TRUE(rules->positionRow()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(rules->positionRow()), 1.0);
}

TEST_F(SequenceRules, NumberingOffDimsEverythingBelowTheSwitchAndKeepsTheValues) {
    // Both values differ from a fresh draft, which has the number kind and a start of 1, so a
    // reset would be noticed.
    edit([](WorkspaceRuleDraft& d) {
        d.sequenceMode = WorkspaceSequenceMode::letter;
        d.sequenceStart = 7;
    });
    click(rules->enabledBox());
    EXPECT_FALSE(draft().sequenceEnabled);
    // The switch lies outside the body. If the body contained it, disabling the body would disable
    // it too and numbering could not be turned back on.
    EXPECT_FALSE(rules->body()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(rules->body()), 0.45);
    EXPECT_TRUE(rules->enabledBox()->isEnabled()) << "the switch itself stays active";
    EXPECT_EQ(draft().sequenceMode, WorkspaceSequenceMode::letter);
    EXPECT_EQ(draft().sequenceStart, 7);
    // The letter box shows the same sequenceStart that was set above, even while the body is
    // disabled.
    EXPECT_EQ(rules->letterStartBox()->field()->text(), QStringLiteral("7"));
    screenshot(QStringLiteral("sequence-rules-off.png"));

    click(rules->enabledBox());
    EXPECT_TRUE(draft().sequenceEnabled);
    EXPECT_TRUE(rules->body()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(rules->body()), 1.0);
}

// Each box writes its own field of the draft and keeps it within that field's range.
struct BoxCase {
    const char* name;
    WorkspaceSequenceMode mode;
    // A pointer to the accessor and not to a box, since the boxes exist only once the fixture is
    // set up.
    RuleEditorNumberBox* (RuleEditorSequenceRules::*box)() const;
    // The one field the box may write. It is used to set the starting value and again to build the
    // expected draft.
    std::int64_t WorkspaceRuleDraft::*field;
    std::int64_t from;
    // True clicks the up button, false the down button.
    bool up;
    std::int64_t expected;
};

TEST_F(SequenceRules, SteppersWriteTheirOwnFieldWithinItsRange) {
    // The number and letter boxes write the same sequenceStart but differ in their lower bound:
    // one step down from 1 gives 0 for numbers and stays at 1 for letters. Cases that begin at a
    // bound expect the value unchanged.
    const std::vector<BoxCase> cases{
        {"number start reaches 0", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::numberStartBox,
         &WorkspaceRuleDraft::sequenceStart, 1, false, 0},
        {"number start stops at 0", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::numberStartBox,
         &WorkspaceRuleDraft::sequenceStart, 0, false, 0},
        {"number start stops at 999999", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::numberStartBox,
         &WorkspaceRuleDraft::sequenceStart, 999999, true, 999999},
        {"letter start stops at 1", WorkspaceSequenceMode::letter, &RuleEditorSequenceRules::letterStartBox,
         &WorkspaceRuleDraft::sequenceStart, 1, false, 1},
        {"letter start counts up", WorkspaceSequenceMode::letter, &RuleEditorSequenceRules::letterStartBox,
         &WorkspaceRuleDraft::sequenceStart, 1, true, 2},
        {"step stops at 1", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::numberStepBox,
         &WorkspaceRuleDraft::sequenceStep, 1, false, 1},
        {"step stops at 99", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::numberStepBox,
         &WorkspaceRuleDraft::sequenceStep, 99, true, 99},
        {"letter step counts down", WorkspaceSequenceMode::letter, &RuleEditorSequenceRules::letterStepBox,
         &WorkspaceRuleDraft::sequenceStep, 5, false, 4},
        {"width stops at 99", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::widthBox,
         &WorkspaceRuleDraft::sequenceWidth, 99, true, 99},
        {"width stops at 1", WorkspaceSequenceMode::number, &RuleEditorSequenceRules::widthBox,
         &WorkspaceRuleDraft::sequenceWidth, 1, false, 1},
        {"random length stops at 32", WorkspaceSequenceMode::random, &RuleEditorSequenceRules::randomLengthBox,
         &WorkspaceRuleDraft::sequenceRandomLength, 32, true, 32},
        {"random length stops at 1", WorkspaceSequenceMode::random, &RuleEditorSequenceRules::randomLengthBox,
         &WorkspaceRuleDraft::sequenceRandomLength, 1, false, 1},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new draft, so nothing carries over from the case before. The
        // mode has to match the box, or its page is hidden and the visibility assertion below
        // fails.
        edit([&](WorkspaceRuleDraft& d) {
            d = WorkspaceRuleDraft();
            d.sequenceMode = c.mode;
            d.*c.field = c.from;
        });
        // Taken after the edit, so the expected draft differs from it in one field at most.
        const WorkspaceRuleDraft before = draft();
        RuleEditorNumberBox* box = (rules->*c.box)();
        ASSERT_TRUE(box->isVisible());
        // The cast gives both branches of the conditional the type QWidget*.
        click(c.up ? static_cast<QWidget*>(box->upButton()) : box->downButton());
        WorkspaceRuleDraft expected = before;
        expected.*c.field = c.expected;
        // Comparing whole drafts also catches a box that writes a neighbouring field, for example
        // a step box that changes the width.
        EXPECT_EQ(draft(), expected) << "only " << c.name << " changes";
        EXPECT_EQ(box->field()->text(), QString::number(c.expected));
    }
}

TEST_F(SequenceRules, TheOffsetBoxKeepsWithin0And999) {
    // The offset row unfolds only for the custom position, and a folded row does not take clicks.
    edit([](WorkspaceRuleDraft& d) { d.sequencePosition = WorkspaceSequencePosition::custom; });
    auto* box = rules->offsetRow()->findChild<RuleEditorNumberBox*>();
    ASSERT_NE(box, nullptr);
    click(box->downButton());
    EXPECT_EQ(draft().sequenceOffset, 0);
    edit([](WorkspaceRuleDraft& d) { d.sequenceOffset = 999; });
    click(box->upButton());
    EXPECT_EQ(draft().sequenceOffset, 999);
    // One step down from the bound shows that the box still works after the click that changed
    // nothing.
    click(box->downButton());
    EXPECT_EQ(draft().sequenceOffset, 998);
}

TEST_F(SequenceRules, TypingWritesTheCommittedNumberOnce) {
    Testing::PublishedChangeRecorder recorder(*viewModel);
    FormalWorkbenchNumberField* width = rules->widthBox()->field();
    width->setFocus();
    // Selecting the old "1" lets the commit replace it; otherwise the result would be joined to
    // that digit instead of being 12.
    width->selectAll();

    // A composition in progress leaves the draft alone; its commit writes once.
    QInputMethodEvent preedit(QStringLiteral("１２"), {});
    // The composed text uses full-width digits while the commit uses plain ones. Until the commit
    // arrives, the width must stay at 1.
    QApplication::sendEvent(width, &preedit);
    EXPECT_EQ(draft().sequenceWidth, 1);
    EXPECT_EQ(ruleEditorSequenceRulesDidChangeCount(recorder, Property::ruleDraft), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("12"));
    QApplication::sendEvent(width, &commit);
    EXPECT_EQ(draft().sequenceWidth, 12);
    EXPECT_EQ(draft().sequenceStart, 1) << "the width box writes the width only";
    EXPECT_EQ(ruleEditorSequenceRulesDidChangeCount(recorder, Property::ruleDraft), 1);

    // Typed past the range, the value is kept at its end.
    FormalWorkbenchNumberField* step = rules->numberStepBox()->field();
    step->setFocus();
    step->selectAll();
    // The keys give 2, then 25, then 250. The first two lie within 1 to 99; the last is past the
    // end, so the draft finishes at 99.
    QTest::keyClicks(step, QStringLiteral("250"));
    EXPECT_EQ(draft().sequenceStep, 99);
}

TEST_F(SequenceRules, KindsSwapTheirFieldsAndOnlyRandomDropsTheIndent) {
    click(kindOption("随机字符"));
    EXPECT_EQ(draft().sequenceMode, WorkspaceSequenceMode::random);
    EXPECT_TRUE(rules->modePage(WorkspaceSequenceMode::random)->isVisible());
    EXPECT_FALSE(rules->modePage(WorkspaceSequenceMode::number)->isVisible());
    // Random is the kind without the left indent; date, checked further down, returns to the 60
    // that number has.
    EXPECT_EQ(rules->modeFields()->layout()->contentsMargins().left(), 0);
    // The order of the titles matters, since activated() carries a row index: row 2 is digits with
    // letters.
    EXPECT_EQ(rules->randomRuleDropdown()->content().optionTitles,
              (QStringList{QStringLiteral("纯数字"), QStringLiteral("纯字母"), QStringLiteral("数字加字母")}));
    Q_EMIT rules->randomRuleDropdown()->activated(2);
    EXPECT_EQ(draft().sequenceRandomRule, WorkspaceRandomRule::digitsAndLetters);
    EXPECT_EQ(rules->randomRuleDropdown()->content().selectionTitle, QStringLiteral("数字加字母"));
    screenshot(QStringLiteral("sequence-rules-random.png"));

    click(kindOption("时间"));
    EXPECT_EQ(rules->modeFields()->layout()->contentsMargins().left(), 60);
    EXPECT_TRUE(rules->modePage(WorkspaceSequenceMode::date)->isVisible());
    EXPECT_EQ(rules->dateSourceDropdown()->content().optionTitles,
              (QStringList{QStringLiteral("当前时间"), QStringLiteral("文件创建时间"), QStringLiteral("文件修改时间")}));
    // A fresh draft uses the file's creation time, which is row 1 of this list.
    EXPECT_EQ(rules->dateSourceDropdown()->content().selectionTitle, QStringLiteral("文件创建时间"));
    EXPECT_EQ(rules->dateFormatDropdown()->content().optionTitles,
              (QStringList{QStringLiteral("2000-01-01"), QStringLiteral("2000年1月1日"), QStringLiteral("20000101"),
                           QStringLiteral("2000-01-01 16'00'00"), QStringLiteral("2000-01-01-16-00-00"),
                           QStringLiteral("2000年1月1日 16时00分00秒"), QStringLiteral("20000101160000")}));
    Q_EMIT rules->dateSourceDropdown()->activated(0);
    // Row 5 is the sixth title, the Chinese date with hours, minutes and seconds.
    Q_EMIT rules->dateFormatDropdown()->activated(5);
    EXPECT_EQ(draft().sequenceDateSource, RuleDateSource::current);
    EXPECT_EQ(draft().sequenceDateFormat, WindowsDateFormat::chineseDateTime);
    screenshot(QStringLiteral("sequence-rules-date.png"));

    click(kindOption("字母"));
    EXPECT_TRUE(rules->modePage(WorkspaceSequenceMode::letter)->isVisible());
    EXPECT_FALSE(rules->modePage(WorkspaceSequenceMode::date)->isVisible());
    // Switching kinds changes the mode only. The random rule and date format chosen earlier remain
    // in the draft while their pages are hidden.
    EXPECT_EQ(draft().sequenceRandomRule, WorkspaceRandomRule::digitsAndLetters) << "other kinds keep their values";
    EXPECT_EQ(draft().sequenceDateFormat, WindowsDateFormat::chineseDateTime);
    screenshot(QStringLiteral("sequence-rules-letter.png"));
}

TEST_F(SequenceRules, ChoosingWhatIsAlreadyChosenKeepsThePreviewedPlan) {
    listOneFileWithABoundPlan();
    Testing::PublishedChangeRecorder recorder(*viewModel);
    // These three choices repeat what a fresh draft holds: number, start and, as row 1, the file
    // creation time.
    click(kindOption("数字"));
    click(positionOption("开头"));
    // The date page is hidden in number mode, so the signal is emitted directly instead of
    // clicking through a menu.
    Q_EMIT rules->dateSourceDropdown()->activated(1);
    EXPECT_EQ(ruleEditorSequenceRulesDidChangeCount(recorder, Property::ruleDraft), 0);
    EXPECT_TRUE(viewModel->preview().activePlan().has_value());

    // A real change is the counterpart: it publishes once and drops the plan, which shows that the
    // zero count above was not due to a recorder that hears nothing.
    click(positionOption("末尾"));
    EXPECT_EQ(draft().sequencePosition, WorkspaceSequencePosition::end);
    EXPECT_EQ(ruleEditorSequenceRulesDidChangeCount(recorder, Property::ruleDraft), 1);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
}

TEST_F(SequenceRules, ADraftChangedElsewhereIsShownAgain) {
    edit([](WorkspaceRuleDraft& d) { d.sequenceMode = WorkspaceSequenceMode::date; });
    // The menu is opened while its page is showing, so the next edit has an open menu to close.
    rules->dateSourceDropdown()->togglePanel();
    ASSERT_TRUE(rules->dateSourceDropdown()->isMenuOpen());

    // Four fields change in one write, and no events are processed before the checks, so the
    // widgets have to be up to date as soon as the write returns.
    edit([](WorkspaceRuleDraft& d) {
        d.sequencePosition = WorkspaceSequencePosition::custom;
        d.sequenceOffset = 4;
        d.sequenceMode = WorkspaceSequenceMode::random;
        d.sequenceRandomLength = 9;
    });
    EXPECT_TRUE(rules->positionRow()->option(QStringLiteral("自定义"))->isSelected());
    EXPECT_TRUE(rules->kindGrid()->option(QStringLiteral("随机字符"))->isSelected());
    EXPECT_FALSE(rules->kindGrid()->option(QStringLiteral("数字"))->isSelected());
    EXPECT_TRUE(rules->offsetRow()->isShown());
    // The offset box has no accessor of its own in these tests, so it is found as a child of its
    // row.
    EXPECT_EQ(rules->offsetRow()->findChild<RuleEditorNumberBox*>()->field()->text(), QStringLiteral("4"));
    EXPECT_EQ(rules->randomLengthBox()->field()->text(), QStringLiteral("9"));
    EXPECT_TRUE(rules->modePage(WorkspaceSequenceMode::random)->isVisible());
    EXPECT_FALSE(rules->dateSourceDropdown()->isMenuOpen()) << "the hidden kind's menu closes";
}

} // namespace
} // namespace LQBatchRename

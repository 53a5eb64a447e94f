/*
 * Drives the row widgets that RuleEditorRows makes, over a real view model, and checks their size,
 * their place and what they write. A test binds a row to a field of the rule draft, puts it in a
 * window as wide as the editor's content, and calls show() before it reads geometry. Input then
 * arrives as mouse, key or input method events, or as a signal emitted by hand, and the result is
 * read back from the draft. Changes made to the draft directly travel the other way and have to
 * appear in the widgets. The shared recorder counts publications of the draft, so a test can tell
 * one write from two or from none; record() has to run before that count is read.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "support/QtTestApplication.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace LQBatchRename {
namespace {

using Property = WorkspacePublishedProperty;

// ---- Rows over the real view model ----

class RuleEditorRowsTest : public ::testing::Test {
protected:
    // The application must exist before the first widget is built, so it is requested first. The
    // hub is built on the view model and the rows on the hub, which fixes the order of the next
    // steps.
    RuleEditorRowsTest() {
        Testing::qtTestApplication();
        viewModel = harness.make();
        hub = std::make_unique<RuleEditorBindingHub>(*viewModel);
        rows = std::make_unique<RuleEditorRows>(*hub, RuleEditorPalette::standard(), QColor("#637DFF"));
        window = std::make_unique<QWidget>();
        window->setFixedWidth(295); // the editor's content width: 335 less 20 on each side
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // The stretch takes up the spare height, so the rows keep their own heights and stand at the
    // top. Processing events then lets the layout settle before positions are read. Anything added
    // after this call must be inserted ahead of the stretch, as the typing test does with
    // insertWidget(0, ...).
    void show() {
        layout->addStretch(1);
        window->show();
        QCoreApplication::processEvents();
    }

    // Counts publications of the draft since the latest record(). The recorder is null until
    // record() has been called, so that call has to come first.
    int ruleDraftWrites() const {
        const auto properties = recorder->changedProperties();
        return static_cast<int>(std::count(properties.begin(), properties.end(), Property::ruleDraft));
    }
    // A new recorder starts with an empty list, so calling this just before a step limits the
    // count to that step.
    void record() { recorder = std::make_unique<Testing::PublishedChangeRecorder>(*viewModel); }

    // Changes a copy of the draft and hands it back whole, so one call is one write however many
    // fields it touches, and the untouched fields keep their values.
    void setDraft(const std::function<void(WorkspaceRuleDraft&)>& change) {
        WorkspaceRuleDraft draft = viewModel->ruleDraft();
        change(draft);
        viewModel->setRuleDraft(draft);
    }

    // Members are destroyed in reverse order: the window goes first, together with the rows laid
    // out in it, then the recorder, rows and hub, and the view model they were built on only after
    // them.
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<RuleEditorBindingHub> hub;
    std::unique_ptr<RuleEditorRows> rows;
    std::unique_ptr<Testing::PublishedChangeRecorder> recorder;
    std::unique_ptr<QWidget> window;
    // Owned by the window, which is its parent, so it is not deleted here.
    QVBoxLayout* layout = nullptr;
};

TEST_F(RuleEditorRowsTest, NumberBoxesAreSeventyOrSixtyThreeWideAndStepThroughTheirBindingOnce) {
    auto* offset = rows->compactNumber(draftBinding(*viewModel, &WorkspaceRuleDraft::deleteOffset), {0, 5});
    auto* labeled = rows->compactLabeledNumber(QStringLiteral("字符数"),
                                               draftBinding(*viewModel, &WorkspaceRuleDraft::deleteLength), {1, 32}, 6, 63);
    layout->addWidget(offset);
    layout->addWidget(labeled);
    show();
    // The labeled variant returns a whole row, so its box has to be looked up as a child before it
    // can be measured.
    auto* narrow = labeled->findChild<RuleEditorNumberBox*>();
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(offset->size(), QSize(70, 32));
    // The field is 30 narrower than its box in both sizes: 70 gives 40, and 63 gives 33.
    EXPECT_EQ(offset->field()->width(), 40);
    EXPECT_EQ(narrow->size(), QSize(63, 32));
    EXPECT_EQ(narrow->field()->width(), 33);

    record();
    QTest::mouseClick(offset->upButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 1);
    EXPECT_EQ(ruleDraftWrites(), 1);
    EXPECT_EQ(offset->field()->text(), QStringLiteral("1"));

    // At the bound a click writes nothing at all.
    setDraft([](WorkspaceRuleDraft& draft) { draft.deleteOffset = 5; });
    // No events are processed between the write and this read, so the box has to follow the draft
    // synchronously.
    EXPECT_EQ(offset->field()->text(), QStringLiteral("5"));
    record();
    QTest::mouseClick(offset->upButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 5);
    EXPECT_EQ(ruleDraftWrites(), 0);

    // A value above the range (set elsewhere) is not lowered by "up"; "down" brings it into range.
    setDraft([](WorkspaceRuleDraft& draft) { draft.deleteOffset = 9; });
    QTest::mouseClick(offset->upButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 9);
    QTest::mouseClick(offset->downButton(), Qt::LeftButton);
    // The result fits 9 being brought to the bound 5 first and then lowered by one step. Stepping
    // first would give 8, which clamps to 5 instead.
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 4);
}

TEST_F(RuleEditorRowsTest, TypingInANumberBoxWritesEachCommittedValueOnceAndAPreeditNothing) {
    auto* box = rows->compactNumber(draftBinding(*viewModel, &WorkspaceRuleDraft::deleteOffset), {0, 999});
    layout->addWidget(box);
    show();
    window->activateWindow();
    box->field()->setFocus();
    // With the old text selected, the first key replaces it, so the typed digits do not join the
    // number already shown.
    box->field()->selectAll();
    record();
    QTest::keyClicks(box->field(), QStringLiteral("42"));
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 42);
    EXPECT_EQ(ruleDraftWrites(), 2); // "4", then "42"

    auto* text = rows->lineField(draftBinding(*viewModel, &WorkspaceRuleDraft::deleteText));
    // The gray input becomes the field's parent, which is why the height is read from
    // parentWidget() further down.
    layout->insertWidget(0, rows->grayInput(text));
    QCoreApplication::processEvents();
    text->setFocus();
    record();
    // A preedit carries text still being composed. It has no commit string, so the draft must stay
    // empty and nothing may be published.
    QInputMethodEvent preedit(QStringLiteral("shan"), {});
    QCoreApplication::sendEvent(text, &preedit);
    EXPECT_EQ(viewModel->ruleDraft().deleteText, "");
    EXPECT_EQ(ruleDraftWrites(), 0);
    // The commit carries the finished text, here one character that differs from the composed
    // letters, so the draft can only have taken it from this event.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("山"));
    QCoreApplication::sendEvent(text, &commit);
    EXPECT_EQ(viewModel->ruleDraft().deleteText, "山");
    EXPECT_EQ(ruleDraftWrites(), 1);
    EXPECT_EQ(text->parentWidget()->height(), 34);

    // The text area writes its binding the same way and keeps the height it was given.
    auto* holder = rows->grayTextArea(QStringLiteral("请输入"), draftBinding(*viewModel, &WorkspaceRuleDraft::replaceSource), 86);
    layout->insertWidget(0, holder);
    QCoreApplication::processEvents();
    auto* area = holder->findChild<FormalWorkbenchTextArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->parentWidget()->height(), 86);
    // The box around the text area starts 10 down inside the holder, so the gap above it belongs
    // to the row and is not part of the 86.
    EXPECT_EQ(area->parentWidget()->y(), 10);
    area->setFocus();
    record();
    QTest::keyClicks(area, QStringLiteral("ab"));
    EXPECT_EQ(viewModel->ruleDraft().replaceSource, "ab");
    // One write for each key: "a", then "ab".
    EXPECT_EQ(ruleDraftWrites(), 2);
}

TEST_F(RuleEditorRowsTest, AHiddenOffsetRowKeepsItsNameButTakesNoSpaceNorClicks) {
    // The reading names the property it depends on, so that a published draft makes the row ask
    // for its visibility again.
    auto visible = ruleEditorReading<bool>(
        [this] { return viewModel->ruleDraft().insertPosition == WorkspaceRulePosition::custom; }, {Property::ruleDraft});
    auto* row = rows->customCharacterOffsetRow(visible, draftBinding(*viewModel, &WorkspaceRuleDraft::insertPositionOffset),
                                               QStringLiteral("插入到第"), 102,
                                               QStringLiteral("insert-position-custom-offset"));
    layout->addWidget(row);
    show();

    // The folded row must still be found by its object name, so folding may not remove it from the
    // widget tree.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("insert-position-custom-offset")), row);
    EXPECT_EQ(row->height(), 0);
    EXPECT_FALSE(row->isEnabled());
    EXPECT_FALSE(row->content()->isVisible());
    // With this attribute Qt passes clicks over the row on to what lies beneath it.
    EXPECT_TRUE(row->testAttribute(Qt::WA_TransparentForMouseEvents));

    setDraft([](WorkspaceRuleDraft& draft) { draft.insertPosition = WorkspaceRulePosition::custom; });
    // Unfolding changes the layout, which needs an event pass before the new position and height
    // can be read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->isShown());
    EXPECT_TRUE(row->content()->isVisible());
    EXPECT_EQ(row->content()->y(), 8);
    EXPECT_EQ(row->content()->x(), 102);
    // A gap of 8 above the 32-high box makes 40.
    EXPECT_EQ(row->height(), 8 + 32);
    auto* box = row->findChild<RuleEditorNumberBox*>();
    ASSERT_NE(box, nullptr);
    // The caller passes no range; the row itself sets 0 to 999.
    EXPECT_EQ(box->range(), (WorkbenchIntegerRange{0, 999}));
    QTest::mouseClick(box->upButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().insertPositionOffset, 1);
    const auto texts = row->findChildren<QLabel*>();
    // One label stands before the box and one after it. They come back in child order, so index 1
    // is the text after the number.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1]->text(), QStringLiteral("个字符后"));
}

// Keeps the order of the raw value table, so a dropdown's row index is also the index in that
// table. The dropdown test relies on this when it expects row 3 to be uppercase.
std::vector<WorkspaceWordCase> allWordCases() {
    std::vector<WorkspaceWordCase> cases;
    for (const auto& entry : kWorkspaceWordCaseRaw) cases.push_back(entry.first);
    return cases;
}

// Uses the raw value itself as the title. The text is read up to its terminating zero, which the
// raw values must therefore have.
QString wordCaseTitle(WorkspaceWordCase value) { return QString::fromUtf8(rawValue(value).data()); }

TEST_F(RuleEditorRowsTest, CaptionedRowsStandTenPixelsBelowWhatPrecedesThem) {
    // Two 34-high dropdown rows stacked without spacing sit 44 apart: each row brings its own gap.
    auto* first = rows->formalDropdown(draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase), allWordCases(),
                                       wordCaseTitle, std::nullopt, std::nullopt, 34);
    auto* second = rows->formalDropdown(draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase), allWordCases(),
                                        wordCaseTitle, std::nullopt, std::nullopt, 34);
    layout->addWidget(rows->selectRow(QStringLiteral("大小写转换"), 90, first));
    layout->addWidget(rows->selectRow(QStringLiteral("繁简体转换"), 90, second));
    show();

    // Each dropdown sits inside its own row, so its plain y() would be relative to that row.
    // Mapping to the window makes the two tops comparable.
    const int firstTop = first->mapTo(window.get(), QPoint(0, 0)).y();
    const int secondTop = second->mapTo(window.get(), QPoint(0, 0)).y();
    EXPECT_EQ(firstTop, 10);
    EXPECT_EQ(secondTop - firstTop, 44);
}

TEST_F(RuleEditorRowsTest, DropdownsKeepTheirWidthRulesAndWriteOnlyAChangedChoice) {
    auto* flexible = rows->formalDropdown(draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase), allWordCases(),
                                          wordCaseTitle, std::nullopt, std::nullopt, 34);
    // A caption far longer than its column pushes the dropdown right and stays on one line.
    auto* row = rows->selectRow(QStringLiteral("较长的一个标题"), 90, flexible);
    auto* fixed = rows->compactLabeledDropdown(QStringLiteral("样式"), draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase),
                                               allWordCases(), wordCaseTitle, 134, 268, 32);
    layout->addWidget(row);
    layout->addWidget(fixed);
    show();

    auto* caption = row->findChild<QLabel*>();
    ASSERT_NE(caption, nullptr);
    // The caption outgrows its column of 90, and its height equal to the size hint shows that it
    // did not wrap.
    EXPECT_GT(caption->width(), 90);
    EXPECT_EQ(caption->height(), caption->sizeHint().height());
    EXPECT_GE(flexible->x(), caption->width() + 12);
    EXPECT_GE(flexible->width(), 168); // never narrower, even pushed against the edge
    EXPECT_EQ(flexible->height(), 34);
    auto* fixedDropdown = fixed->findChild<FormalWorkbenchDropdown*>();
    ASSERT_NE(fixedDropdown, nullptr);
    EXPECT_EQ(fixedDropdown->size(), QSize(134, 32));
    EXPECT_EQ(fixedDropdown->configuration().menuWidth, 268);

    EXPECT_EQ(flexible->content().selectedRow, 0);
    record();
    // Emitting the signal stands in for picking a menu row, so the write is tested without opening
    // the menu.
    Q_EMIT flexible->activated(3);
    EXPECT_EQ(viewModel->ruleDraft().wordCase, WorkspaceWordCase::uppercase);
    EXPECT_EQ(ruleDraftWrites(), 1);
    EXPECT_EQ(fixedDropdown->content().selectedRow, 3); // the other dropdown of the value follows
    record();
    // The draft already holds row 3, so the same choice must not publish it again.
    Q_EMIT flexible->activated(3);
    EXPECT_EQ(ruleDraftWrites(), 0);
    window->grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-dropdown-rows.png")));
}

TEST_F(RuleEditorRowsTest, RadioRowsSelectByTextAndLineTheGridUpInColumns) {
    // Translates between the draft's flag and the option titles, because a radio row selects by
    // text. Writing any text other than the number-only title clears the flag.
    auto modeText = RuleEditorBinding<QString>(
        [this] { return viewModel->ruleDraft().sequenceOnly ? QStringLiteral("仅序号") : QStringLiteral("原名加序号"); },
        [this](QString text) { setDraft([&](WorkspaceRuleDraft& draft) { draft.sequenceOnly = text == "仅序号"; }); },
        {Property::ruleDraft});
    auto* line = rows->labeledRadioRow(QStringLiteral("方式"), {QStringLiteral("原名加序号"), QStringLiteral("仅序号")}, modeText);
    // The selection is a constant that matches none of the four titles, and it depends on no
    // property because it does not change.
    auto* grid = rows->labeledTwoRowRadioGrid(
        QStringLiteral("类型"), {{QStringLiteral("数字"), QStringLiteral("字母")}, {QStringLiteral("日期"), QStringLiteral("随机")}},
        ruleEditorReading<QString>([] { return QStringLiteral("无此项"); }, {}));
    layout->addWidget(line);
    layout->addWidget(grid);
    show();

    EXPECT_TRUE(line->option(QStringLiteral("原名加序号"))->isSelected());
    record();
    QTest::mouseClick(line->option(QStringLiteral("仅序号")), Qt::LeftButton);
    EXPECT_TRUE(viewModel->ruleDraft().sequenceOnly);
    EXPECT_TRUE(line->option(QStringLiteral("仅序号"))->isSelected());
    EXPECT_FALSE(line->option(QStringLiteral("原名加序号"))->isSelected());
    QTest::mouseClick(line->option(QStringLiteral("仅序号")), Qt::LeftButton); // already selected
    // The count covers both clicks since record(), so the second one added nothing.
    EXPECT_EQ(ruleDraftWrites(), 1);

    // A selection that names no choice selects none; the grid's columns line up 100 apart.
    for (auto* option : grid->options()) EXPECT_FALSE(option->isSelected());
    // Options may sit inside nested widgets, so their positions are mapped to the grid before they
    // are compared.
    const auto at = [grid](const char* title) { return grid->option(QString::fromUtf8(title))->mapTo(grid, QPoint()); };
    EXPECT_EQ(at("字母").x() - at("数字").x(), 100);
    EXPECT_EQ(at("日期").x(), at("数字").x());
    EXPECT_EQ(at("随机").x(), at("字母").x());
    EXPECT_GT(at("日期").y(), at("数字").y());
    EXPECT_GE(at("数字").x(), 48 + 12);
    window->grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-radio-rows.png")));
}

TEST_F(RuleEditorRowsTest, APathPickerShowsItsPlaceholderAndCanOnlyRevealAChosenPath) {
    int chosen = 0;
    auto path = ruleEditorReading<QString>([this] { return QString::fromStdString(viewModel->ruleDraft().importedFilePath); },
                                           {Property::ruleDraft});
    auto canReveal = ruleEditorReading<bool>([this] { return !viewModel->ruleDraft().importedFilePath.empty(); },
                                             {Property::ruleDraft});
    // The first callback chooses a path and is counted; the second reveals it and is left empty,
    // since only the reveal button's state is tested.
    auto* picker = rows->pathPicker(path, QStringLiteral("点击选择"), Qt::ElideMiddle, [&chosen] { ++chosen; }, [] {}, canReveal);
    layout->addWidget(picker);
    show();

    EXPECT_EQ(picker->pathButton()->title(), QStringLiteral("点击选择"));
    EXPECT_EQ(picker->pathButton()->accessibleName(), QStringLiteral("选择路径"));
    EXPECT_EQ(picker->revealButton()->objectName(), QStringLiteral("workbench-path-reveal-button"));
    // Without a path the reveal button stays visible and is merely disabled.
    EXPECT_TRUE(picker->revealButton()->isVisible());
    EXPECT_FALSE(picker->revealButton()->isEnabled());
    QTest::mouseClick(picker->pathButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, 1);

    // Title and reveal state both read this one field, so a single write has to update both.
    setDraft([](WorkspaceRuleDraft& draft) { draft.importedFilePath = "/home/me/规则.xlsx"; });
    EXPECT_EQ(picker->pathButton()->title(), QStringLiteral("/home/me/规则.xlsx"));
    EXPECT_TRUE(picker->revealButton()->isEnabled());
    picker->grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-path-picker.png")));
}

} // namespace
} // namespace LQBatchRename

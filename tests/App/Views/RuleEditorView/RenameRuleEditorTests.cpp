/*
 * Tests the rename rule editor in three stages: the plain functions that decide blocks, panel
 * identity and texts, then the page over a real view model, then the page installed in the whole
 * rule editor. The page tests work in both directions. They drive a control by clicks, key events
 * or an emitted activated signal and read the result from the view model's draft, or they write a
 * draft and check what the controls show. A recorder of published changes lets them also check how
 * often the draft was written, not just what it ended up holding.
 */
#include "App/Views/RuleEditorView/RenameRuleEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchHelp.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "support/QtTestApplication.h"

#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

// ---- Rules of the page ----

TEST(RenameRuleEditorRules, BlocksFollowTheTab) {
    // Blocks left out of a designated initializer keep the defaults of RenameTabBlocks, so the
    // import row with its empty braces expects a default set. The comparison covers the whole
    // struct, which means a block wrongly switched on fails just like a missing one.
    struct Case {
        WorkspaceRuleTab tab;
        RenameTabBlocks blocks;
    };
    const Case cases[] = {
        {WorkspaceRuleTab::custom, {.conversion = true, .numbering = true, .extension = true}},
        {WorkspaceRuleTab::insert, {.conversion = true, .numbering = true, .extension = true}},
        {WorkspaceRuleTab::replace, {.conversion = true, .separatorSwap = true, .extension = true}},
        {WorkspaceRuleTab::delete_, {.conversion = true, .extension = true}},
        {WorkspaceRuleTab::importRule, {}},
    };
    // The streamed number is the tab's enumerator value, which tells the rows of the table apart
    // when one fails.
    for (const auto& c : cases) EXPECT_EQ(renameTabBlocks(c.tab), c.blocks) << static_cast<int>(c.tab);
}

// The identity string has two variable parts: whether the draft names an imported file, and the
// kind of the last result or "none". The file name alone turns "false" into "true"; a path is not
// needed for it.
TEST(RenameRuleEditorRules, ImportIdentityAndShownPath) {
    WorkspaceRuleDraft draft;
    EXPECT_EQ(ruleImportPanelIdentity(draft, std::nullopt), "rule-import-false-none");
    EXPECT_EQ(displayedImportedWorkbookPath(draft), "");

    draft.importedFileName = "names.xlsx";
    EXPECT_EQ(ruleImportPanelIdentity(draft, std::nullopt), "rule-import-true-none");
    EXPECT_EQ(displayedImportedWorkbookPath(draft), "names.xlsx");
    // Once both are set the full path wins over the bare name, while the name serves as the
    // fallback when no path is known.
    draft.importedFilePath = "/home/u/names.xlsx";
    EXPECT_EQ(displayedImportedWorkbookPath(draft), "/home/u/names.xlsx");

    struct Case {
        WorkspaceImportFeedbackKind kind;
        const char* name;
        // Success and partial results are only worth showing beside a workbook. Empty, blocked and
        // failure must be shown even without one, since nothing else on the panel would tell that
        // the import came to nothing.
        bool shownWithoutWorkbook;
    };
    const Case cases[] = {
        {WorkspaceImportFeedbackKind::success, "success", false}, {WorkspaceImportFeedbackKind::partial, "partial", false},
        {WorkspaceImportFeedbackKind::empty, "empty", true},      {WorkspaceImportFeedbackKind::blocked, "blocked", true},
        {WorkspaceImportFeedbackKind::failure, "failure", true},
    };
    for (const auto& c : cases) {
        // Only the kind is set, so the identity has to follow from the kind and not from the
        // message. The draft still carries the file name from above, hence the "true" in the
        // expected string.
        WorkspaceImportFeedback feedback;
        feedback.kind = c.kind;
        EXPECT_EQ(ruleImportPanelIdentity(draft, feedback), std::string("rule-import-true-") + c.name);
        EXPECT_EQ(ruleImportShowsResultWithoutWorkbook(feedback), c.shownWithoutWorkbook) << c.name;
    }
    // With no result at all there is nothing to show, the same answer as for a success.
    EXPECT_FALSE(ruleImportShowsResultWithoutWorkbook(std::nullopt));
}

// Characters counted from the beginning are removed towards the right (向右), those counted from the
// end towards the left (向左).
TEST(RenameRuleEditorRules, DeleteDirectionFollowsTheEnd) {
    EXPECT_EQ(deleteDirectionText(WorkspaceDeletePosition::beginning), "个字符向右删除");
    EXPECT_EQ(deleteDirectionText(WorkspaceDeletePosition::end), "个字符向左删除");
}

// ---- The page over the real view model ----

void sendPreedit(QWidget& target, const QString& preedit) {
    // The cursor attribute puts the caret behind the composed text, so for "ni" it starts at 2.
    // Its length of 1 keeps the caret visible; a length of 0 would hide it.
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1);
    QInputMethodEvent event(preedit, attributes);
    // sendEvent delivers synchronously and does not take ownership, so an event on the stack is
    // fine and the target has handled it when this returns.
    QCoreApplication::sendEvent(&target, &event);
}

// Ends a composition the way an input method does: the event's preedit is empty and its commit
// string carries the final text, so the target gets both in one event.
void sendCommit(QWidget& target, const QString& commit) {
    QInputMethodEvent event;
    event.setCommitString(commit);
    QCoreApplication::sendEvent(&target, &event);
}

// Puts the editor page in a scroll area over a real view model, with a fake clock and with
// callbacks that only record. Tests change the draft through the controls or through setRuleDraft
// and read it back from the view model.
class RenameRuleEditorPage : public ::testing::Test {
public:
    void SetUp() override {
        // A QApplication has to exist before any widget is created, so this comes first.
        qtTestApplication();
        viewModel = harness.make();
        hub = std::make_unique<RuleEditorBindingHub>(*viewModel);
        // The rows are built on the hub and the hub on the view model, so the three are made in
        // this order and TearDown releases the first two in reverse. The clock is passed by
        // address and must stay alive as long as the rows.
        rows = std::make_unique<RuleEditorRows>(*hub, RuleEditorPalette::standard(), QColor("#7289FE"), &clock);
        window = std::make_unique<QScrollArea>();
        // The scroll area then sizes the editor to its viewport, so the layout is tested at a
        // narrow panel width and not at the page's own preferred width.
        window->setWidgetResizable(true);
        window->resize(295, 900);
        RenameRuleEditorParts parts;
        // The callbacks capture the fixture and the flags are passed as a pointer, so the editor
        // must be gone before these members are. TearDown sees to that.
        parts.importNames = [this] { ++importsStarted; };
        parts.revealWorkbook = [this](const std::string& path) { revealed.push_back(path); };
        parts.isImportRunning = [this] { return importRunning; };
        parts.flags = &flags;
        // The editor is created without a parent; setWidget hands it to the scroll area, which
        // deletes it. That is why the fixture keeps only a raw pointer.
        editor = new RenameRuleEditor(*rows, std::move(parts));
        window->setWidget(editor);
        window->show();
        // Made last, so whatever is published while the page is being built is not recorded and
        // draftChanges starts from zero in each test.
        recorder = std::make_unique<Testing::PublishedChangeRecorder>(*viewModel);
    }

    // The window goes first because it owns the editor, which uses the rows, which use the hub.
    // Left to the destructors, flags and revealed would be destroyed before the window, as they
    // are declared after it, while the editor still holds a pointer to flags.
    void TearDown() override {
        window.reset();
        rows.reset();
        hub.reset();
    }

    // Switches the tab through the draft, as a view model change and not as a click, then runs
    // pending events so that visibility and layout have settled. As this is itself a draft write,
    // the tests that count changes check their count before they switch.
    void selectTab(WorkspaceRuleTab tab) {
        WorkspaceRuleDraft draft = viewModel->ruleDraft();
        draft.selectedTab = tab;
        viewModel->setRuleDraft(draft);
        QCoreApplication::processEvents();
    }
    // Searches one tab's page only, because the same object name occurs on several tabs, such as
    // "rule-word-case" on custom and delete. A missing control is recorded as a failure but
    // nullptr is still returned, since the fatal ASSERT macros cannot be used in a function with a
    // return value; callers stop with their own ASSERT where they need to.
    template <class T>
    T* find(WorkspaceRuleTab tab, const char* name) const {
        auto* found = editor->page(tab)->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Counts the published ruleDraft entries since SetUp, each comparison adding 0 or 1. The count
    // is never reset, so a later step has to compare with a value taken before it.
    int draftChanges() const {
        int count = 0;
        for (const auto property : recorder->changedProperties()) count += property == WorkspacePublishedProperty::ruleDraft;
        return count;
    }
    // Saves a picture for people to look at and asserts nothing. The page is first brought to its
    // full size and pending events are run, so that the picture shows the finished layout.
    void shoot(const char* name) {
        window->widget()->adjustSize();
        QCoreApplication::processEvents();
        window->grab().save(Testing::screenshotPath(QString::fromLatin1(name)));
    }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    Fakes::FakeClock clock;
    std::unique_ptr<RuleEditorBindingHub> hub;
    std::unique_ptr<RuleEditorRows> rows;
    std::unique_ptr<QScrollArea> window;
    // Owned by the scroll area; dangling once TearDown has reset the window.
    RenameRuleEditor* editor = nullptr;
    std::unique_ptr<Testing::PublishedChangeRecorder> recorder;
    // View state that lives outside the editor and is shared with it by pointer, so it survives
    // when a panel is rebuilt.
    RuleEditorViewFlags flags;
    int importsStarted = 0;
    // Read by the editor through a callback, so setting it has no effect on the controls until
    // importRunningDidChange is called.
    bool importRunning = false;
    std::vector<std::string> revealed;
};

// Selects each tab in turn and checks that exactly its page is visible. findChild also finds
// hidden widgets, so the block checks tell whether a block was built on the page at all. They
// compare with renameTabBlocks, whose answers are pinned by the table in BlocksFollowTheTab.
TEST_F(RenameRuleEditorPage, ShowsTheSelectedTabAndNumberingOnlyOnCustomAndInsert) {
    const auto tabs = BatchRenameCore::allCases<WorkspaceRuleTab>();
    for (const auto tab : tabs) {
        selectTab(tab);
        for (const auto other : tabs) EXPECT_EQ(editor->page(other)->isVisible(), other == tab);
        const bool hasNumbering = editor->page(tab)->findChild<RuleEditorSequenceRules*>() != nullptr;
        EXPECT_EQ(hasNumbering, renameTabBlocks(tab).numbering);
        const bool hasSeparatorSwap =
            editor->page(tab)->findChild<QWidget*>(QStringLiteral("replace-separator-swap")) != nullptr;
        EXPECT_EQ(hasSeparatorSwap, renameTabBlocks(tab).separatorSwap);
        const bool hasConversion = editor->page(tab)->findChild<QWidget*>(QStringLiteral("rule-word-case")) != nullptr;
        EXPECT_EQ(hasConversion, renameTabBlocks(tab).conversion);
        shoot((std::string("rename-tab-") + std::to_string(static_cast<int>(tab)) + ".png").c_str());
    }
}

// No tab is selected first, so this also checks that a fresh draft starts on the custom tab. The
// heights are read from the parent widget because that holds the text area and carries the fixed
// size.
TEST_F(RenameRuleEditorPage, NewDraftOpensOnTheCustomNameArea) {
    auto* area = find<FormalWorkbenchTextArea>(WorkspaceRuleTab::custom, "rename-custom-name");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->placeholder(), QStringLiteral("请输入新的文件名"));
    EXPECT_EQ(area->parentWidget()->height(), 74);
    selectTab(WorkspaceRuleTab::replace);
    EXPECT_EQ(find<FormalWorkbenchTextArea>(WorkspaceRuleTab::replace, "rename-replace-source")->parentWidget()->height(), 54);
    EXPECT_EQ(find<FormalWorkbenchTextArea>(WorkspaceRuleTab::replace, "rename-replace-replacement")->parentWidget()->height(),
              54);
}

TEST_F(RenameRuleEditorPage, TypingWritesOneDraftChangePerKeystrokeAndKeepsOtherTabsFields) {
    auto* area = find<FormalWorkbenchTextArea>(WorkspaceRuleTab::custom, "rename-custom-name");
    area->setFocus();
    // Two keys, two changes: each keystroke is written through at once and none is written twice,
    // which an echo from the view model back into the text area could cause.
    QTest::keyClicks(area, QStringLiteral("ab"));
    EXPECT_EQ(viewModel->ruleDraft().customName, "ab");
    EXPECT_EQ(draftChanges(), 2);

    selectTab(WorkspaceRuleTab::insert);
    EXPECT_EQ(viewModel->ruleDraft().customName, "ab");
    selectTab(WorkspaceRuleTab::custom);
    // The same text area is checked after the round trip over the insert tab, so the text must
    // survive both in the draft and in the widget.
    EXPECT_EQ(area->toPlainText(), QStringLiteral("ab"));
}

TEST_F(RenameRuleEditorPage, ASlashTypedIntoTheInsertTextIsTakenOut) {
    selectTab(WorkspaceRuleTab::insert);
    auto* area = find<FormalWorkbenchTextArea>(WorkspaceRuleTab::insert, "rename-insert-text");
    area->setFocus();
    QTest::keyClicks(area, QStringLiteral("ab"));
    EXPECT_EQ(viewModel->ruleDraft().insertText, "ab");
    QTest::keyClicks(area, QStringLiteral("/"));
    // The view model refuses the slash alone: what was typed before it stays in the draft and the area.
    EXPECT_EQ(viewModel->ruleDraft().insertText, "ab");
    EXPECT_EQ(area->toPlainText(), QStringLiteral("ab"));
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    // Typing goes on normally after the refusal: "ab", then a slash that is dropped, then "c"
    // gives "abc".
    QTest::keyClicks(area, QStringLiteral("c"));
    EXPECT_EQ(viewModel->ruleDraft().insertText, "abc");
}

// While text is being composed the draft must not change, otherwise half-typed pinyin such as "ni"
// would become part of a name. Only the committed "你" is written, as a single change.
TEST_F(RenameRuleEditorPage, PreeditLeavesTheDraftAndACommitWritesOnce) {
    auto* area = find<FormalWorkbenchTextArea>(WorkspaceRuleTab::custom, "rename-custom-name");
    area->setFocus();
    sendPreedit(*area, QStringLiteral("ni"));
    EXPECT_EQ(viewModel->ruleDraft().customName, "");
    EXPECT_EQ(draftChanges(), 0);
    sendCommit(*area, QStringLiteral("你"));
    EXPECT_EQ(viewModel->ruleDraft().customName, "你");
    EXPECT_EQ(draftChanges(), 1);
}

TEST_F(RenameRuleEditorPage, InsertOffsetRowCollapsesUnlessThePositionIsCustom) {
    selectTab(WorkspaceRuleTab::insert);
    auto* row = find<RuleEditorCollapsingRow>(WorkspaceRuleTab::insert, "insert-position-custom-offset");
    auto* position = find<FormalWorkbenchDropdown>(WorkspaceRuleTab::insert, "rename-insert-position");
    ASSERT_TRUE(row && position);
    // Hidden here means collapsed: the row still exists and can be found, but takes up no height.
    EXPECT_FALSE(row->isShown());
    EXPECT_EQ(row->height(), 0);
    EXPECT_GE(position->width(), 168);

    // Emitting the signal stands in for choosing the option at this index, without opening the
    // popup list.
    Q_EMIT position->activated(2); // "自定义"
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel->ruleDraft().insertPosition, WorkspaceRulePosition::custom);
    EXPECT_TRUE(row->isShown());
    auto* box = row->findChild<RuleEditorNumberBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), QSize(70, 32));
    // The offset is already 0, so stepping down must leave it there; the step up afterwards shows
    // that the box does write to the draft.
    box->downButton()->click();
    EXPECT_EQ(viewModel->ruleDraft().insertPositionOffset, 0);
    box->upButton()->click();
    EXPECT_EQ(viewModel->ruleDraft().insertPositionOffset, 1);

    Q_EMIT position->activated(1); // "末尾": hidden again, the offset kept
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->isShown());
    EXPECT_EQ(viewModel->ruleDraft().insertPositionOffset, 1);
}

// Choosing the entry that is already current must publish nothing, so the count stays at 1 after
// the second signal with index 3.
TEST_F(RenameRuleEditorPage, ConversionDropdownsWriteOnceAndTheCurrentChoiceWritesNothing) {
    auto* wordCase = find<FormalWorkbenchDropdown>(WorkspaceRuleTab::custom, "rule-word-case");
    ASSERT_NE(wordCase, nullptr);
    EXPECT_EQ(wordCase->content().optionTitles.size(), 6);
    Q_EMIT wordCase->activated(3);
    EXPECT_EQ(viewModel->ruleDraft().wordCase, WorkspaceWordCase::uppercase);
    EXPECT_EQ(draftChanges(), 1);
    Q_EMIT wordCase->activated(3);
    EXPECT_EQ(draftChanges(), 1);

    // The same setting is shown on every tab that shows the block.
    selectTab(WorkspaceRuleTab::delete_);
    EXPECT_EQ(find<FormalWorkbenchDropdown>(WorkspaceRuleTab::delete_, "rule-word-case")->content().selectionTitle,
              QStringLiteral("全部大写"));
    // Pinyin and simplified/traditional are separate settings: choosing one must leave the other
    // at none.
    Q_EMIT find<FormalWorkbenchDropdown>(WorkspaceRuleTab::delete_, "rule-pinyin")->activated(1);
    EXPECT_EQ(viewModel->ruleDraft().pinyinMode, WorkspacePinyinMode::pinyin);
    EXPECT_EQ(viewModel->ruleDraft().simplifiedTraditionalMode, WorkspaceSimplifiedTraditionalMode::none);
}

// Unlike the insert text, the separator is kept as typed. The leading space, the slash and the
// colon all reach the draft and no filename notice appears.
TEST_F(RenameRuleEditorPage, SeparatorFieldStoresAnyTextAsTyped) {
    selectTab(WorkspaceRuleTab::replace);
    ASSERT_NE(find<QWidget>(WorkspaceRuleTab::replace, "replace-separator-swap"), nullptr);
    auto* field = find<FormalWorkbenchLineField>(WorkspaceRuleTab::replace, "replace-swap-separator");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" /:"));
    EXPECT_EQ(viewModel->ruleDraft().swapSeparator, " /:");
    EXPECT_FALSE(viewModel->notices().filenameValidationNoticeVisible());
}

TEST_F(RenameRuleEditorPage, SeparatorHelpBubbleShowsAboveTheTitleOverTheBlocksAbove) {
    selectTab(WorkspaceRuleTab::replace);
    // The bubble's place is compared in pixels further down, so the page needs its final layout
    // before the pointer enters the icon.
    window->widget()->adjustSize();
    QCoreApplication::processEvents();
    auto* icon = find<FormalWorkbenchHelpIcon>(WorkspaceRuleTab::replace, "workbench-help-icon");
    auto* titleRow = find<QWidget>(WorkspaceRuleTab::replace, "replace-separator-swap-title");
    ASSERT_TRUE(icon && titleRow);
    // A synthetic enter event makes the hover independent of where the real mouse pointer is.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(flags.isSeparatorHelpHovered);
    auto* bubble = editor->findChild<FormalWorkbenchHelpBubble*>(QStringLiteral("replace-separator-help-bubble"));
    ASSERT_NE(bubble, nullptr);
    // The bubble is a child of the editor and not of the title row, because a child widget is
    // clipped to its parent and could not reach over the blocks above.
    EXPECT_EQ(bubble->parentWidget(), editor);
    EXPECT_TRUE(bubble->isVisible());
    // Drawn after every other child of the page: over the conversion rows it overlaps.
    EXPECT_EQ(editor->children().last(), bubble);
    // The card's rectangle is in the bubble's coordinates. Moving it by the bubble's position
    // gives editor coordinates, the same ones the title row is mapped to below.
    const QRect card = bubble->cardRect().translated(bubble->pos());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added before the gap of 8. A card whose bottom() is 91 belongs to a title row starting at
    // 100.
    EXPECT_EQ(card.bottom() + 1 + 8, titleRow->mapTo(editor, QPoint(0, 0)).y());
    shoot("rename-separator-help.png");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    EXPECT_FALSE(flags.isSeparatorHelpHovered);
}

TEST_F(RenameRuleEditorPage, ExtensionBlockFollowsItsBoxModeAndFeature) {
    auto* check = find<FormalWorkbenchCheckBox>(WorkspaceRuleTab::custom, "rule-extension-applies");
    auto* edit = find<QWidget>(WorkspaceRuleTab::custom, "rule-extension-edit");
    auto* custom = find<FormalWorkbenchLineField>(WorkspaceRuleTab::custom, "rule-extension-custom-name");
    auto* findField = find<FormalWorkbenchLineField>(WorkspaceRuleTab::custom, "rule-extension-find");
    ASSERT_TRUE(check && edit && custom && findField);
    // Two independent rules: the check box decides whether the edit area is enabled, and the mode
    // decides which fields are visible. The custom name field is therefore visible here though its
    // area is disabled.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(custom->isVisible());
    EXPECT_FALSE(findField->isVisible());

    check->click();
    EXPECT_TRUE(viewModel->ruleDraft().appliesToExtension);
    EXPECT_TRUE(edit->isEnabled());
    find<FormalWorkbenchRadioOption>(WorkspaceRuleTab::custom, "rule-extension-mode-replace")->click();
    EXPECT_EQ(viewModel->ruleDraft().extensionEditMode, WorkspaceExtensionEditMode::replace);
    EXPECT_FALSE(custom->isVisible());
    EXPECT_TRUE(findField->isVisible());
    // Taken as a baseline because the earlier clicks were already counted; clicking the option
    // that is already chosen must add nothing.
    const int changes = draftChanges();
    find<FormalWorkbenchRadioOption>(WorkspaceRuleTab::custom, "rule-extension-mode-replace")->click();
    EXPECT_EQ(draftChanges(), changes);
    shoot("rename-extension-replace.png");

    findField->setFocus();
    // The star is refused and the "t" before it stays, and the refusal raises the same notice as a
    // slash in the insert text.
    QTest::keyClicks(findField, QStringLiteral("t*"));
    EXPECT_EQ(viewModel->ruleDraft().extensionFind, "t");
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());

    auto* block = find<QWidget>(WorkspaceRuleTab::custom, "rule-extension-rules");
    // The extension block is hidden for folder renaming, but its settings are kept: after
    // returning to file renaming the box is still checked in the draft.
    viewModel->setSelectedFeature(WorkspaceFeature::folderRename);
    QCoreApplication::processEvents();
    EXPECT_FALSE(block->isVisible());
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    QCoreApplication::processEvents();
    EXPECT_TRUE(block->isVisible());
    EXPECT_TRUE(viewModel->ruleDraft().appliesToExtension);
}

TEST_F(RenameRuleEditorPage, DeleteRowsFollowStyleModeAndPosition) {
    selectTab(WorkspaceRuleTab::delete_);
    auto* specified = find<QWidget>(WorkspaceRuleTab::delete_, "rule-delete-specified");
    ASSERT_NE(specified, nullptr);
    // The default delete style is not the specified one, so the whole group starts out hidden.
    EXPECT_FALSE(specified->isVisible());
    Q_EMIT find<FormalWorkbenchDropdown>(WorkspaceRuleTab::delete_, "rule-delete-style")->activated(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel->ruleDraft().deleteStyle, WorkspaceDeleteStyle::specified);
    EXPECT_TRUE(specified->isVisible());
    EXPECT_TRUE(find<QWidget>(WorkspaceRuleTab::delete_, "rule-delete-content")->isVisible());
    // Within the shown group, content and position exclude each other: the delete mode decides
    // which of the two is visible.
    EXPECT_FALSE(find<QWidget>(WorkspaceRuleTab::delete_, "rule-delete-position")->isVisible());

    find<FormalWorkbenchRadioOption>(WorkspaceRuleTab::delete_, "rule-delete-mode-position")->click();
    EXPECT_EQ(viewModel->ruleDraft().deleteMode, WorkspaceDeleteMode::position);
    EXPECT_FALSE(find<QWidget>(WorkspaceRuleTab::delete_, "rule-delete-content")->isVisible());
    EXPECT_TRUE(find<QWidget>(WorkspaceRuleTab::delete_, "rule-delete-position")->isVisible());

    auto* direction = find<QLabel>(WorkspaceRuleTab::delete_, "rule-delete-direction");
    EXPECT_EQ(direction->text(), QStringLiteral("个字符向右删除"));
    auto* end = find<FormalWorkbenchDropdown>(WorkspaceRuleTab::delete_, "rule-delete-from");
    EXPECT_EQ(end->size(), QSize(98, 32));
    // The label is checked with no event processing in between, so it has to follow the choice
    // directly.
    Q_EMIT end->activated(1);
    EXPECT_EQ(direction->text(), QStringLiteral("个字符向左删除"));

    auto* length = find<RuleEditorNumberBox>(WorkspaceRuleTab::delete_, "rule-delete-length");
    auto* offset = find<RuleEditorNumberBox>(WorkspaceRuleTab::delete_, "rule-delete-offset");
    EXPECT_EQ(length->size(), QSize(63, 32));
    EXPECT_EQ(offset->size(), QSize(63, 32));
    // The offset starts at its lower bound of 0, so stepping down changes nothing.
    offset->downButton()->click();
    EXPECT_EQ(viewModel->ruleDraft().deleteOffset, 0);
    // A fresh copy is taken so that the mode and position chosen above are not overwritten. A
    // length of 999 is the upper bound: the step up must not give 1000.
    WorkspaceRuleDraft draft = viewModel->ruleDraft();
    draft.deleteLength = 999;
    viewModel->setRuleDraft(draft);
    length->upButton()->click();
    EXPECT_EQ(viewModel->ruleDraft().deleteLength, 999);
    shoot("rename-delete-position.png");

    // Another style hides the rows; their values stay in the draft.
    Q_EMIT find<FormalWorkbenchDropdown>(WorkspaceRuleTab::delete_, "rule-delete-style")->activated(2);
    EXPECT_FALSE(specified->isVisible());
    EXPECT_EQ(viewModel->ruleDraft().deletePosition, WorkspaceDeletePosition::end);
}

TEST_F(RenameRuleEditorPage, ImportTabFollowsTheWorkbookAndTheResult) {
    selectTab(WorkspaceRuleTab::importRule);
    QWidget* page = editor->page(WorkspaceRuleTab::importRule);
    EXPECT_EQ(editor->importPanelIdentity(), "rule-import-false-none");
    // Kept to tell a rebuild from an update: if the same pointer comes back later, the panel was
    // left in place.
    QWidget* first = editor->importPanel();
    auto* button = page->findChild<ExcelImportPrimaryButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(importsStarted, 1);
    importRunning = true; // the import's controls rest while it runs
    // The editor asks for the running state through its callback, so it has to be told when to ask
    // again.
    editor->importRunningDidChange();
    EXPECT_FALSE(button->isEnabled());
    importRunning = false;
    editor->importRunningDidChange();
    EXPECT_TRUE(button->isEnabled());

    WorkspaceRuleDraft draft = viewModel->ruleDraft();
    draft.customName = "x"; // a change the tab does not show keeps its panel
    viewModel->setRuleDraft(draft);
    EXPECT_EQ(editor->importPanel(), first);

    draft.importedFileName = "names.xlsx"; // imported, no path known: the name is shown
    viewModel->setRuleDraft(draft);
    EXPECT_EQ(editor->importPanelIdentity(), "rule-import-true-none");
    // Checked right after the draft was set, without processing events, so the old panel must
    // already have left the page's child tree. One merely waiting for deferred deletion inside the
    // page would still be found.
    EXPECT_EQ(page->findChild<ExcelImportPrimaryButton*>(), nullptr);
    auto* followUp = page->findChild<ExcelImportFollowUp*>();
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->pathButton()->text(), QStringLiteral("names.xlsx"));
    followUp->folderButton()->click(); // no path: nothing to reveal
    EXPECT_TRUE(revealed.empty());
    followUp->replaceButton()->click();
    EXPECT_EQ(importsStarted, 2);

    draft.importedFilePath = "/data/names.xlsx";
    viewModel->setRuleDraft(draft);
    // Looked up again instead of reusing the earlier pointer, because the draft change may have
    // replaced the panel and the widgets in it.
    followUp = page->findChild<ExcelImportFollowUp*>();
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->pathButton()->text(), QStringLiteral("/data/names.xlsx"));
    followUp->folderButton()->click();
    EXPECT_EQ(revealed, std::vector<std::string>{"/data/names.xlsx"});
    importRunning = true;
    editor->importRunningDidChange();
    EXPECT_FALSE(followUp->replaceButton()->isEnabled());
    EXPECT_FALSE(followUp->locationRow()->isEnabled());
    // However many changes came before, exactly one follow-up block may remain in the page; a
    // panel left behind by a rebuild would show up here.
    EXPECT_EQ(page->findChildren<ExcelImportFollowUp*>().size(), 1);
}

TEST_F(RenameRuleEditorPage, ImportResultWithoutWorkbookShowsOnlyFailures) {
    struct Case {
        WorkspaceImportFeedback feedback;
        bool shown;
    };
    WorkspaceImportFeedback success;
    success.kind = WorkspaceImportFeedbackKind::success;
    success.message = "导入完成";
    const Case cases[] = {{success, false}, {WorkspaceImportFeedback::failure("读不出"), true},
                          {WorkspaceImportFeedback::emptySheet(), true}, {WorkspaceImportFeedback::blocked("忙"), true}};
    // The panel for a draft without a workbook, per result.
    for (const auto& c : cases) {
        // The panel is built directly, without the editor, and the unique_ptr deletes it after
        // each case. The default draft has no workbook and the default parts have no callbacks, so
        // only the feedback differs between cases.
        std::unique_ptr<QWidget> panel(renameRuleImportPanel(*rows, WorkspaceRuleDraft{}, c.feedback, RenameRuleEditorParts{}));
        auto* banner = panel->findChild<ImportResultBanner*>(QStringLiteral("rule-import-feedback"));
        EXPECT_EQ(banner != nullptr, c.shown) << c.feedback.message;
        // The import button stays in every case, so a new attempt is possible whatever the last
        // result was.
        EXPECT_NE(panel->findChild<ExcelImportPrimaryButton*>(), nullptr);
    }
}

// An import that left names out — rows with problems, or rows past the sheet's limit — is
// headed in the warning colour, never in the success green; a whole import is green.
TEST_F(RenameRuleEditorPage, AnImportThatLeftNamesOutIsHeadedAsAWarning) {
    // This local hides the fixture's member of the same name, which is why the panel below is
    // built with this->rows.
    WorkspaceImportedRows rows;
    rows.usable.resize(2);
    for (auto& row : rows.usable) row.value = "名称";
    // A copy of the same two usable rows plus one problem row, so the problem is the only
    // difference from the whole import.
    WorkspaceImportedRows withProblem = rows;
    withProblem.problems.resize(1);
    withProblem.problems[0].sourceRow = 3;
    const QColor green(QString::fromUtf8(kImportResultSuccessColor.data()));
    const struct {
        const char* name;
        WorkspaceImportFeedback feedback;
        bool warns;
    } cases[] = {
        {"whole", WorkspaceImportFeedback::imported(rows, false), false},
        {"a problem row", WorkspaceImportFeedback::imported(withProblem, false), true},
        {"cut at the row limit", WorkspaceImportFeedback::imported(rows, true), true},
    };
    WorkspaceRuleDraft draft;
    draft.importedFileName = "names.xlsx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> panel(renameRuleImportPanel(*this->rows, draft, c.feedback, RenameRuleEditorParts{}));
        auto* banner = panel->findChild<ImportResultBanner*>(QStringLiteral("rule-import-feedback"));
        ASSERT_NE(banner, nullptr);
        const QColor title = banner->titleLabel()->palette().color(QPalette::WindowText);
        // For the whole import the title must be exactly the success green, for the other two it
        // must differ from it. The next check then pins those two to the palette's warning colour.
        EXPECT_EQ(title != green, c.warns) << title.name().toStdString();
        if (c.warns) EXPECT_EQ(title, WorkbookImportPalette{}.warning);
    }
}

// Whether the sample is open is kept in the shared flags and not in the panel. The new file name
// changes the panel's identity, and the help block found afterwards must read its state from the
// flags and come up open.
TEST_F(RenameRuleEditorPage, SampleHelpStateOutlivesThePanelsRebuilds) {
    selectTab(WorkspaceRuleTab::importRule);
    auto* sample = editor->importPanel()->findChild<FileNameSampleHelpBlock*>();
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isPresented());
    sample->sampleLink()->click();
    EXPECT_TRUE(flags.isRuleFileSamplePresented);

    WorkspaceRuleDraft draft = viewModel->ruleDraft();
    draft.importedFileName = "names.xlsx";
    viewModel->setRuleDraft(draft);
    sample = editor->importPanel()->findChild<FileNameSampleHelpBlock*>();
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->isPresented());
}

// The page in the editor itself: under the five tabs, switched by them, locked while busy.
TEST(RenameRuleEditorInstalled, TabsSwitchThePageAndABatchLocksIt) {
    qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    RuleEditorView editor(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
    editor.resize(RuleEditorView::panelWidth, 800);
    // No callbacks are given, so the import actions are not exercised here. The returned pointer
    // is not deleted by the test: the page is part of the editor's child tree, as the findChild
    // check below shows.
    RenameRuleEditor* page = installRenameRuleEditor(editor, {});
    editor.show();
    QCoreApplication::processEvents();

    ASSERT_EQ(editor.findChild<RenameRuleEditor*>(), page);
    EXPECT_TRUE(page->isVisible());
    auto* tabs = editor.findChild<QWidget*>(QStringLiteral("rule-editor-five-tabs"));
    ASSERT_NE(tabs, nullptr);
    auto buttons = tabs->findChildren<FormalWorkbenchTabButton*>();
    ASSERT_EQ(buttons.size(), 5);
    buttons[1]->click(); // "插入"
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::insert);
    EXPECT_TRUE(page->page(WorkspaceRuleTab::insert)->isVisible());
    EXPECT_FALSE(page->page(WorkspaceRuleTab::custom)->isVisible());
    // The page must fit the panel width less 40 pixels; a control with too large a minimum width
    // would push it beyond that.
    EXPECT_LE(page->width(), RuleEditorView::panelWidth - 40);
    editor.grab().save(Testing::screenshotPath(QStringLiteral("rename-editor-installed-insert.png")));

    auto status = viewModel->operationStatus();
    // Only the phase of the current status is changed to running. The controls are checked without
    // processing events, so the lock must take hold as soon as the status is set, for the text
    // area and the dropdown alike.
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    viewModel->setOperationStatus(status);
    auto* area = page->page(WorkspaceRuleTab::insert)->findChild<FormalWorkbenchTextArea*>(QStringLiteral("rename-insert-text"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->isEnabled());
    EXPECT_FALSE(page->page(WorkspaceRuleTab::insert)
                     ->findChild<FormalWorkbenchDropdown*>(QStringLiteral("rename-insert-position"))
                     ->isEnabled());
}

} // namespace
} // namespace LQBatchRename

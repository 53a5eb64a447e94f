/*
 * Drives a RuleEditorView against a live view model and checks both directions: a change of phase,
 * feature or draft must show in the widgets, and a user action must reach the model. Controls are
 * tied to the draft through the editor's binding hub and placed on a page with registerSection.
 * Work put off to later turns needs harness.main->runAll(), which drains the harness's queue, or
 * QTest::qWaitFor, which turns Qt's event loop. Checks made straight after setPhase therefore also
 * prove that the effect needs no such turn.
 */
#include "App/Views/RuleEditorView/RuleEditorView.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/CreationEditorFields.h"
#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorDimming.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;
using Property = WorkspacePublishedProperty;

// Position in this list is the dropdown's row, in both directions. Tests name rows by number, 3
// for uppercase and 4 for lowercase, so a new or moved entry shifts them.
const std::vector<WorkspaceWordCase> wordCases{WorkspaceWordCase::none,      WorkspaceWordCase::uppercaseFirst,
                                               WorkspaceWordCase::lowercaseFirst, WorkspaceWordCase::uppercase,
                                               WorkspaceWordCase::lowercase, WorkspaceWordCase::uppercaseWordInitials};
QString ruleEditorViewWordCaseTitle(WorkspaceWordCase value) { return QString::fromUtf8(rawValue(value).data()); }

// Counts the records of one property, so that a value published twice shows as 2 instead of
// passing for a simple "changed".
long ruleEditorViewDidChangeCount(const Testing::PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

// Members are destroyed in reverse order of declaration, and that order matters: the editor goes
// first, together with the dropdowns on its pages, while the view model and the clock they were
// given still exist. Keep the editor last.
class RuleEditor : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        viewModel = harness.make();
        editor = std::make_unique<RuleEditorView>(
            *viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
        // At 640 high the panel is shorter than the 900 of content used in the page test, which is
        // what makes the scroll bar appear there.
        editor->resize(RuleEditorView::panelWidth, 640);
    }

    void setPhase(WorkspaceOperationPhase::Case phase) {
        // Starts from a copy of the present status, so only the phase changes and the other
        // fields, such as the message, are kept.
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(phase);
        viewModel->setOperationStatus(status);
    }

    // A section holding a word-case dropdown bound to the draft, as the conversion rules bind it.
    FormalWorkbenchDropdown* registerWordCaseSection() {
        auto* section = new QWidget;
        auto* dropdown = new FormalWorkbenchDropdown(clock, section);
        dropdown->setObjectName(QStringLiteral("word-case"));
        // The first function turns the activated row into a value for the draft; the second shows
        // a value of the draft in the control. at() throws for a row outside the six entries, -1
        // included, because the cast makes that a huge index.
        editor->bindings().bind(
            dropdown, &FormalWorkbenchDropdown::activated, draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase),
            [](int row) { return wordCases.at(static_cast<std::size_t>(row)); },
            [](FormalWorkbenchDropdown& control, WorkspaceWordCase value) {
                control.setContent(formalWorkbenchDropdownContent(wordCases, value, ruleEditorViewWordCaseTitle));
            });
        // The section has no layout, so the dropdown is sized by hand and the section is kept at
        // least as tall; the page would otherwise have no height to go by.
        dropdown->resize(dropdown->sizeHint());
        section->setMinimumHeight(dropdown->height());
        editor->registerSection(RuleEditorSection::rename, section);
        return dropdown;
    }

    Testing::MainWorkspaceViewModelHarness harness;
    Fakes::FakeClock clock;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<RuleEditorView> editor;
};

TEST_F(RuleEditor, EmptyPanelHasItsWidthHeaderPaletteAndFlags) {
    editor->show();
    EXPECT_EQ(editor->objectName(), "rule-editor");
    EXPECT_EQ(editor->minimumWidth(), 335);
    EXPECT_EQ(editor->maximumWidth(), 335);

    auto* header = editor->findChild<QWidget*>(QStringLiteral("rule-editor-header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->size(), QSize(294, 40));
    // 41 / 2 in integers is 20, so the spare pixel falls on the right.
    EXPECT_EQ(header->x(), (335 - 294) / 2) << "centred in the panel";
    EXPECT_EQ(header->y(), 20);
    EXPECT_EQ(editor->resetButton()->text(), "重置设置");
    EXPECT_EQ(editor->resetButton()->size(), QSize(66, 22));
    // The header is filled with its own colour, whatever the theme.
    EXPECT_EQ(header->grab().toImage().pixelColor(5, 20), QColor(0xF2, 0xF3, 0xF8));

    const RuleEditorPalette& palette = editor->editorPalette();
    const std::vector<std::pair<DesignColor, const char*>> colours{
        {palette.titleInk, "#25262C"},    {palette.fieldFill, "#F6F6F7"}, {palette.dropdownFieldFill, "#F6F6F8"},
        {palette.dropdownTextInk, "#5F5F64"}, {palette.headerFill, "#F2F3F8"}, {palette.resetBorder, "#E7E7E9"},
        {palette.resetInk, "#626266"},    {palette.hairline, "#E6E7E8"},  {palette.placeholderInk, "#6A6B6D"},
        {palette.controlInk, "#606266"}};
    // QColor::name() gives #rrggbb in small letters, hence toUpper; alpha takes no part in the
    // comparison.
    for (const auto& [colour, hex] : colours) EXPECT_EQ(designQColor(colour).name().toUpper(), QString(hex)) << hex;
    EXPECT_EQ(palette, RuleEditorPalette::standard()) << "the palette does not follow the theme";
    EXPECT_EQ(editor->flags(), RuleEditorViewFlags{});

    editor->grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-empty.png")));
}

TEST_F(RuleEditor, OpenFeatureChoosesThePageAndRegisteredSectionsFillIt) {
    auto* creation = new QWidget;
    creation->setFixedHeight(900);
    auto* creationTabs = new QWidget;
    creationTabs->setFixedSize(294, 55);
    editor->registerSection(RuleEditorSection::creation, creation, creationTabs);
    auto* replaced = new QWidget;
    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory.
    QPointer<QWidget> replacedGuard(replaced);
    editor->registerSection(RuleEditorSection::attributes, replaced);
    editor->registerSection(RuleEditorSection::attributes, new QWidget);
    // deleteLater only posts an event, and no loop runs here. Delivering the posted deletions by
    // hand makes the check hold whether the old section is deleted at once or later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(replacedGuard.isNull()) << "a section registered again replaces the old one";

    // createFiles and createFolders share the creation page. With two other pages between them,
    // coming back to a page already shown is covered too.
    const std::vector<std::pair<WorkspaceFeature, RuleEditorSection>> table{
        {WorkspaceFeature::createFiles, RuleEditorSection::creation},
        {WorkspaceFeature::fileAttributes, RuleEditorSection::attributes},
        {WorkspaceFeature::folderExtraction, RuleEditorSection::extraction},
        {WorkspaceFeature::createFolders, RuleEditorSection::creation},
        {WorkspaceFeature::folderRename, RuleEditorSection::rename}};
    for (const auto& [feature, section] : table) {
        viewModel->setSelectedFeature(feature);
        harness.main->runAll();
        EXPECT_EQ(editor->currentSection(), section) << rawValue(feature);
        EXPECT_EQ(ruleEditorSection(feature), section);
        editor->grab().save(Testing::screenshotPath(
            QStringLiteral("rule-editor-page-%1.png").arg(static_cast<int>(section))));
        if (section == RuleEditorSection::creation) {
            // Ancestor rather than parent, because the page may wrap the registered widgets, as
            // the scroll area around the content does.
            EXPECT_TRUE(editor->contentStack()->currentWidget()->isAncestorOf(creation));
            EXPECT_TRUE(editor->contentStack()->currentWidget()->isAncestorOf(creationTabs));
        }
    }
    EXPECT_EQ(editor->sectionContent(RuleEditorSection::creation), creation);
    EXPECT_EQ(editor->sectionTop(RuleEditorSection::creation), creationTabs);

    // The top part stays put while the content scrolls under it, 20 points in from the sides.
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    harness.main->runAll();
    editor->show();
    // Geometry is settled only once the show and layout events have been handled; positions read
    // before that could be stale.
    QCoreApplication::processEvents();
    const QPoint topAt = creationTabs->mapTo(editor.get(), QPoint(0, 0));
    const QPoint contentAt = creation->mapTo(editor.get(), QPoint(0, 0));
    // The header's top at 20, its height of 40 and a gap of 4 put the top part at 64; its own
    // height of 55 then puts the content at 119, with no gap between them.
    EXPECT_EQ(topAt.y(), 20 + 40 + 4);
    EXPECT_EQ(contentAt.y(), topAt.y() + 55);
    EXPECT_EQ(contentAt.x(), 20);
    // Climbs until a scroll area is met, so the test does not depend on how many wrappers lie
    // between; without one it ends on null and the assertion stops the test.
    QWidget* scroll = creation;
    while (scroll && !qobject_cast<QScrollArea*>(scroll)) scroll = scroll->parentWidget();
    ASSERT_NE(scroll, nullptr);
    auto* bar = static_cast<QScrollArea*>(scroll)->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "900 points of content scroll";
    // 335 less 20 on both sides leaves 295, and the bar takes its width from that, hence the
    // earlier check that the bar is visible.
    EXPECT_EQ(creation->width(), 335 - 40 - bar->width());
    EXPECT_NE(editor->findChild<QWidget*>(QStringLiteral("attribute-editor")), nullptr);
    EXPECT_NE(editor->findChild<QWidget*>(QStringLiteral("extraction-editor")), nullptr);
}

TEST_F(RuleEditor, BusyWorkbenchDisablesTheEditorAndClosesOpenMenus) {
    auto* dropdown = registerWordCaseSection();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    dropdown->togglePanel();
    // The menu must really be open here; otherwise finding it closed after the lock would prove
    // nothing.
    ASSERT_TRUE(dropdown->isMenuOpen());

    setPhase(WorkspaceOperationPhase::Case::running);

    // Read without a turn of the event loop: the lock has to take hold within setPhase itself.
    EXPECT_TRUE(editor->isEditingLocked());
    EXPECT_FALSE(dropdown->isEnabled());
    EXPECT_FALSE(dropdown->isMenuOpen());
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    editor->grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-busy.png")));

    setPhase(WorkspaceOperationPhase::Case::editing);
    // The page has one quick piece, so its unlock also finishes within the call, unlike the slow
    // page tested further down.
    EXPECT_FALSE(editor->isEditingLocked());
    EXPECT_TRUE(dropdown->isEnabled());
    EXPECT_TRUE(editor->resetButton()->isEnabled());
}

// Only the shown page follows the lock (the workbench refuses a feature switch while busy): through
// busy spells on either page, and the end of a long batch applied over later turns, the controls
// shown are enabled exactly when the workbench is at rest.
TEST_F(RuleEditor, TheShownPageFollowsTheLock) {
    auto* renameControl = registerWordCaseSection();
    auto* attributes = new QWidget;
    auto* attributeControl = new QLineEdit(attributes);
    editor->registerSection(RuleEditorSection::attributes, attributes);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    bool endApplied = false;

    using Phase = WorkspaceOperationPhase::Case;
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"rename runs", [&] { setPhase(Phase::running); }},
        {"rename ends", [&] { setPhase(Phase::succeeded); }},
        {"attributes shown", [&] { viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes); }},
        {"attributes run", [&] { setPhase(Phase::running); }},
        {"attributes end", [&] { setPhase(Phase::succeeded); }},
        {"rename shown", [&] { viewModel->setSelectedFeature(WorkspaceFeature::fileRename); }},
        {"rename's end applied over turns",
         [&] {
             // The slice reports itself unfinished while endApplied is false, so succeeded is
             // published with the end of the batch still outstanding.
             viewModel->runInSlices([&] { return endApplied; });
             setPhase(Phase::succeeded);
         }},
        {"attributes asked for while the end is applied",
         [&] { viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes); }},
        {"the end is applied",
         [&] {
             // Set before the queue is run, since a slice run first would still find the flag
             // false.
             endApplied = true;
             harness.main->runAll();
         }},
    };
    for (const Step& step : steps) {
        step.act();
        const bool atRest = !viewModel->isBusy();
        // Follows the feature the model really has: a refused switch leaves the rename control as
        // the one to check. The cast gives both branches a common type, as the two control classes
        // do not convert to each other.
        QWidget* shown = isRenameFeature(viewModel->selectedFeature()) ? static_cast<QWidget*>(renameControl)
                                                                       : attributeControl;
        EXPECT_EQ(editor->isEditingLocked(), !atRest) << step.name;
        EXPECT_EQ(shown->isEnabled(), atRest) << step.name;
        EXPECT_EQ(editor->resetButton()->isEnabled(), atRest) << step.name;
    }
}

// A page whose controls take long to hear that they are enabled again is unlocked a piece per turn,
// in the page's order, and stays veiled (with its reset button off) until its last piece is enabled;
// a piece disabled on its own stays disabled, and a lock that comes before the unlock ends leaves
// no piece behind when the page is unlocked again.
TEST_F(RuleEditor, ASlowPageIsUnlockedAPiecePerTurnAndNoPieceIsLeftBehind) {
    // Enabling a piece takes longer than a turn may spend on the unlock.
    struct SlowToEnable : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Qt sends EnabledChange for both directions; only a piece that has just become
            // enabled is slowed down and recorded.
            if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled()) {
                // Sleeps inside the enabling call itself, so the time counts against the turn that
                // unlocks the piece.
                QTest::qSleep(10);
                order.push_back(static_cast<QWidget*>(watched));
            }
            return false;
        }
        std::vector<QWidget*> order;
    } slow;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    std::vector<QWidget*> pieces;
    std::vector<QLineEdit*> fields;
    for (int index = 0; index < 4; ++index) {
        auto* piece = new QWidget(content);
        fields.push_back(new QLineEdit(piece));
        piece->installEventFilter(&slow);
        column->addWidget(piece);
        pieces.push_back(piece);
    }
    auto* disabledOnItsOwn = new QLineEdit(content);
    // An explicit setEnabled(false) survives the enabling of a parent, but a plain
    // setEnabled(true) on every piece would undo it.
    disabledOnItsOwn->setEnabled(false);
    column->addWidget(disabledOnItsOwn);
    editor->registerSection(RuleEditorSection::rename, content);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const auto allEnabled = [&] {
        return std::all_of(fields.begin(), fields.end(), [](QLineEdit* field) { return field->isEnabled(); });
    };

    using Phase = WorkspaceOperationPhase::Case;
    setPhase(Phase::running);
    // Locking, unlike unlocking, reaches every piece within the call.
    EXPECT_FALSE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* field) { return field->isEnabled(); }));
    // Enabling seen before this point must not mix with the order of this unlock.
    slow.order.clear();
    setPhase(Phase::succeeded);
    // The lock flag follows the model at once, while the page itself still has pieces to enable.
    EXPECT_FALSE(editor->isEditingLocked());
    EXPECT_TRUE(fields.front()->isEnabled()) << "the first piece is enabled at once";
    EXPECT_FALSE(fields.back()->isEnabled()) << "the last piece waits for a later turn";
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    EXPECT_LT(ruleEditorDimmedOpacity(editor->contentStack()), 1.0) << "veiled until the last piece";
    // qWaitFor turns the event loop, which the later pieces need. Four pieces at 10 ms take about
    // 40 ms, far below the limit of 2000.
    ASSERT_TRUE(QTest::qWaitFor(allEnabled, 2000));
    // Equality covers order and number: each piece is enabled exactly once, from top to bottom.
    EXPECT_EQ(slow.order, pieces);
    EXPECT_TRUE(editor->resetButton()->isEnabled());
    EXPECT_EQ(ruleEditorDimmedOpacity(editor->contentStack()), 1.0);
    EXPECT_FALSE(disabledOnItsOwn->isEnabled());

    // Locked again while the unlock is under way, then unlocked: every piece ends enabled.
    setPhase(Phase::running);
    setPhase(Phase::succeeded);
    // Makes sure the unlock is really unfinished; the lock below would otherwise not interrupt
    // anything.
    ASSERT_FALSE(allEnabled());
    setPhase(Phase::running);
    EXPECT_FALSE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* field) { return field->isEnabled(); }));
    EXPECT_FALSE(editor->resetButton()->isEnabled());
    setPhase(Phase::succeeded);
    EXPECT_TRUE(QTest::qWaitFor(allEnabled, 2000));
    EXPECT_TRUE(editor->resetButton()->isEnabled());
    EXPECT_FALSE(disabledOnItsOwn->isEnabled());

    // A piece whose enabling sets off a new lock (its control writes the draft, which starts a
    // preview): the unlock stops there, and the next one leaves no piece behind.
    struct LocksWhenEnabled : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            // armed keeps this to one shot; the enabled check ignores the piece being disabled by
            // a lock.
            if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() && armed) {
                // Cleared before lock(), which re-enters the editor in the middle of its unlock
                // and may send more events to this filter.
                armed = false;
                lock();
            }
            return false;
        }
        bool armed = false;
        std::function<void()> lock;
    } relock;
    relock.lock = [&] { setPhase(Phase::running); };
    // The second of four pieces: one is already enabled when the lock strikes, and two have not
    // had their turn yet.
    pieces[1]->installEventFilter(&relock);
    setPhase(Phase::running);
    relock.armed = true;
    setPhase(Phase::succeeded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relock.armed; }, 2000));
    EXPECT_TRUE(editor->isEditingLocked());
    EXPECT_FALSE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* field) { return field->isEnabled(); }));
    // Gives a turn left over from the stopped unlock the chance to run before the next unlock
    // starts.
    QTest::qWait(50);
    setPhase(Phase::succeeded);
    EXPECT_TRUE(QTest::qWaitFor(allEnabled, 2000));
    EXPECT_TRUE(editor->resetButton()->isEnabled());
}

TEST_F(RuleEditor, UserChoiceWritesOnceAndModelChangesShowWithoutEchoing) {
    auto* dropdown = registerWordCaseSection();
    EXPECT_EQ(dropdown->content().selectedRow, 0) << "the control shows the draft when it is bound";
    Testing::PublishedChangeRecorder recorder(*viewModel);

    // Emitting the signal takes the path of a user's choice without opening the menu; row 3 is
    // uppercase.
    Q_EMIT dropdown->activated(3);

    EXPECT_EQ(viewModel->ruleDraft().wordCase, WorkspaceWordCase::uppercase);
    EXPECT_EQ(ruleEditorViewDidChangeCount(recorder, Property::ruleDraft), 1);

    // Choosing the row already chosen writes nothing.
    recorder.changes.clear();
    Q_EMIT dropdown->activated(3);
    EXPECT_TRUE(recorder.changes.empty());

    // A change from elsewhere (a reset, a restored session) is shown with the control's signals
    // blocked, so it is never taken for the user's choice.
    QSignalSpy activations(dropdown, &FormalWorkbenchDropdown::activated);
    auto draft = viewModel->ruleDraft();
    draft.wordCase = WorkspaceWordCase::lowercase;
    viewModel->setRuleDraft(draft);
    EXPECT_EQ(dropdown->content().selectedRow, 4);
    EXPECT_EQ(activations.count(), 0);
}

TEST_F(RuleEditor, ComposingTextLeavesTheDraftAloneAndTheCommitWritesOnce) {
    auto* section = new QWidget;
    auto* field = new QLineEdit(section);
    // textEdited is emitted for the user's edits and not for setText, so showing a model value
    // does not write it back.
    editor->bindings().bind(
        field, &QLineEdit::textEdited, draftBinding(*viewModel, &WorkspaceRuleDraft::insertText),
        [](const QString& text) { return text.toStdString(); },
        [](QLineEdit& control, const std::string& value) { control.setText(QString::fromStdString(value)); });
    editor->registerSection(RuleEditorSection::rename, section);
    editor->show();
    field->setFocus();
    Testing::PublishedChangeRecorder recorder(*viewModel);

    // Preedit text is still being composed: QLineEdit draws it but leaves it out of text(), so
    // there is nothing to write yet.
    QInputMethodEvent preedit(QStringLiteral("qian"), {});
    QCoreApplication::sendEvent(field, &preedit);
    EXPECT_EQ(viewModel->ruleDraft().insertText, "");
    EXPECT_TRUE(recorder.changes.empty());

    // Empty preedit text plus a commit string ends the composition and inserts the character as a
    // single edit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("前"));
    QCoreApplication::sendEvent(field, &commit);
    EXPECT_EQ(viewModel->ruleDraft().insertText, "前");
    EXPECT_EQ(ruleEditorViewDidChangeCount(recorder, Property::ruleDraft), 1);
}

// A line edit bound as the kit's text fields are bound; the field is left alone while it already
// shows the value (so typing keeps its caret).
QLineEdit* bindLineEdit(RuleEditorBindingHub& hub, QWidget* parent, const RuleEditorBinding<std::string>& binding) {
    auto* field = new QLineEdit(parent);
    hub.bind(
        field, &QLineEdit::textEdited, binding, [](const QString& text) { return text.toStdString(); },
        [](QLineEdit& control, const std::string& value) {
            const QString text = QString::fromStdString(value);
            if (control.text() != text) control.setText(text);
        });
    return field;
}

TEST_F(RuleEditor, RefusedTypingIsReplacedByTheModelValue) {
    auto* section = new QWidget;
    auto* deleteText = bindLineEdit(editor->bindings(), section, draftBinding(*viewModel, &WorkspaceRuleDraft::deleteText));
    auto* creationName = bindLineEdit(editor->bindings(), section, creationBaseNameBinding(*viewModel));
    creationName->move(0, 40);
    editor->registerSection(RuleEditorSection::rename, section);
    editor->show();

    deleteText->setFocus();
    QTest::keyClicks(deleteText, QStringLiteral("ab"));
    ASSERT_EQ(viewModel->ruleDraft().deleteText, "ab");
    // The refused character first lands in the field, which then has to be set back to "ab"
    // although the draft still holds the same value.
    QTest::keyClicks(deleteText, QStringLiteral("?"));
    EXPECT_EQ(viewModel->ruleDraft().deleteText, "ab") << "the draft keeps its text";
    EXPECT_EQ(deleteText->text(), "ab") << "and the field shows it again";
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());

    // A sequence token pasted into the name is dropped again; the pattern does not change at all.
    viewModel->creation().setCreationSequencePosition(WorkspaceSequencePosition::beginning);
    viewModel->creation().setCreationPattern("{序号}AB");
    ASSERT_EQ(creationName->text(), "AB");
    creationName->setFocus();
    creationName->setCursorPosition(2);
    Testing::PublishedChangeRecorder recorder(*viewModel);
    QInputMethodEvent paste;
    // A commit string puts the whole token in as one edit, as a paste would; at caret position 2
    // the field would read "AB{序号}".
    paste.setCommitString(QStringLiteral("{序号}"));
    QCoreApplication::sendEvent(creationName, &paste);
    // Nothing is published, so the field's return to "AB" below cannot come from a change notice;
    // the refused write itself has to bring it about.
    EXPECT_TRUE(recorder.changes.empty());
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}AB");
    EXPECT_EQ(creationName->text(), "AB");
}

TEST_F(RuleEditor, ResetButtonPutsTheFeatureSettingsBack) {
    // Written through the same kind of binding a control uses, so the reset has something to undo.
    draftBinding(*viewModel, &WorkspaceRuleDraft::insertText).write("前缀");
    editor->show();

    QTest::mouseClick(editor->resetButton(), Qt::LeftButton);
    harness.main->runAll();

    EXPECT_EQ(viewModel->ruleDraft().insertText, "");
    EXPECT_EQ(viewModel->operationStatus().message, "已重置工作台");
}

TEST_F(RuleEditor, BindingsOfDestroyedControlsAreDropped) {
    auto* dropdown = registerWordCaseSection();
    ASSERT_EQ(editor->bindings().registeredCount(), 1u);
    delete dropdown;
    EXPECT_EQ(editor->bindings().registeredCount(), 0u);
    // The write publishes a draft change; a binding left behind would update the deleted control
    // here.
    draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase).write(WorkspaceWordCase::uppercase); // no crash
}

} // namespace
} // namespace LQBatchRename

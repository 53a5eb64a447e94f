/*
 * Checks that the rule editor's bindings carry a value into the view model only when it differs
 * from the stored one, and that such a write sets off the usual reactions. A fresh view model
 * comes from the harness for each test; the test makes bindings over it, writes through them and
 * reads the stored value back. Several tests also look at the changes a recorder collected and at
 * the number of tasks posted to the harness's main queue. Recorders and posted counts are taken
 * after any preparing writes, so they hold only the effects of the write being tested.
 */
#include "App/Views/RuleEditorView/RuleEditorBinding.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace LQBatchRename {
namespace {

using Testing::MainWorkspaceViewModelHarness;
using Testing::PublishedChangeRecorder;
using Property = WorkspacePublishedProperty;

// An announcement repeated for the same property is counted each time, so expecting exactly 1 also
// rules out a second assignment.
long ruleEditorBindingDidChangeCount(const PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

class RuleEditorBindings : public ::testing::Test {
protected:
    // Runs before each test, so no draft, tab or posted task carries over from another one.
    void SetUp() override { viewModel = harness.make(); }

    // Declared before the view model it makes, so it is destroyed after it.
    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

TEST_F(RuleEditorBindings, DraftFieldWriteAssignsTheDraftOnceAndChangesOnlyThatField) {
    const WorkspaceRuleDraft before = viewModel->ruleDraft();
    const auto posted = harness.main->postedCount();
    PublishedChangeRecorder recorder(*viewModel);

    // The write reports true only for a change, so 7 has to differ from the deleteLength the draft
    // starts with.
    EXPECT_TRUE(draftBinding(*viewModel, &WorkspaceRuleDraft::deleteLength).write(7));

    // The expected draft is the earlier copy with one field replaced. Comparing whole drafts
    // catches a write that disturbs some other field.
    WorkspaceRuleDraft expected = before;
    expected.deleteLength = 7;
    EXPECT_EQ(viewModel->ruleDraft(), expected);
    EXPECT_EQ(ruleEditorBindingDidChangeCount(recorder, Property::ruleDraft), 1);
    EXPECT_GT(harness.main->postedCount(), posted) << "the draft's reaction saves the parameters a moment later";
}

TEST_F(RuleEditorBindings, UnchangedValueReachesNoSetterAndStartsNoReaction) {
    // This first write stores the text, which makes the same text below an unchanged value. Its
    // own announcements and posted tasks fall before the baselines taken next.
    draftBinding(*viewModel, &WorkspaceRuleDraft::insertText).write("前缀");
    const auto status = viewModel->operationStatus();
    const auto posted = harness.main->postedCount();
    PublishedChangeRecorder recorder(*viewModel);

    EXPECT_FALSE(draftBinding(*viewModel, &WorkspaceRuleDraft::insertText).write("前缀"));
    // Writing back what the draft holds works whatever the default is, so the test does not depend
    // on a particular starting value.
    EXPECT_FALSE(draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase).write(viewModel->ruleDraft().wordCase));
    EXPECT_FALSE(projectedBinding(viewModel->creation(), &WorkspaceCreationPart::creationCount,
                                  &WorkspaceCreationPart::setCreationCount, Property::creationCount)
                     .write(viewModel->creation().creationCount()));
    EXPECT_FALSE(attributeDraftBinding(*viewModel, &WorkspaceAttributeDraft::changeCreationTime)
                     .write(viewModel->attributeDraft().changeCreationTime));

    EXPECT_TRUE(recorder.changes.empty()) << "an unchanged value must publish nothing";
    EXPECT_EQ(viewModel->operationStatus(), status);
    EXPECT_EQ(harness.main->postedCount(), posted) << "nothing may be scheduled (no preview, no saving)";
}

TEST_F(RuleEditorBindings, FieldsWrittenFromBindingsMadeBeforeEitherWriteBothSurvive) {
    // Both bindings come from the same drawing of the editor; the draft moves on in between.
    const auto insert = draftBinding(*viewModel, &WorkspaceRuleDraft::insertText);
    const auto sequence = draftBinding(*viewModel, &WorkspaceRuleDraft::sequenceEnabled);
    const auto wordCase = draftBinding(*viewModel, &WorkspaceRuleDraft::wordCase);
    const bool sequenceBefore = viewModel->ruleDraft().sequenceEnabled;

    // If a binding kept the draft from the time it was made and wrote that copy back, the second
    // write would restore the old insertText. Each write therefore has to start from the draft as
    // it stands.
    insert.write("头");
    sequence.write(!sequenceBefore);
    wordCase.write(WorkspaceWordCase::uppercase);

    EXPECT_EQ(viewModel->ruleDraft().insertText, "头");
    EXPECT_EQ(viewModel->ruleDraft().sequenceEnabled, !sequenceBefore);
    EXPECT_EQ(viewModel->ruleDraft().wordCase, WorkspaceWordCase::uppercase);
    // The binding was made before the write, yet it reports the new text, so value() reads the
    // current draft.
    EXPECT_EQ(insert.value(), "头");
}

TEST_F(RuleEditorBindings, ForbiddenCharacterInADraftTextIsTakenOutWithTheNotice) {
    const auto insert = draftBinding(*viewModel, &WorkspaceRuleDraft::insertText);
    insert.write("ab");

    // Only the absence of the slash is checked below, not the exact text that remains. The stored
    // text thus differs from the one passed to the binding.
    insert.write("ab/c");

    EXPECT_EQ(viewModel->ruleDraft().insertText.find('/'), std::string::npos);
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
}

TEST_F(RuleEditorBindings, DraftFieldBindingsOfTheOtherDraftsAssignTheWholeDraft) {
    const auto attributesBefore = viewModel->attributeDraft();
    const auto extractionBefore = viewModel->extractionDraft();
    const auto posted = harness.main->postedCount();
    PublishedChangeRecorder recorder(*viewModel);

    attributeDraftBinding(*viewModel, &WorkspaceAttributeDraft::changeModificationTime)
        .write(!attributesBefore.changeModificationTime);
    extractionDraftBinding(*viewModel, &WorkspaceExtractionDraft::outputName).write("名单");

    // As with the rule draft, the expected values are the earlier copies with a single field
    // changed, so a lost neighbouring field would show.
    auto attributes = attributesBefore;
    attributes.changeModificationTime = !attributesBefore.changeModificationTime;
    auto extraction = extractionBefore;
    extraction.outputName = "名单";
    EXPECT_EQ(viewModel->attributeDraft(), attributes);
    EXPECT_EQ(viewModel->extractionDraft(), extraction);
    EXPECT_EQ(ruleEditorBindingDidChangeCount(recorder, Property::attributeDraft), 1);
    EXPECT_EQ(ruleEditorBindingDidChangeCount(recorder, Property::extractionDraft), 1);
    // The count spans both writes, so it is enough for one of them to post a task.
    EXPECT_GT(harness.main->postedCount(), posted);
}

TEST_F(RuleEditorBindings, ProjectedPropertyWriteRunsItsReaction) {
    // The binding reads through the getter and writes through the setter of the creation part; the
    // property is what it reports as its source.
    const auto count = projectedBinding(viewModel->creation(), &WorkspaceCreationPart::creationCount,
                                        &WorkspaceCreationPart::setCreationCount, Property::creationCount);
    // 12 must be a real change: with an equal value the write would return false and nothing would
    // be posted.
    ASSERT_NE(viewModel->creation().creationCount(), 12);
    const auto posted = harness.main->postedCount();

    EXPECT_TRUE(count.write(12));

    EXPECT_EQ(viewModel->creation().creationCount(), 12);
    EXPECT_GT(harness.main->postedCount(), posted);
    EXPECT_EQ(count.sources(), std::vector<Property>{Property::creationCount});
}

TEST_F(RuleEditorBindings, TabIndexesSelectTheirCasesAndAnyOtherIndexWritesNothing) {
    const auto creationTabs = creationTabIndexBinding(*viewModel);
    // Going to 1 first makes the step back to 0 a change as well, so both indexes are seen to
    // select a tab.
    creationTabs.write(1);
    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::custom);
    creationTabs.write(0);
    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    EXPECT_EQ(creationTabs.value(), 0);

    const auto ruleTabs = ruleTabIndexBinding(*viewModel);
    draftBinding(*viewModel, &WorkspaceRuleDraft::replaceSource).write("旧");
    // The rule tabs count from 0 as custom, insert, replace, delete and import, so 3 is the delete
    // tab.
    ruleTabs.write(3);
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, WorkspaceRuleTab::delete_);
    EXPECT_EQ(viewModel->ruleDraft().replaceSource, "旧") << "switching tabs keeps the other tabs' texts";

    PublishedChangeRecorder recorder(*viewModel);
    // These indexes lie just outside the ranges: the two creation tabs take 0 and 1, the five rule
    // tabs 0 to 4. They must be ignored, not clamped to the nearest tab.
    creationTabs.write(2);
    creationTabs.write(-1);
    ruleTabs.write(5);
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(RuleEditorBindings, OutputFolderSwitchesFollowTheSharedSettingUntilOneIsSetOnItsOwn) {
    const auto creation = creationCreatesOutputFolderBinding(*viewModel);
    const auto extraction = extractionCreatesOutputFolderBinding(*viewModel);
    const bool shared = creation.value();
    ASSERT_EQ(extraction.value(), shared) << "without overrides both show the shared setting";

    // Writing one switch gives it a value of its own and leaves the shared setting alone. If the
    // shared setting is true, creation now reads false while extraction still reads true.
    EXPECT_TRUE(creation.write(!shared));

    EXPECT_EQ(creation.value(), !shared);
    EXPECT_EQ(extraction.value(), shared);
}

TEST_F(RuleEditorBindings, SequenceOptionsGoThroughTheViewModelOperations) {
    // A pattern without the sequence marker makes the option read as off.
    viewModel->creation().setCreationPattern("新建");
    const auto usesSequence = creationUsesSequenceBinding(*viewModel);
    EXPECT_FALSE(usesSequence.value());

    // Turning the option on edits the pattern itself: the marker goes in front of the existing
    // text, so "新建" becomes "{序号}新建".
    usesSequence.write(true);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建");

    const auto sequenceOnly = creationSequenceOnlyBinding(*viewModel);
    sequenceOnly.write(true);
    EXPECT_TRUE(viewModel->creation().creationSequenceOnly());
    EXPECT_TRUE(sequenceOnly.value());
}

} // namespace
} // namespace LQBatchRename

/*
 * Checks a selection that holds at most one name key, and the text it offers for copying. A table
 * of click sequences runs through one parameterised test, where each case starts with a fresh
 * selection whose state carries over from click to click. Two plain tests then cover copying,
 * clearing and a changed text of the selected name.
 */
#include "App/Views/Workspace/WorkspaceNameSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Key = WorkspaceNameSelection::Key;
using WorkspaceNameSelectionOutcome = WorkspaceNameSelection::ClickOutcome;

struct Click {
    Key key;
    std::string source;
    WorkspaceNameSelectionOutcome outcome;
    // The key held once the click is done; nullopt goes with the outcome cleared in every row of
    // the table.
    std::optional<Key> selectedAfter;
};

struct Case {
    const char* name;
    std::vector<Click> clicks;
};

// The first two keys differ in the number alone and kOtherRow differs from kOriginal in the string
// alone, so both parts of a key must count when names are compared.
const Key kOriginal{"r1", 1};
const Key kNew{"r1", 2};
const Key kOtherRow{"r2", 1};

class NameSelectionClicks : public ::testing::TestWithParam<Case> {};

TEST_P(NameSelectionClicks, FollowTheClickCycle) {
    WorkspaceNameSelection selection;
    for (std::size_t index = 0; index < GetParam().clicks.size(); ++index) {
        const Click& click = GetParam().clicks[index];
        // The expectations are shared by all steps of all cases, so a failure has to name the
        // click by its index.
        SCOPED_TRACE(index);
        EXPECT_EQ(selection.click(click.key, click.source), click.outcome);
        EXPECT_EQ(selection.selectedKey(), click.selectedAfter);
    }
}

// In the last case the empty name under kNew also drops kOriginal, which the click before had
// selected.
INSTANTIATE_TEST_SUITE_P(
    Table, NameSelectionClicks,
    ::testing::Values(
        Case{"SelectClearSelectAgain",
             {{kOriginal, "a.txt", WorkspaceNameSelectionOutcome::selected, kOriginal},
              {kOriginal, "a.txt", WorkspaceNameSelectionOutcome::cleared, std::nullopt},
              {kOriginal, "a.txt", WorkspaceNameSelectionOutcome::selected, kOriginal}}},
        Case{"AnotherNameTakesTheSelection",
             {{kOriginal, "a.txt", WorkspaceNameSelectionOutcome::selected, kOriginal},
              {kNew, "b.txt", WorkspaceNameSelectionOutcome::selected, kNew},
              {kOtherRow, "c.txt", WorkspaceNameSelectionOutcome::selected, kOtherRow}}},
        Case{"AnEmptyNameSelectsNothing",
             {{kOriginal, "", WorkspaceNameSelectionOutcome::cleared, std::nullopt},
              {kOriginal, "a.txt", WorkspaceNameSelectionOutcome::selected, kOriginal},
              {kNew, "", WorkspaceNameSelectionOutcome::cleared, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameSelection, CopiesTheSourceTextOfTheSelectedNameOnly) {
    WorkspaceNameSelection selection;
    EXPECT_EQ(selection.textToCopy(), std::nullopt);
    selection.click(kOriginal, "第一行\n第二行.txt");
    EXPECT_EQ(selection.textToCopy(), "第一行\n第二行.txt");
    EXPECT_TRUE(selection.clear());
    // clear() reports whether there was anything to drop, so a second call in a row returns false.
    EXPECT_FALSE(selection.clear());
    EXPECT_EQ(selection.textToCopy(), std::nullopt);
}

TEST(NameSelection, ANewTextOfTheSelectedNameClearsIt) {
    WorkspaceNameSelection selection;
    selection.click(kNew, "a.txt");
    EXPECT_FALSE(selection.noteText(kNew, "a.txt"));
    EXPECT_FALSE(selection.noteText(kOriginal, "other.txt")) << "another name's text does not matter";
    EXPECT_TRUE(selection.isSelected(kNew));
    // The return value tells that this call dropped the selection: "a.txt" was the text at the
    // click, and "a2.txt" differs from it.
    EXPECT_TRUE(selection.noteText(kNew, "a2.txt"));
    EXPECT_FALSE(selection.isSelected(kNew));
    EXPECT_EQ(selection.textToCopy(), std::nullopt);
}

} // namespace
} // namespace LQBatchRename

/*
 * Checks the task list's table rules by calling them directly with plain values, with no widget or
 * view model involved. The list comparison, the drop rule and the row-button rule each have a case
 * struct, one test body and a table of cases, so a new situation is one more entry. The case name
 * becomes part of the test name, so within a suite it must be unique and made of letters, digits
 * and underscores. The two rules that take id lists run with strings and with string views, and
 * both forms must agree.
 */
#include "App/Views/Workspace/WorkspaceFileTablePolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace WorkspaceFileTablePolicy;
using WorkspaceFileTablePolicyKind = RowListChange::Kind;
using IDs = std::vector<std::string>;

// The same ids as views (the table's own list hands its ids over so).
std::vector<std::string_view> views(const IDs& ids) { return {ids.begin(), ids.end()}; }

struct ClassifyCase {
    const char* name;
    IDs shown;
    IDs next;
    // After the kind come the first row and the number of rows; a move adds the row's index in the
    // next list. In moveDown, {0, 1, 2} takes one row from index 0, and "a" stands at index 2 of
    // b, c, a, d.
    RowListChange expected;
};

class RowListChangeTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(RowListChangeTest, FindsTheNarrowestChange) {
    EXPECT_EQ(classify(GetParam().shown, GetParam().next), GetParam().expected);
    // The views point into the strings of the case, which gtest keeps alive for the whole test;
    // views over a temporary list would dangle.
    EXPECT_EQ(classify(views(GetParam().shown), views(GetParam().next)), GetParam().expected);
}

// One unbroken block of new or missing rows, or one moved row, is reported as such; anything wider
// is a reset. insertInside finds b and c together at index 1, while insertScattered resets
// although both old rows survive, because x and y stand apart. Swapping neighbours could be told
// as either row moving; the expected answer is the upper one going down, 0 to 1.
// replacedOneKeepsLength guards against taking equal lengths for a move.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowListChangeTest,
    ::testing::Values(ClassifyCase{"same", {"a", "b", "c"}, {"a", "b", "c"}, {WorkspaceFileTablePolicyKind::same}},
                      ClassifyCase{"bothEmpty", {}, {}, {WorkspaceFileTablePolicyKind::same}},
                      ClassifyCase{"firstRows", {}, {"a", "b"}, {WorkspaceFileTablePolicyKind::inserted, 0, 2}},
                      ClassifyCase{"appendOne", {"a", "b"}, {"a", "b", "c"}, {WorkspaceFileTablePolicyKind::inserted, 2, 1}},
                      ClassifyCase{"insertInside", {"a", "d"}, {"a", "b", "c", "d"}, {WorkspaceFileTablePolicyKind::inserted, 1, 2}},
                      ClassifyCase{"insertScattered", {"a", "c"}, {"x", "a", "y", "c"}, {WorkspaceFileTablePolicyKind::reset}},
                      ClassifyCase{"removeLast", {"a", "b", "c"}, {"a", "b"}, {WorkspaceFileTablePolicyKind::removed, 2, 1}},
                      ClassifyCase{"removeFirst", {"a", "b", "c"}, {"b", "c"}, {WorkspaceFileTablePolicyKind::removed, 0, 1}},
                      ClassifyCase{"removeAll", {"a", "b"}, {}, {WorkspaceFileTablePolicyKind::removed, 0, 2}},
                      ClassifyCase{"removeScattered", {"a", "b", "c", "d"}, {"b", "d"}, {WorkspaceFileTablePolicyKind::reset}},
                      ClassifyCase{"moveDown", {"a", "b", "c", "d"}, {"b", "c", "a", "d"}, {WorkspaceFileTablePolicyKind::moved, 0, 1, 2}},
                      ClassifyCase{"moveUp", {"a", "b", "c", "d"}, {"a", "d", "b", "c"}, {WorkspaceFileTablePolicyKind::moved, 3, 1, 1}},
                      ClassifyCase{"swapNeighbours", {"a", "b", "c"}, {"b", "a", "c"}, {WorkspaceFileTablePolicyKind::moved, 0, 1, 1}},
                      ClassifyCase{"twoMoves", {"a", "b", "c", "d"}, {"b", "a", "d", "c"}, {WorkspaceFileTablePolicyKind::reset}},
                      ClassifyCase{"reversed", {"a", "b", "c"}, {"c", "b", "a"}, {WorkspaceFileTablePolicyKind::reset}},
                      ClassifyCase{"replaced", {"a", "b"}, {"c", "d"}, {WorkspaceFileTablePolicyKind::reset}},
                      ClassifyCase{"replacedOneKeepsLength", {"a", "b", "c"}, {"a", "x", "c"}, {WorkspaceFileTablePolicyKind::reset}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DropCase {
    const char* name;
    std::optional<std::string> dragged;
    bool busy;
    int proposedRow;
    // Two different empties meet here: no ReorderDrop at all means the drop is refused, while a
    // ReorderDrop whose second value is empty is accepted and names no row to land in front of.
    std::optional<ReorderDrop> expected;
};

class ReorderDropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(ReorderDropTest, AcceptsOnlyAListedRowWhileIdle) {
    const IDs ids{"a", "b", "c"};
    EXPECT_EQ(reorderDrop(GetParam().dragged, GetParam().busy, ids, GetParam().proposedRow), GetParam().expected);
    EXPECT_EQ(reorderDrop(GetParam().dragged, GetParam().busy, views(ids), GetParam().proposedRow), GetParam().expected);
}

// With a, b, c listed, row 0 lands in front of "a". Rows 3, 99 and -1 match no listed row, so the
// drop is still accepted but without a target; Qt passes -1 when a drop does not fall between
// rows. The refused cases propose row 1, a valid place, so the refusal comes from the dragged id
// or the busy flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReorderDropTest,
    ::testing::Values(DropCase{"inFrontOfARow", "c", false, 0, ReorderDrop{"c", "a"}},
                      DropCase{"pastTheLastRow", "a", false, 3, ReorderDrop{"a", std::nullopt}},
                      DropCase{"farPastTheEnd", "a", false, 99, ReorderDrop{"a", std::nullopt}},
                      DropCase{"aboveTheList", "b", false, -1, ReorderDrop{"b", std::nullopt}},
                      DropCase{"noRowID", std::nullopt, false, 1, std::nullopt},
                      DropCase{"unknownRow", "z", false, 1, std::nullopt},
                      DropCase{"emptyRowID", "", false, 1, std::nullopt},
                      DropCase{"busy", "a", true, 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Four rows leave five places for the line, 0 to 4, so the row count itself is a valid result and
// 9 comes back as 4. An empty list leaves just 0.
TEST(WorkspaceFileTablePolicyTest, DropLineRowIsClampedToTheList) {
    EXPECT_EQ(indicatorRow(-3, 4), 0);
    EXPECT_EQ(indicatorRow(2, 4), 2);
    EXPECT_EQ(indicatorRow(4, 4), 4);
    EXPECT_EQ(indicatorRow(9, 4), 4);
    EXPECT_EQ(indicatorRow(5, 0), 0);
}

struct ButtonsCase {
    const char* name;
    WorkspaceRowStatus status;
    WorkspaceListKind kind;
    bool busy;
    RowButtons expected;
    bool editable;
};

class RowButtonsTest : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(RowButtonsTest, FollowTheStatusTheKindAndTheBusyFlag) {
    const auto& param = GetParam();
    EXPECT_EQ(rowButtons(param.status, param.kind, param.busy), param.expected);
    // The two rules take status and kind in opposite order.
    EXPECT_EQ(isNameEditable(param.kind, param.status, param.busy), param.editable);
}

using Status = WorkspaceRowStatus;
using ListKind = WorkspaceListKind;
// A row that is executing loses the last two buttons even when the busy flag is off, just as
// renameBusy does. In a creation list the first two buttons also wait for the row to succeed:
// createPlanned has neither, and createExecuting is left with none. Of these cases only the idle
// rename row has an editable name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowButtonsTest,
    ::testing::Values(
        ButtonsCase{"renameIdle", Status::previewReady(), ListKind::rename, false, {true, true, true}, true},
        ButtonsCase{"renameBusy", Status::previewReady(), ListKind::rename, true, {true, false, false}, false},
        ButtonsCase{"renameExecuting", Status::executing(), ListKind::rename, false, {true, false, false}, false},
        ButtonsCase{"attributesIdle", Status::succeeded(), ListKind::attributes, false, {true, true, true}, false},
        ButtonsCase{"extractFailed", Status::failed("x"), ListKind::extract, false, {true, true, true}, false},
        ButtonsCase{"createPlanned", Status::awaitingPreview(), ListKind::create, false, {false, false, true}, false},
        ButtonsCase{"createCreated", Status::succeeded(), ListKind::create, false, {true, true, true}, false},
        ButtonsCase{"createCreatedBusy", Status::succeeded(), ListKind::create, true, {true, false, false}, false},
        ButtonsCase{"createExecuting", Status::executing(), ListKind::create, false, {false, false, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceFileTablePolicyTest, CreationRowsTakeTheFirstRowsHeightOrTheLeastHeight) {
    EXPECT_EQ(creationRowHeight(57.0, 44), 57);
    EXPECT_EQ(creationRowHeight(std::nullopt, 44), 44);
    EXPECT_EQ(creationRowHeight(std::nullopt, 0), 1);
    EXPECT_EQ(creationRowHeight(0.0, 44), 1);
}

} // namespace
} // namespace LQBatchRename

/*
 * Checks the choice behind the worksheet panel without any widgets. A state object reads its
 * starting index from the key-value store and limits it to the number of sheets; pick() and
 * confirm() write the index back. One further test covers the rule for the dialog's width.
 */
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionState.h"

#include "Infrastructure/FileAccess/FileAccessFakes.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONValue;
using Infrastructure::Testing::InMemoryKeyValueStore;

std::optional<JSONValue> remembered(InMemoryKeyValueStore& store) { return store.value(kLastImportedWorksheetIndexKey); }

TEST(WorksheetSelectionState, StartsAtTheRememberedIndexLimitedToTheList) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        int sheetCount;
        int expected;
    };
    // Too large an index falls back to the last row, so 7 of 3 sheets gives 2, and a negative one
    // to the first. A value of another type counts as nothing stored, even 1.0, whose value is
    // whole.
    const Case cases[] = {
        {"nothing stored", std::nullopt, 3, 0},
        {"a valid index", JSONValue(2), 3, 2},
        {"past the end", JSONValue(7), 3, 2},
        {"negative", JSONValue(-4), 3, 0},
        {"not an integer", JSONValue("2"), 3, 0},
        {"a fractional number", JSONValue(1.0), 3, 0},
    };
    for (const auto& c : cases) {
        InMemoryKeyValueStore store;
        if (c.stored) store.setValue(kLastImportedWorksheetIndexKey, *c.stored);
        EXPECT_EQ(WorksheetSelectionState(store, c.sheetCount).selectedIndex(), c.expected) << c.name;
    }
}

TEST(WorksheetSelectionState, APickIsRememberedAtOnceAndConfirmRemembersTheMarkedRow) {
    InMemoryKeyValueStore store;
    WorksheetSelectionState picked(store, 3);
    picked.pick(2);
    EXPECT_EQ(picked.selectedIndex(), 2);
    // Remembered before any answer, so cancelling afterwards still keeps it.
    EXPECT_EQ(remembered(store), JSONValue(2));

    // A fresh store shows that construction alone writes nothing and that confirm() does.
    InMemoryKeyValueStore untouched;
    WorksheetSelectionState confirmed(untouched, 2);
    EXPECT_FALSE(remembered(untouched));
    EXPECT_EQ(confirmed.confirm(), 0);
    EXPECT_EQ(remembered(untouched), JSONValue(0));
}

TEST(WorksheetSelectionState, IndexesOutsideTheListAndFailingWritesLeaveTheChoiceSound) {
    InMemoryKeyValueStore store;
    store.setValue(kLastImportedWorksheetIndexKey, JSONValue(1));
    WorksheetSelectionState state(store, 2);
    // With two sheets the valid indexes are 0 and 1, so 2 is just past the end.
    state.pick(2);
    state.pick(-1);
    EXPECT_EQ(state.selectedIndex(), 1);
    EXPECT_EQ(remembered(store), JSONValue(1));

    store.failWrites(true);
    // A failed write is swallowed: the choice still moves in memory, only the remembering is lost.
    EXPECT_NO_THROW(state.pick(0));
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(state.confirm(), 0);
}

TEST(WorksheetSelectionLayout, DialogIsTwentySixPercentOfTheOverlayWide) {
    EXPECT_EQ(worksheetSelectionDialogWidth(1000), 260);
    // 777 × 0.26 is 202.02, which gives 202.
    EXPECT_EQ(worksheetSelectionDialogWidth(777), 202);
    EXPECT_EQ(worksheetSelectionDialogWidth(0), 0);
}

} // namespace
} // namespace LQBatchRename

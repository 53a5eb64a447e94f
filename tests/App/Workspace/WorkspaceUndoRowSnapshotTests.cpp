#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

std::vector<WorkspaceFileRow> rowsNamed(int count) {
    std::vector<WorkspaceFileRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(WorkspaceFileRow::planned("row-" + std::to_string(i), "file-" + std::to_string(i) + ".txt",
                                                 "/tmp/undo-snapshot", false));
    }
    return rows;
}

std::set<std::string> recordedIDs(const WorkspaceUndoRowSnapshot& snapshot) {
    std::set<std::string> ids;
    snapshot.forEach([&](const WorkspaceUndoRowRecord& record) { ids.insert(record.id()); });
    return ids;
}

TEST(WorkspaceUndoRowSnapshot, RecordsEveryRowByIdentifierAndKeepsTheFirstOfADuplicate) {
    auto rows = rowsNamed(3);
    auto duplicate = rows[1];
    duplicate.setSourceURL("/tmp/undo-snapshot/later.txt");
    rows.push_back(duplicate);
    rows[2].createdAt = BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000));

    const auto snapshot = WorkspaceUndoRowSnapshot::capture(rows);
    rows[0].setSourceURL("/tmp/undo-snapshot/moved after the capture.txt");

    EXPECT_EQ(snapshot.size(), 3u);
    EXPECT_FALSE(snapshot.empty());
    ASSERT_NE(snapshot.find("row-0"), nullptr);
    EXPECT_EQ(*snapshot.find("row-0"), (WorkspaceUndoRowRecord{"row-0", "/tmp/undo-snapshot/file-0.txt"}));
    EXPECT_EQ(snapshot.find("row-1")->sourceURL, "/tmp/undo-snapshot/file-1.txt");
    EXPECT_EQ(snapshot.find("row-2")->createdAt, rows[2].createdAt);
    EXPECT_EQ(snapshot.find("row-2")->modifiedAt, std::nullopt);
    EXPECT_EQ(snapshot.find("row-9"), nullptr);
    EXPECT_EQ(recordedIDs(snapshot), (std::set<std::string>{"row-0", "row-1", "row-2"}));
    EXPECT_TRUE(WorkspaceUndoRowSnapshot().empty());
    EXPECT_EQ(WorkspaceUndoRowSnapshot().find("row-0"), nullptr);
}

// A capture after another holds the other's stored record of every row that records the same:
// the rows are kept once however many requests record them. A new preview name, status or
// selection is not recorded, so it does not make a new record.
TEST(WorkspaceUndoRowSnapshot, SharesTheStoredRecordsThatDidNotChangeSinceThePreviousCapture) {
    auto rows = rowsNamed(600); // more than one block of rows
    const auto first = WorkspaceUndoRowSnapshot::capture(rows);
    rows[300].setSourceURL("/tmp/undo-snapshot/renamed.txt");
    rows[301].modifiedAt = BatchRenameCore::RuleDate(std::chrono::milliseconds(1'700'000'000'000));
    rows[450].previewName = "previewed.txt";
    rows[450].status = WorkspaceRowStatus::previewReady();
    rows[450].isSelected = true;
    const auto second = WorkspaceUndoRowSnapshot::capture(rows, first);

    for (int i = 0; i < 600; ++i) {
        const std::string id = "row-" + std::to_string(i);
        if (i == 300 || i == 301) {
            EXPECT_NE(second.find(id), first.find(id));
            EXPECT_EQ(*second.find(id), WorkspaceUndoRowRecord::of(rows[i]));
            EXPECT_EQ(first.find(id)->sourceURL, "/tmp/undo-snapshot/file-" + std::to_string(i) + ".txt");
            EXPECT_EQ(first.find(id)->modifiedAt, std::nullopt);
        } else {
            EXPECT_EQ(second.find(id), first.find(id)) << id;
        }
    }
}

TEST(WorkspaceUndoRowSnapshot, SharesUnchangedRowsAcrossAReorderedOrShortenedList) {
    auto rows = rowsNamed(5);
    const auto first = WorkspaceUndoRowSnapshot::capture(rows);
    std::vector<WorkspaceFileRow> reordered{rows[4], rows[2], rows[0]};
    reordered.push_back(WorkspaceFileRow::planned("row-new", "new.txt", "/tmp/undo-snapshot", false));
    const auto second = WorkspaceUndoRowSnapshot::capture(reordered, first);

    EXPECT_EQ(second.size(), 4u);
    EXPECT_EQ(second.find("row-4"), first.find("row-4"));
    EXPECT_EQ(second.find("row-0"), first.find("row-0"));
    EXPECT_EQ(second.find("row-1"), nullptr);
    ASSERT_NE(second.find("row-new"), nullptr);
    EXPECT_EQ(second.find("row-new")->sourceURL, "/tmp/undo-snapshot/new.txt");
    std::vector<std::string> order;
    second.forEach([&](const WorkspaceUndoRowRecord& record) { order.push_back(record.id()); });
    EXPECT_EQ(order, (std::vector<std::string>{"row-4", "row-2", "row-0", "row-new"}));
}

TEST(WorkspaceUndoRowSnapshot, AWeakReferenceLendsTheSnapshotOnlyWhileACopyOfItLives) {
    const auto rows = rowsNamed(2);
    WorkspaceUndoRowSnapshot::WeakReference reference;
    const WorkspaceUndoRowRecord* stored = nullptr;
    {
        const auto snapshot = WorkspaceUndoRowSnapshot::capture(rows);
        reference = snapshot.weakReference();
        stored = snapshot.find("row-1");
        EXPECT_EQ(reference.lock().find("row-1"), stored);
    }
    EXPECT_TRUE(reference.lock().empty());
    // A capture against a snapshot that is gone copies the rows again.
    const auto fresh = WorkspaceUndoRowSnapshot::capture(rows, reference.lock());
    EXPECT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh.find("row-1")->sourceURL, "/tmp/undo-snapshot/file-1.txt");
}

} // namespace
} // namespace LQBatchRename

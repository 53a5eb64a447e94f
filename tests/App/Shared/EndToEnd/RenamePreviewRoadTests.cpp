// What the rename list shows before a start is what the disk gets after it: after a batch, after
// an import under a sort, with colliding and empty names, and in the counts the batch reports.

#include "RenameRoad.h"

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using namespace RenameRoadFiles;

// ---- After a batch, with a rule that stays active ----

TEST_F(RenameRoad, AfterABatchTheListShowsWhatTheNextStartDoes) {
    const fs::path folder = EndToEndHome::freshFolder("after-batch") + "/files";
    const Tree originals = namedFiles({"a.txt", "b.txt", "c.txt"});
    write(folder, originals);
    ASSERT_NO_FATAL_FAILURE(start("after-batch"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("xm.")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", true));
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) {
            if (row.newName == row.originalName || row.newName.find("xm.") == std::string::npos) return false;
        }
        return true;
    }));

    // The first batch: the disk gets the names shown.
    Tree expected = asShown(originals);
    ASSERT_EQ(startAndWait("first"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);

    // The rule is still active: every row shows the name a start gives it now, not its own name.
    for (const auto& row : shownRows()) EXPECT_NE(row.newName, row.originalName) << row.originalName;
    const Tree second = asShown(expected);
    ASSERT_EQ(startAndWait("second"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), second);

    // An edit that changes every new name: no row still reports the batch before it.
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("yy")));
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) {
            if (row.newName.find("yy") == std::string::npos) return false;
        }
        return true;
    }));
    driver->screenshot("edited");
    for (const auto& row : shownRows()) EXPECT_NE(row.status, "重命名成功") << row.newName;
    const Tree third = asShown(second);
    ASSERT_EQ(startAndWait("third"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), third);
}

} // namespace
} // namespace LQBatchRename::Testing

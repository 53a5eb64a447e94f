// The names a start finds taken are the names on disk, not only the listed rows' own: files left out
// of the list, files already in the target folder of a copy or move, and the names an earlier batch
// resolved. The list shows, before the start, what the disk gets; a settings change shows at once.

#include "RenameRoad.h"

#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Views/Settings/SettingsCheckboxRow.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"

#include "App/Views/RuleEditorView/RuleEditorRows.h"

#include <QAction>
#include <QMenu>

#include <fstream>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using namespace RenameRoadFiles;

class DiskNamesRoad : public RenameRoad {
protected:
    // The stored setting, as the settings card saves it, before the program starts.
    static void storeResolveSetting(bool resolves) {
        auto defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(
            Infrastructure::UserDefaultsFileStore::standardDomainPath(), Infrastructure::LinuxFileSystemCalls::shared());
        UserDefaultsAppSettingsStore settings(defaults);
        auto snapshot = settings.load();
        snapshot.automaticallyResolveNameConflicts = resolves;
        settings.save(snapshot);
    }

    // The custom name `name`, numbering off, typed on the custom tab; waits until every row shows it.
    void nameEveryRow(const char* name) {
        ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 0));
        ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-custom", false));
        ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-custom-name"), QString::fromUtf8(name)));
        ASSERT_TRUE(driver->waitFor([&] {
            for (const auto& row : shownRows()) {
                if (row.newName.rfind(name, 0) != 0) return false;
            }
            return true;
        }));
    }

    // Waits until the rows show `expected` (original name → new name and status).
    bool waitForRows(const std::map<std::string, std::pair<std::string, std::string>>& expected) {
        return driver->waitFor([&] {
            std::map<std::string, std::pair<std::string, std::string>> shown;
            for (const auto& row : shownRows()) shown[row.originalName] = {row.newName, row.status};
            return shown == expected;
        });
    }
    std::string describeRows() const {
        std::string text;
        for (const auto& row : shownRows()) text += row.originalName + " → " + row.newName + " " + row.status + "\n";
        return text;
    }

    // Picks the processing mode from its menu, as a click on its entry does.
    void chooseProcessingMode(const char* label) {
        auto* menu = application->window().findChild<QMenu*>(QStringLiteral("processing-mode-menu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("processing-mode-dropdown")));
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(label)) entry = action;
        }
        ASSERT_NE(entry, nullptr) << label;
        entry->trigger();
        menu->hide();
        QCoreApplication::processEvents();
    }
};

// a.txt and b.txt are listed; X.txt lies beside them, outside the list.
TEST_F(DiskNamesRoad, ANameHeldByAFileOutsideTheListIsTakenWithoutResolution) {
    storeResolveSetting(false);
    const fs::path folder = EndToEndHome::freshFolder("unlisted-taken") + "/U";
    write(folder, namedFiles({"a.txt", "b.txt"}));
    ASSERT_NO_FATAL_FAILURE(start("unlisted-taken"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 2));
    // Made after the import: the file is not listed, and the preview finds it all the same.
    write(folder, namedFiles({"X.txt"}));
    const Tree originals = treeOf(folder);
    ASSERT_NO_FATAL_FAILURE(nameEveryRow("X"));
    EXPECT_TRUE(waitForRows({{"a.txt", {"X.txt", "目标文件已存在"}}, {"b.txt", {"X.txt", "目标文件已存在"}}}))
        << describeRows();
    driver->screenshot("marked");

    startAndWait("refused");
    EXPECT_EQ(treeOf(folder), originals);
}

TEST_F(DiskNamesRoad, ANameHeldByAFileOutsideTheListIsNumberedAsTheDiskNumbersIt) {
    storeResolveSetting(true);
    const fs::path folder = EndToEndHome::freshFolder("unlisted-resolved") + "/U";
    write(folder, namedFiles({"a.txt", "b.txt", "X.txt"}));
    ASSERT_NO_FATAL_FAILURE(start("unlisted-resolved"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    // X.txt leaves the list; the file stays on disk.
    for (const auto& row : workspace().rows()) {
        if (row.originalName == "X.txt") {
            workspace().list().remove(row.id());
            break;
        }
    }
    ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == 2U && !workspace().isBusy(); }));
    const Tree originals = treeOf(folder);
    ASSERT_NO_FATAL_FAILURE(nameEveryRow("X"));
    // Numbered in the list's order, past the name the unlisted file holds.
    EXPECT_TRUE(driver->waitFor([&] {
        const auto rows = shownRows();
        return rows.size() == 2U && rows[0].newName == "X(1).txt" && rows[1].newName == "X(2).txt" &&
               rows[0].status == "待操作" && rows[1].status == "待操作";
    })) << describeRows();
    driver->screenshot("numbered");

    Tree expected = asShown(originals);
    expected["X.txt"] = originals.at("X.txt");
    ASSERT_EQ(startAndWait("renamed"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);
}

// ---- The target folder of a copy or a move ----

struct TargetFolderCase {
    const char* name;
    const char* mode;
    bool copies;
};

class TargetFolderRoad : public DiskNamesRoad, public ::testing::WithParamInterface<TargetFolderCase> {};

TEST_P(TargetFolderRoad, NamesTheTargetFolderHoldsAreNumberedAsTheDiskNumbersThem) {
    storeResolveSetting(true);
    const std::string road = EndToEndHome::freshFolder(GetParam().name);
    const fs::path source = road + "/source";
    const fs::path destination = road + "/dest";
    write(source, namedFiles({"X(1).txt", "X(2).txt"}));
    write(destination, namedFiles({"a.txt"}));
    ASSERT_NO_FATAL_FAILURE(start(GetParam().name));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, 2));
    ASSERT_NO_FATAL_FAILURE(chooseProcessingMode(GetParam().mode));
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("processing-destination-path-button")));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(destination.string()));
    ASSERT_TRUE(driver->waitFor([&] { return !workspace().processingDestinationPath().empty(); }));
    ASSERT_NO_FATAL_FAILURE(nameEveryRow("a"));
    EXPECT_TRUE(driver->waitFor([&] {
        const auto rows = shownRows();
        return rows.size() == 2U && rows[0].newName == "a(1).txt" && rows[1].newName == "a(2).txt" &&
               rows[0].status == "待操作" && rows[1].status == "待操作";
    })) << describeRows();
    driver->screenshot("numbered");

    const Tree sources = treeOf(source);
    const auto rows = shownRows();
    ASSERT_EQ(rows.size(), 2U);
    ASSERT_EQ(startAndWait("done"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(destination), (Tree{{"a.txt", "contents of a.txt"},
                                         {"a(1).txt", "contents of " + rows[0].originalName},
                                         {"a(2).txt", "contents of " + rows[1].originalName}}));
    EXPECT_EQ(treeOf(source), GetParam().copies ? sources : Tree{});
}

INSTANTIATE_TEST_SUITE_P(Modes, TargetFolderRoad,
                         ::testing::Values(TargetFolderCase{"copy-into-dest", "复制并改名到…", true},
                                           TargetFolderCase{"move-into-dest", "改名后移动到…", false}),
                         [](const auto& info) { return std::string(info.param.copies ? "Copy" : "Move"); });

// ---- A second start over names an earlier start resolved ----

TEST_F(DiskNamesRoad, ASecondStartKeepsTheNamesTheFirstResolved) {
    storeResolveSetting(true);
    const fs::path folder = EndToEndHome::freshFolder("resolved-twice") + "/files";
    write(folder, namedFiles({"a.JPG", "b.JPG", "c.JPG"}));
    ASSERT_NO_FATAL_FAILURE(start("resolved-twice"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 3));
    ASSERT_NO_FATAL_FAILURE(nameEveryRow("same"));
    ASSERT_EQ(startAndWait("first"), Phase::succeeded) << workspace().operationStatus().message;
    const Tree first = treeOf(folder);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_TRUE(first.contains("same.JPG") && first.contains("same(1).JPG") && first.contains("same(2).JPG"))
        << describeRows();

    // The rule still names every row "same.JPG": each keeps the name it was given, none is
    // numbered again past the others.
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& row : shownRows()) {
            if (row.newName != row.originalName) return false;
        }
        return true;
    })) << describeRows();
    startAndWait("second");
    EXPECT_EQ(treeOf(folder), first);
}

// ---- The setting switched while the rows show ----

TEST_F(DiskNamesRoad, SwitchingConflictResolutionInTheSettingsNamesTheRowsAgainAtOnce) {
    storeResolveSetting(false);
    const fs::path folder = EndToEndHome::freshFolder("setting-switched") + "/files";
    write(folder, namedFiles({"a.JPG", "b.JPG"}));
    ASSERT_NO_FATAL_FAILURE(start("setting-switched"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, 2));
    ASSERT_NO_FATAL_FAILURE(nameEveryRow("dup"));
    // The first row in the list takes the name, the second finds it taken.
    const auto shows = [&](const char* second, const char* secondStatus) {
        return driver->waitFor([&] {
            const auto rows = shownRows();
            return rows.size() == 2U && rows[0].newName == "dup.JPG" && rows[0].status == "待操作" &&
                   rows[1].newName == second && rows[1].status == secondStatus;
        });
    };
    ASSERT_TRUE(shows("dup.JPG", "目标文件已存在")) << describeRows();

    // The gear, the box, the confirm button.
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("lqbatchrename-settings-button")));
    SettingsCheckboxRow* box = nullptr;
    ASSERT_TRUE(driver->waitFor([&] {
        for (auto* row : application->window().findChildren<SettingsCheckboxRow*>()) {
            if (row->isVisible() && row->accessibleName().contains(QStringLiteral("名称冲突"))) box = row;
        }
        return box != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(driver->click(box));
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("settings-confirm")));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown("settings-confirm") == nullptr; }));

    // No edit of the rules: the rows show the numbered name the start now gives.
    EXPECT_TRUE(shows("dup(1).JPG", "待操作")) << describeRows();
    driver->screenshot("resolved");
    const Tree expected = asShown(treeOf(folder));
    ASSERT_EQ(startAndWait("renamed"), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(treeOf(folder), expected);
}

// ---- A creation folder that holds one of the names ----

TEST_F(DiskNamesRoad, ACreationNameTheFolderHoldsIsMarkedBeforeTheStart) {
    storeResolveSetting(false);
    const fs::path output = EndToEndHome::freshFolder("creation-taken") + "/新建";
    fs::create_directories(output / "1report");
    std::ofstream(output / "1report" / "kept.txt") << "kept";
    ASSERT_NO_FATAL_FAILURE(start("creation-taken"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::createFolders));
    ASSERT_NO_FATAL_FAILURE(selectTab("creation-editor-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("creation-name-field"), QStringLiteral("report")));
    auto* count = driver->shown<RuleEditorNumberBox>("creation-count");
    ASSERT_NE(count, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->type(count->field(), QStringLiteral("2")));
    QTest::keyClick(count->field(), Qt::Key_Return);
    auto* folder = driver->shown<RuleEditorPathPicker>("creation-output-folder");
    ASSERT_NE(folder, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(folder->pathButton()));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(output.string()));
    ASSERT_EQ(workspace().creationResolvedOutputPath(), output.string());
    // The rows in the order of their numbers: "1report", then "2report".
    EXPECT_TRUE(driver->waitFor([&] {
        const auto rows = shownRows();
        return rows.size() == 2U && rows[0].status == "目标文件已存在" && rows[1].status == "待操作";
    })) << describeRows();
    driver->screenshot("marked");

    startAndWait("created");
    EXPECT_TRUE(fs::is_directory(output / "2report"));
    EXPECT_TRUE(fs::exists(output / "1report" / "kept.txt"));
    // One made, one refused: the dialog is not headed as a success, and nothing is drawn behind it.
    QWidget* dialog = nullptr;
    ASSERT_TRUE(driver->waitFor([&] { return (dialog = driver->shown("creation-success-dialog")) != nullptr; }));
    driver->screenshot("result");
    EXPECT_EQ(dialog->accessibleName(), QStringLiteral("处理完成"));
    EXPECT_FALSE(workspace().notices().successToast().has_value());
}

} // namespace
} // namespace LQBatchRename::Testing

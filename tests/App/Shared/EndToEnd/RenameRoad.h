#pragma once

// The rename roads through the real window, read as the user reads them: the task list's own
// texts (原文件名, 新文件名, 状态 by their column titles), the status line and toasts, and the
// files on disk. What the list shows before a start is what the disk gets after it.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "EndToEndApplication.h"
#include "EndToEndDriver.h"
#include "EndToEndHome.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "support/RoomyDesktop.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

namespace RenameRoadFiles {
namespace fs = std::filesystem;
// A folder's files: name → contents.
using Tree = std::map<std::string, std::string>;

inline Tree treeOf(const fs::path& folder) {
    Tree tree;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        tree[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tree;
}

inline void write(const fs::path& folder, const Tree& tree) {
    fs::create_directories(folder);
    for (const auto& [name, contents] : tree) std::ofstream(folder / name, std::ios::binary) << contents;
}

// Each file holds its own name, so a swapped or overwritten file shows in its contents.
inline Tree namedFiles(const std::vector<std::string>& names) {
    Tree tree;
    for (const auto& name : names) tree[name] = "contents of " + name;
    return tree;
}
} // namespace RenameRoadFiles

// One row of the task list as drawn.
struct ShownRow {
    std::string originalName;
    std::string newName;
    std::string status;
};

class RenameRoad : public ::testing::Test {
protected:
    using Phase = WorkspaceOperationPhase::Case;
    using Tree = RenameRoadFiles::Tree;

    void start(const char* road) {
        application = std::make_unique<EndToEndApplication>();
        driver = std::make_unique<EndToEndDriver>(application->window(), QString::fromUtf8(road));
        toastWatch = workspace().observe([this](const WorkspacePropertyChange& change) {
            if (change.phase == WorkspaceChangePhase::didChange &&
                change.property == WorkspacePublishedProperty::successToast && workspace().notices().successToast()) {
                // Every line of the toast, as it is drawn, one per line.
                std::string text;
                for (const auto& line : workspace().notices().successToast()->lines()) {
                    if (!text.empty()) text += '\n';
                    text += line.symbol + line.message;
                }
                toasts.push_back(text);
            }
        });
        application->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->window()));
    }
    void TearDown() override {
        toastWatch = {};
        driver.reset();
        application.reset();
    }

    Testing::ScopedRoomyDesktop desktop;

    MainWorkspaceViewModel& workspace() const { return application->workspace(); }

    void chooseOnHome(WorkspaceFeature feature) {
        ASSERT_TRUE(application->workbench().isHomeFaceShown());
        ASSERT_NO_FATAL_FAILURE(driver->click(application->workbench().homeView()->tile(feature)));
        ASSERT_TRUE(driver->waitFor([&] { return !application->workbench().isHomeFaceShown(); }));
        ASSERT_EQ(workspace().selectedFeature(), feature);
    }

    // Opens another feature through its row of the sidebar.
    void switchTo(WorkspaceFeature feature) {
        const QString name = QStringLiteral("workspace-feature-navigation-") + QString::fromUtf8(caseName(feature).data());
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown(name)));
        ASSERT_TRUE(driver->waitFor([&] { return workspace().selectedFeature() == feature && !workspace().isBusy(); }));
        QCoreApplication::processEvents();
    }

    // Clicks the undo button and confirms; false (nothing clicked) when it is hidden or disabled.
    bool undoAndConfirm(const char* step) {
        QWidget* undo = driver->shown("file-collection-undo");
        if (!undo || !undo->isEnabled()) return false;
        driver->click(undo);
        auto* confirmation = driver->shownOfType<WorkspaceConfirmationDialog>();
        EXPECT_NE(confirmation, nullptr);
        if (!confirmation) return false;
        // The sheet runs its action on a later turn and is released after it.
        QPointer<WorkspaceConfirmationDialog> sheet(confirmation);
        driver->click(confirmation->confirmButton());
        EXPECT_TRUE(driver->waitFor([&] { return sheet.isNull() && !workspace().isBusy(); }));
        QCoreApplication::processEvents();
        driver->screenshot(step);
        return true;
    }

    // Waits for the file panel to open and chooses the file `path` with it.
    void answerFilePanel(const std::string& path) const {
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(driver->waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) panel = dialog;
            }
            return panel != nullptr;
        })) << "no file panel opened";
        // The name typed into the panel's file name field, as the user may do.
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromStdString(path));
        QCoreApplication::processEvents();
        QPointer<QFileDialog> held = panel;
        static_cast<QDialog*>(panel)->accept(); // what its accept button does
        ASSERT_TRUE(driver->waitFor([&] { return !held || !held->isVisible(); })) << "the panel did not take " << path;
        QCoreApplication::processEvents();
    }

    // Adds the items of `folder` through the toolbar's folder import and its panel.
    void importFolder(const std::filesystem::path& folder, std::size_t expectedRows) {
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("toolbar-import-files-from-folders")));
        ASSERT_NO_FATAL_FAILURE(driver->answerPanel(folder.string()));
        ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == expectedRows && !workspace().isBusy(); }))
            << workspace().rows().size() << " rows";
        QCoreApplication::processEvents();
        driver->screenshot("imported");
    }

    void selectTab(const char* row, int index) {
        RuleEditorTabRow* tabs = nullptr;
        ASSERT_TRUE(driver->waitFor([&] { return (tabs = driver->shown<RuleEditorTabRow>(row)) != nullptr; })) << row;
        ASSERT_NO_FATAL_FAILURE(driver->click(tabs->tabs().at(static_cast<std::size_t>(index))));
        ASSERT_EQ(tabs->selectedIndex(), index);
    }

    QWidget* textArea(const char* name) const {
        QWidget* found = driver->shown(name);
        if (found && !qobject_cast<FormalWorkbenchTextArea*>(found)) found = found->findChild<FormalWorkbenchTextArea*>();
        return found;
    }

    // Turns the numbering of the rename tab `page` ("rename-tab-insert", …) on or off by its box.
    void setNumbering(const char* page, bool on) {
        QWidget* tab = driver->shown(page);
        ASSERT_NE(tab, nullptr) << page;
        auto* numbering = tab->findChild<RuleEditorSequenceRules*>();
        ASSERT_NE(numbering, nullptr);
        if (workspace().ruleDraft().sequenceEnabled != on) {
            ASSERT_NO_FATAL_FAILURE(driver->click(numbering->enabledBox()));
        }
        ASSERT_EQ(workspace().ruleDraft().sequenceEnabled, on);
    }

    // Clicks the title of the list column `title` in the table's header, as the pointer would.
    void clickColumnTitle(const char* title) {
        auto* table = driver->shown<QTableView>("file-collection-table");
        ASSERT_NE(table, nullptr);
        QHeaderView* header = table->horizontalHeader();
        const QAbstractItemModel* model = table->model();
        int section = -1;
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == QString::fromUtf8(title)) section = i;
        }
        ASSERT_GE(section, 0) << title;
        const QPoint at(header->sectionViewportPosition(section) + 24, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // The task list's rows as drawn, top to bottom.
    std::vector<ShownRow> shownRows() const {
        QCoreApplication::processEvents();
        auto* table = driver->shown<QTableView>("file-collection-table");
        EXPECT_NE(table, nullptr);
        if (!table) return {};
        const QAbstractItemModel* model = table->model();
        std::map<QString, int> columns;
        for (int section = 0; section < model->columnCount(); ++section) {
            columns[model->headerData(section, Qt::Horizontal).toString()] = section;
        }
        const auto text = [&](int row, const char* title) {
            const auto found = columns.find(QString::fromUtf8(title));
            return found == columns.end() ? std::string() : model->index(row, found->second).data().toString().toStdString();
        };
        std::vector<ShownRow> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            rows.push_back({text(row, "原文件名"), text(row, "新文件名"), text(row, "状态")});
        }
        return rows;
    }
    std::map<std::string, std::string> shownNewNames() const {
        std::map<std::string, std::string> names;
        for (const auto& row : shownRows()) names[row.originalName] = row.newName;
        return names;
    }
    std::set<std::string> shownStatuses() const {
        std::set<std::string> statuses;
        for (const auto& row : shownRows()) statuses.insert(row.status);
        return statuses;
    }

    // The contents of `tree` under the names the list shows for them.
    Tree asShown(const Tree& tree) const {
        const auto names = shownNewNames();
        Tree result;
        for (const auto& [name, contents] : tree) {
            const auto found = names.find(name);
            result[found == names.end() ? name : found->second] = contents;
        }
        return result;
    }

    static bool isTerminal(Phase phase) {
        return phase == Phase::succeeded || phase == Phase::partial || phase == Phase::failed ||
               phase == Phase::cancelled || phase == Phase::permissionLimited;
    }

    // Presses the start button and waits until the workbench rests; answers the phase it shows.
    Phase startAndWait(const char* step) {
        const std::size_t toastsBefore = toasts.size();
        driver->click(driver->shown("toolbar-start-button"));
        if (HasFatalFailure()) return Phase::empty;
        EXPECT_TRUE(driver->waitFor([&] {
            return !workspace().isBusy() && (isTerminal(workspace().operationStatus().phase.kind) ||
                                             toasts.size() > toastsBefore || workspace().notices().successToast());
        })) << workspace().operationStatus().message;
        QCoreApplication::processEvents();
        driver->screenshot(step);
        return workspace().operationStatus().phase.kind;
    }

    std::string lastToast() const { return toasts.empty() ? std::string() : toasts.back(); }

    std::unique_ptr<EndToEndApplication> application;
    std::unique_ptr<EndToEndDriver> driver;
    std::vector<std::string> toasts;
    WorkspaceObservationToken toastWatch;
};

} // namespace LQBatchRename::Testing

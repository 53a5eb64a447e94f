#pragma once

// The workbench's view model over the view-model tests' harness, a window to hang the faces in,
// a chooser that holds each panel until the test answers it, and a file manager that records what
// it was asked to show.

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "support/RecordingFileManager.h"
#include "support/QtTestApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

class HeldItemChooser final : public WorkspaceItemChooser {
public:
    void choose(QWidget*, const WorkspaceItemChoice& choice, Completion completion) override {
        choices.push_back(choice);
        pending = std::move(completion);
    }
    // Answers the last panel as if `paths` were chosen.
    void answer(std::vector<std::string> paths) {
        auto completion = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(completion) << "no panel is open";
        completion(std::move(paths));
    }
    std::vector<WorkspaceItemChoice> choices;
    Completion pending;
};

// Takes only folders that exist now, as the desktop's adapter does, and never reaches the desktop.
struct RecordingFileManager : Fakes::RecordingFileManager {
    RecordingFileManager() : Fakes::RecordingFileManager(true) {}
};

class WorkspaceFacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        viewModel = harness.make();
        viewModel->setIsHomeVisible(false);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
    }
    void TearDown() override {
        window.reset();
        harness.main->runAll();
        viewModel.reset();
    }

    // Rows for `count` fresh files of the scratch folder.
    void listRows(int count) {
        std::vector<WorkspaceFileRow> rows;
        for (int index = 0; index < count; ++index) {
            const std::string path = harness.scratch.path() + "/item" + std::to_string(index) + ".txt";
            std::ofstream(path) << "x";
            rows.emplace_back("r" + std::to_string(index), WorkspaceFileImportMetadata{path});
        }
        viewModel->setRows(std::move(rows));
    }
    void setBusy(bool busy) {
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(busy ? WorkspaceOperationPhase::Case::running
                                                        : WorkspaceOperationPhase::Case::editing);
        viewModel->setOperationStatus(status);
    }

    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<QWidget> window;
    HeldItemChooser chooser;
};

} // namespace LQBatchRename::Testing

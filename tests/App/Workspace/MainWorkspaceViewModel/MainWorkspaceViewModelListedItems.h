#pragma once

// Real items in a folder of the harness's scratch space, listed as the workbench's rows with their
// grants: for the tests that move items on disk and watch the rows follow.

#include "MainWorkspaceViewModelHarness.h"

#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace LQBatchRename::Testing {

class ListedItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = harness.scratch.path() + "/items";
        ::mkdir(root.c_str(), 0755);
        viewModel = harness.make();
    }
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    void makeFolder(const std::string& relative) const { ::mkdir(path(relative).c_str(), 0755); }
    void makeFile(const std::string& relative) const { std::ofstream(path(relative)) << "x"; }
    void moveOnDisk(const std::string& from, const std::string& to) const {
        ASSERT_EQ(std::rename(path(from).c_str(), path(to).c_str()), 0) << from;
    }
    // Lists the items (each with its grant) in `feature`, with `status` when one is given.
    void list(WorkspaceFeature feature, const std::vector<std::pair<std::string, std::string>>& idsAndPaths,
              std::optional<WorkspaceRowStatus> status = std::nullopt) {
        viewModel->setSelectedFeature(feature);
        std::vector<WorkspaceFileRow> rows;
        std::vector<std::string> urls;
        for (const auto& [id, relative] : idsAndPaths) {
            rows.emplace_back(id, path(relative));
            if (status) rows.back().status = *status;
            urls.push_back(path(relative));
        }
        viewModel->importedAccess().retain(urls);
        viewModel->setRows(std::move(rows));
    }
    const WorkspaceFileRow& row(const std::string& id) const {
        for (const auto& r : viewModel->rows()) {
            if (r.id() == id) return r;
        }
        throw std::out_of_range(id);
    }

    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::string root;
};

} // namespace LQBatchRename::Testing

/*
 * Checks the view model's starting values, the notifications its setters send, and how a given
 * personal folder path is stored. Each test builds its own harness and takes a new view model from
 * it, so no state carries over between tests. One edit is heard twice, as willChange before the
 * value is written and as didChange after it, which is why the expected counts and indexes go up
 * in twos.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "MainWorkspaceViewModelHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace LQBatchRename::Testing {
namespace {

using Property = WorkspacePublishedProperty;

TEST(MainWorkspaceViewModelState, FreshInstanceShowsTheHomeScreenOverAnEmptyFileRenameList) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_TRUE(viewModel->isHomeVisible());
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::empty));
    EXPECT_EQ(viewModel->operationStatus().message, "添加文件或文件夹以开始");
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件");
    EXPECT_EQ(viewModel->extractionDraft().outputName, "文件名提取");
    EXPECT_EQ(viewModel->attributeDraft().creationTime, harness.clock->now());
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), "文件名不能包含下列任意字符：\n\\/|\"*:?<>");
    // size() counts UTF-8 bytes, not characters: 14 Chinese characters of 3 bytes make 42, then
    // the line break and 9 ASCII symbols bring it to 52.
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage().size(), 52u);
    EXPECT_EQ(viewModel->sourceRevision(), 0);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
}

TEST(MainWorkspaceViewModelState, ObserversHearEveryChangeBeforeAndAfterUntilTheirTokenIsDropped) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    std::vector<std::pair<WorkspacePropertyChange, bool>> heard; // the change, and whether it was applied yet
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        // Reading the property inside the callback shows which side of the write the call is on:
        // still false at willChange, already true at didChange.
        heard.emplace_back(change, viewModel->isDropTargeted());
    });

    viewModel->setIsDropTargeted(true);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, (WorkspacePropertyChange{Property::isDropTargeted, WorkspaceChangePhase::willChange}));
    EXPECT_FALSE(heard[0].second);
    EXPECT_EQ(heard[1].first, (WorkspacePropertyChange{Property::isDropTargeted, WorkspaceChangePhase::didChange}));
    EXPECT_TRUE(heard[1].second);

    token.reset();
    viewModel->setIsDropTargeted(false);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(MainWorkspaceViewModelState, RowEditsNameTheRowsTheyTouch) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->setRows({WorkspaceFileRow("a", WorkspaceFileImportMetadata{"/x/a.txt"}),
                        WorkspaceFileRow("b", WorkspaceFileImportMetadata{"/x/b.txt"})});
    const WorkspaceRowsChange second{WorkspaceRowsChange::Kind::updated, 1, 1};
    viewModel->editRows(second, [](std::vector<WorkspaceFileRow>& rows) { rows[1].isSelected = true; });

    // The recorder was attached before setRows, so entries 0 and 1 belong to that call and 2 and 3
    // to editRows.
    ASSERT_EQ(recorder.changes.size(), 4u);
    // Replacing the whole list reports the default rows change, which names no particular rows.
    EXPECT_EQ(recorder.changes[1].rows, WorkspaceRowsChange{});
    EXPECT_EQ(recorder.changes[3].rows, second);
    EXPECT_EQ(viewModel->list().selectedCount(), 1);
}

TEST(MainWorkspaceViewModelState, AnObserverMayDropItsOwnTokenWhileBeingCalled) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    int calls = 0;
    // Declared before observe so that the callback can capture it by reference and reset it later.
    WorkspaceObservationToken token;
    token = viewModel->observe([&](const WorkspacePropertyChange&) {
        ++calls;
        token.reset();
    });
    viewModel->setIsHomeVisible(false);
    viewModel->setIsHomeVisible(true);
    // The token is dropped during the first willChange, so even the didChange of that same edit is
    // not delivered.
    EXPECT_EQ(calls, 1);
}

TEST(MainWorkspaceViewModelState, PersonalFolderIsStoredResolvedAndAbsentStaysAbsent) {
    MainWorkspaceViewModelHarness harness;
    const auto real = harness.scratch.path() + "/home";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, harness.scratch.path() + "/link");

    // Both the symlink and the trailing slash are gone from the stored path.
    EXPECT_EQ(harness.make(false, harness.scratch.path() + "/link/")->personalDirectoryURL(), real);
    EXPECT_EQ(harness.make(false, std::nullopt)->personalDirectoryURL(), std::nullopt);
}

} // namespace
} // namespace LQBatchRename::Testing

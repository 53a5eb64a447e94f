#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "MainWorkspaceViewModelListedItems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Testing {
namespace {

using namespace BatchRenameCore;

class SourceLocationsTest : public ListedItemsTest {
protected:
    void bindPlan() {
        const auto id = *UUID::parse("11111111-1111-4111-8111-111111111111");
        const OperationRequestV1 request(id, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::preview,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         DigestV1(std::string(64, 'a')));
        const BatchPlanV1 plan(id, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
        viewModel->preview().setActivePlan(WorkspacePlanBinding(request, plan, viewModel->sourceRevision()));
    }
};

TEST_F(SourceLocationsTest, RowsFollowItemsRenamedOutside) {
    makeFile("a.txt");
    makeFile("b.txt");
    ::mkdir(path("folder").c_str(), 0755);
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}, {"b", "b.txt"}});
    auto rows = viewModel->rows();
    viewModel->setRows(rows);
    bindPlan();
    moveOnDisk("a.txt", "renamed-a.txt");
    moveOnDisk("b.txt", "renamed-b.txt");
    const auto revision = viewModel->sourceRevision();

    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());

    EXPECT_EQ(row("a").sourceURL(), path("renamed-a.txt"));
    EXPECT_EQ(row("a").originalName, "renamed-a.txt");
    EXPECT_EQ(row("a").parentPath, root);
    EXPECT_TRUE(row("a").modifiedAt.has_value());
    EXPECT_EQ(row("b").originalName, "renamed-b.txt");
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());

    // A folder row renamed outside follows as well.
    ::mkdir(path("d1").c_str(), 0755);
    list(WorkspaceFeature::folderRename, {{"d", "d1"}});
    moveOnDisk("d1", "d2");
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(row("d").sourceURL(), path("d2"));
    EXPECT_EQ(row("d").originalName, "d2");
}

TEST_F(SourceLocationsTest, NothingMovedWritesNothingAndKeepsThePlan) {
    makeFile("a.txt");
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}});
    bindPlan();
    const auto revision = viewModel->sourceRevision();
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(viewModel->sourceRevision(), revision);
    EXPECT_TRUE(viewModel->preview().activePlan().has_value());
}

TEST_F(SourceLocationsTest, VanishedItemsStopTheOperationWithTheirRowsBlocked) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeFile(name);
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}, {"b", "b.txt"}, {"c", "c.txt"}});
    bindPlan();
    ASSERT_EQ(std::remove(path("a.txt").c_str()), 0);
    ASSERT_EQ(std::remove(path("c.txt").c_str()), 0);
    const auto revision = viewModel->sourceRevision();

    EXPECT_FALSE(viewModel->refreshImportedSourceLocations());

    EXPECT_EQ(row("a").status, WorkspaceRowStatus::blocked());
    EXPECT_EQ(row("c").status, WorkspaceRowStatus::blocked());
    EXPECT_NE(row("b").status, WorkspaceRowStatus::blocked());
    const std::string message = "有 2 个项目的位置或权限已变化，请重新添加后再试";
    EXPECT_EQ(viewModel->operationStatus().message, message);
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
}

TEST_F(SourceLocationsTest, CreationFeaturesAndEmptyListsGoOn) {
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->setRows({WorkspaceFileRow::planned("p", "new.txt", path("nowhere"), false)});
    const auto revision = viewModel->sourceRevision();
    EXPECT_TRUE(viewModel->refreshImportedSourceLocations());
    EXPECT_EQ(viewModel->sourceRevision(), revision);
}

// A list long enough to be checked on the workers: files "f000" … listed as rows "r000" ….
class LongListLocationsTest : public SourceLocationsTest {
protected:
    static constexpr std::size_t kCount = MainWorkspaceViewModel::backgroundSourceLocationCheckRowThreshold + 44;
    static std::string name(std::size_t i) {
        char text[8];
        std::snprintf(text, sizeof text, "%03zu", i);
        return text;
    }
    void listFiles() {
        std::vector<std::pair<std::string, std::string>> items;
        for (std::size_t i = 0; i < kCount; ++i) {
            makeFile("f" + name(i));
            items.emplace_back("r" + name(i), "f" + name(i));
        }
        list(WorkspaceFeature::fileRename, items);
    }
    bool settle() {
        return driveUntil(harness, [&] { return !viewModel->isSourceLocationCheckUnderWay(); });
    }
    // A rename list long enough to be named on the workers, rows "q<i>" over files "g<10000+i>", each
    // showing the name "X-" + its file's.
    static constexpr std::size_t kRenameCount = WorkspacePreviewPart::backgroundLocalPreviewRowThreshold + 52;
    void listNamedRenameRows() {
        std::vector<std::pair<std::string, std::string>> items;
        for (std::size_t i = 0; i < kRenameCount; ++i) {
            const std::string file = "g" + std::to_string(10000 + i);
            makeFile(file);
            items.emplace_back("q" + std::to_string(i), file);
        }
        list(WorkspaceFeature::fileRename, items);
        auto draft = viewModel->ruleDraft();
        draft.selectedTab = WorkspaceRuleTab::insert;
        draft.insertText = "X-";
        draft.sequenceEnabled = false;
        viewModel->setRuleDraft(draft);
        ASSERT_TRUE(driveUntil(harness, [&] { return row("q0").previewName == "X-g10000"; }));
    }
    const std::vector<WorkspacePreviewIntent>& previews() const { return harness.actions->previews; }
    // The rows as the preview request names them.
    std::vector<std::string> requestedURLs(const WorkspacePreviewIntent& intent) const {
        std::vector<std::string> urls;
        for (const auto& selection : intent.selections) urls.push_back(selection.sourceURL);
        return urls;
    }
    std::vector<std::string> listedURLs() const {
        std::vector<std::string> urls;
        for (const auto& r : viewModel->rows()) urls.push_back(r.sourceURL());
        return urls;
    }
};

TEST_F(LongListLocationsTest, TheAnswerArrivesOnALaterTurnAndAMovedFileIsFollowed) {
    listFiles();
    moveOnDisk("f010", "moved-f010");

    viewModel->startPrimaryAction();

    // The press returns with the check under way: no preview yet, the workbench shows it is busy.
    EXPECT_TRUE(viewModel->isSourceLocationCheckUnderWay());
    EXPECT_TRUE(viewModel->isBusy());
    EXPECT_EQ(viewModel->operationStatus().message, "正在检查文件位置…");
    EXPECT_TRUE(previews().empty());
    // A second press meanwhile starts nothing of its own.
    viewModel->startPrimaryAction();
    viewModel->requestPreview();

    ASSERT_TRUE(settle());
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(row("r010").sourceURL(), path("moved-f010"));
    EXPECT_EQ(row("r010").originalName, "moved-f010");
    EXPECT_TRUE(row("r010").modifiedAt.has_value());
    EXPECT_EQ(row("r011").sourceURL(), path("f011"));
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
    EXPECT_TRUE(viewModel->pendingExecuteAfterPreview());
    EXPECT_EQ(viewModel->operationStatus().phase.kind, WorkspaceOperationPhase::Case::previewing);
}

// Rows listed through a linked folder, or naming a link themselves, are checked on the workers as
// they would be one by one: each follows to where its item lies with every link resolved, and the
// rows around them stay as they are.
TEST_F(LongListLocationsTest, RowsReachedThroughLinksFollowToTheResolvedPaths) {
    makeFolder("real");
    makeFile("real/inside");
    makeFile("target");
    ASSERT_EQ(::symlink(path("real").c_str(), path("via").c_str()), 0);
    ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t i = 0; i < kCount; ++i) {
        makeFile("f" + name(i));
        items.emplace_back("r" + name(i), "f" + name(i));
        if (i == 100) items.emplace_back("through", "via/inside");
        if (i == 101) items.emplace_back("link", "link");
    }
    list(WorkspaceFeature::fileRename, items);

    viewModel->startPrimaryAction();
    ASSERT_TRUE(settle());

    const auto resolved = [&](const std::string& relative) { return std::filesystem::canonical(path(relative)).string(); };
    EXPECT_EQ(row("through").sourceURL(), resolved("real/inside"));
    EXPECT_EQ(row("link").sourceURL(), resolved("target"));
    EXPECT_EQ(row("r100").sourceURL(), path("f100"));
    EXPECT_EQ(row("r102").sourceURL(), path("f102"));
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
}

TEST_F(LongListLocationsTest, AMissingFileBlocksItsRowAndNoPreviewIsAskedFor) {
    listFiles();
    ASSERT_EQ(std::remove(path("f200").c_str()), 0);

    viewModel->startPrimaryAction();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(previews().empty());
    EXPECT_EQ(row("r200").status, WorkspaceRowStatus::blocked());
    EXPECT_NE(row("r199").status, WorkspaceRowStatus::blocked());
    const std::string message = "有 1 个项目的位置或权限已变化，请重新添加后再试";
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
    EXPECT_FALSE(viewModel->isBusy());
}

TEST_F(LongListLocationsTest, AListChangedDuringTheCheckIsCheckedAgainBeforeThePreview) {
    listFiles();
    moveOnDisk("f010", "moved-f010");
    viewModel->startPrimaryAction();
    ASSERT_TRUE(viewModel->isSourceLocationCheckUnderWay());

    // The first row leaves the list while the check runs: every later row moves up one place.
    auto rows = viewModel->rows();
    rows.erase(rows.begin());
    viewModel->setRows(std::move(rows));

    ASSERT_TRUE(settle());
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(viewModel->rows().size(), kCount - 1);
    // Each row shows its own item: the moved file's new place went to its row, no other.
    EXPECT_EQ(row("r010").sourceURL(), path("moved-f010"));
    EXPECT_EQ(row("r009").sourceURL(), path("f009"));
    EXPECT_EQ(row("r011").sourceURL(), path("f011"));
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
}

// The workers read the rows in place: a row that gives way to another item while they read keeps
// its own item, and the request names what is listed, not what was read.
TEST_F(LongListLocationsTest, AnItemPutInARowsPlaceDuringTheCheckKeepsItsOwnLocation) {
    listFiles();
    makeFile("extra");
    moveOnDisk("f010", "moved-f010");
    viewModel->startPrimaryAction();
    ASSERT_TRUE(viewModel->isSourceLocationCheckUnderWay());

    // As many rows as before, each in its place, but the one the check finds moved is another item.
    auto rows = viewModel->rows();
    rows[10] = WorkspaceFileRow("r-extra", path("extra"));
    viewModel->importedAccess().retain({path("extra")});
    viewModel->setRows(std::move(rows));

    ASSERT_TRUE(settle());
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(row("r-extra").sourceURL(), path("extra"));
    EXPECT_EQ(row("r-extra").originalName, "extra");
    EXPECT_EQ(row("r011").sourceURL(), path("f011"));
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
}

TEST_F(LongListLocationsTest, AListEmptiedDuringTheCheckRefusesThePress) {
    listFiles();
    viewModel->startPrimaryAction();
    ASSERT_TRUE(viewModel->isSourceLocationCheckUnderWay());
    viewModel->setRows({});

    ASSERT_TRUE(settle());
    EXPECT_TRUE(previews().empty());
    EXPECT_FALSE(viewModel->pendingExecuteAfterPreview());
    EXPECT_EQ(viewModel->operationStatus().message, "检查文件位置时列表已更改，请重新开始");
    EXPECT_FALSE(viewModel->isBusy());
}

// A rename list long enough to be named on the workers: the press asks for the preview once
// every row shows its new name, the moved file's included. The rule inputs kept for the rows serve
// that naming: the check makes no second copy of every row's (it would be held through the whole
// batch), and the moved row's kept input follows its file.
TEST_F(LongListLocationsTest, ALongRenameListIsNamedBeforeItsPreviewIsAskedFor) {
    const std::size_t count = kRenameCount;
    ASSERT_NO_FATAL_FAILURE(listNamedRenameRows());
    ASSERT_TRUE(viewModel->preview().keepsCurrentRuleInputs());
    // Only its address: a reference held here would keep the workbench from updating it in place.
    const void* const kept = viewModel->preview().keptRuleInputs().get();
    ASSERT_NE(kept, nullptr);
    moveOnDisk("g10007", "moved");
    // Each row's name as the preview request found it.
    std::vector<std::string> namesAtRequest;
    harness.actions->onPreview = [&](const WorkspacePreviewIntent&) {
        for (const auto& r : viewModel->rows()) namesAtRequest.push_back(r.previewName);
    };

    viewModel->startPrimaryAction();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(driveUntil(harness, [&] { return !previews().empty(); }));
    harness.main->runAll();

    ASSERT_EQ(previews().size(), 1u);
    ASSERT_EQ(namesAtRequest.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string expected = i == 7 ? "X-moved" : "X-g" + std::to_string(10000 + i);
        ASSERT_EQ(namesAtRequest[i], expected) << i;
    }
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
    EXPECT_EQ(row("q7").sourceURL(), path("moved"));
    const auto inputs = viewModel->preview().keptRuleInputs();
    EXPECT_EQ(inputs.get(), kept) << "the rule inputs were made again";
    ASSERT_EQ(inputs->size(), count);
    EXPECT_EQ((*inputs)[7].baseName, "moved");
    EXPECT_EQ((*inputs)[8].baseName, "g10008");
    EXPECT_TRUE(viewModel->pendingExecuteAfterPreview());
    EXPECT_EQ(viewModel->operationStatus().phase.kind, WorkspaceOperationPhase::Case::previewing);
    EXPECT_EQ(viewModel->operationStatus().message, "正在生成不可变操作计划…");
}

// The check's workers make the long list's rule inputs as they read the rows: a row given another
// item meanwhile is named from that item, every other row from its own.
TEST_F(LongListLocationsTest, ARowGivenAnotherItemDuringTheCheckIsNamedFromThatItem) {
    const std::size_t count = kRenameCount;
    ASSERT_NO_FATAL_FAILURE(listNamedRenameRows());
    makeFile("other");
    moveOnDisk("g10003", "moved");
    std::vector<std::string> namesAtRequest;
    harness.actions->onPreview = [&](const WorkspacePreviewIntent&) {
        for (const auto& r : viewModel->rows()) namesAtRequest.push_back(r.previewName);
    };

    viewModel->startPrimaryAction();
    ASSERT_TRUE(viewModel->isSourceLocationCheckUnderWay());
    auto rows = viewModel->rows();
    rows[5] = WorkspaceFileRow("q5", path("other"));
    viewModel->importedAccess().retain({path("other")});
    viewModel->setRows(std::move(rows));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(driveUntil(harness, [&] { return !previews().empty(); }));
    harness.main->runAll();

    ASSERT_EQ(previews().size(), 1u);
    ASSERT_EQ(namesAtRequest.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string expected = i == 3 ? "X-moved" : i == 5 ? "X-other" : "X-g" + std::to_string(10000 + i);
        ASSERT_EQ(namesAtRequest[i], expected) << i;
    }
    EXPECT_EQ(requestedURLs(previews()[0]), listedURLs());
}

} // namespace
} // namespace LQBatchRename::Testing

/*
 * Covers a drop from outside the application at three levels: turning one URL into a path, judging
 * a whole offer, and importing it into a live view model. receive() returns whether the drop was
 * taken, and a refused drop leaves the rows alone. An accepted one reports its loading progress
 * before receive() returns, but the rows arrive through work that the harness has to drive. Tests
 * therefore call settle() before they look at rows or the final status message.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

// Scheme and host are matched without regard to case, and the host may be absent or localhost. A
// missing leading slash, a query, a zero byte or a malformed escape such as "%2" makes the whole
// URL fail, with no partial path returned.
TEST(WorkspaceExternalFileDropURLs, OnlyLocalFileURLsLoadAsAbsolutePaths) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/a/b.txt", "/home/a/b.txt"},
        {"file://localhost/home/a", "/home/a"},
        {"FILE://LocalHost/x", "/x"},
        {"file:/single/slash", "/single/slash"},
        {"file:///with%20space%E6%96%87 ", "/with space文 "}, // a trailing space is part of the name
        {"file:///line/end\r\n", "/line/end"},
        {"sftp://host/home/a", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"file://otherhost/home/a", std::nullopt},
        {"file://localhost.evil/a", std::nullopt},
        {"file:relative/path", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
        {"file:///broken%2", std::nullopt},
        {"file:///bad%zzescape", std::nullopt},
        {"file:///query?x=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceExternalFileDrop::loadFileURL(c.url), c.path) << c.url;
    }
    // Declaring a file URL is weaker than loading one: another host passes here but gives no path
    // in the table above. Such entries are how an import can contain items that fail.
    EXPECT_TRUE(WorkspaceExternalFileDrop::declaresFileURL("file://otherhost/a"));
    EXPECT_FALSE(WorkspaceExternalFileDrop::declaresFileURL("sftp://host/a"));
}

// The cases also fix the order of the checks. Folder creation refuses silently even while busy,
// and busy comes before the own row type. An own-row drag is counted only if it also carries URLs.
TEST(WorkspaceExternalFileDropClassifier, RefusesBusyForeignAndOwnRowDragsAndFolderCreation) {
    using V = WorkspaceDropVerdict;
    // One loadable entry is enough to accept the offer, even with a remote one beside it.
    const WorkspaceDragOffer local{{"file:///a", "sftp://h/b"}, false};
    // Neither entry loads: one has another scheme, the other names another host.
    const WorkspaceDragOffer remoteOnly{{"sftp://h/b", "file://other/c"}, false};
    const WorkspaceDragOffer ownRowWithFiles{{"file:///a"}, true};
    const WorkspaceDragOffer ownRowOnly{{}, true};
    struct Case {
        const char* name;
        WorkspaceDragOffer offer;
        WorkspaceFeature feature;
        bool busy;
        V verdict;
    };
    const Case cases[] = {
        {"local files", local, WorkspaceFeature::fileRename, false, V::accept},
        {"file creation takes files", local, WorkspaceFeature::createFiles, false, V::accept},
        {"busy", local, WorkspaceFeature::fileRename, true, V::refuseBusy},
        {"busy with the own row type", ownRowWithFiles, WorkspaceFeature::fileRename, true, V::refuseBusy},
        {"no local file", remoteOnly, WorkspaceFeature::folderRename, false, V::refuseCounted},
        {"own row type with files", ownRowWithFiles, WorkspaceFeature::fileRename, false, V::refuseCounted},
        {"own row type alone", ownRowOnly, WorkspaceFeature::fileRename, false, V::refuseSilently},
        {"folder creation", local, WorkspaceFeature::createFolders, false, V::refuseSilently},
        {"folder creation while busy", local, WorkspaceFeature::createFolders, true, V::refuseSilently},
        {"nothing offered", WorkspaceDragOffer{}, WorkspaceFeature::fileRename, false, V::refuseSilently},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceExternalFileDrop::classify(c.offer, c.feature, c.busy), c.verdict) << c.name;
    }
}

class ExternalFileDrop : public ::testing::Test {
protected:
    void SetUp() override {
        viewModel = harness.make();
        viewModel->setIsHomeVisible(false);
        // Runs the work queued by the setup so that a test starts from a settled view model.
        harness.main->runAll();
    }
    void TearDown() override {
        // Queued work may still refer to the view model, so it is run while the object is alive.
        harness.main->runAll();
        viewModel.reset();
    }
    std::string file(const std::string& name) {
        const std::string path = harness.scratch.path() + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    // The result has to be asserted, because rows read during an unfinished import would be
    // incomplete.
    bool settle() {
        return driveUntil(harness, [&] { return !viewModel->isBusy(); });
    }
    std::vector<std::string> rowPaths() const {
        std::vector<std::string> paths;
        for (const auto& row : viewModel->rows()) paths.push_back(row.sourceURL());
        return paths;
    }

    // The view model fills the first two places of the site itself, and its import part fills the
    // third.
    WorkspaceDropSite site() { return {*viewModel, *viewModel, viewModel->imports()}; }

    MainWorkspaceViewModelHarness harness;
    // Declared after the harness that makes it, so it is destroyed first.
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

TEST_F(ExternalFileDrop, LocalFilesAreImportedInOrderAndForeignOnesCounted) {
    const std::string a = file("a.txt"), b = file("b b.txt"), c = file("c.txt");
    // The file with a space in its name is offered percent-encoded and must come back as the plain
    // path. The sftp entry sits between local ones to show that skipping it keeps the order of the
    // rest.
    const WorkspaceDragOffer offer{{"file://" + a, "sftp://host/x.txt", "file://" + harness.scratch.path() + "/b%20b.txt",
                                    "file://" + c},
                                   false};
    // Imitates the highlight left by hovering; receive() has to clear it at once, not when the
    // import ends.
    viewModel->setIsDropTargeted(true);
    EXPECT_TRUE(WorkspaceExternalFileDrop::receive(offer, site()));
    EXPECT_FALSE(viewModel->isDropTargeted());
    ASSERT_TRUE(settle());
    EXPECT_EQ(rowPaths(), (std::vector<std::string>{a, b, c}));
    // Four entries were offered and three loaded, so exactly one is counted as filtered.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 3 项，另有 1 项无法识别或无法读取");
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
}

TEST_F(ExternalFileDrop, LoadingFillsTheFirstFifthOneItemAtATime) {
    const std::string a = file("a.txt"), c = file("c.txt");
    std::vector<double> fractions;
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        // Only values already in place are recorded, and the indeterminate state is left out
        // because it has no meaningful fraction.
        if (change.phase == WorkspaceChangePhase::didChange &&
            change.property == WorkspacePublishedProperty::importProgress && viewModel->imports().importProgress() &&
            !viewModel->imports().importProgress()->isIndeterminate()) {
            fractions.push_back(viewModel->imports().importProgress()->fractionCompleted());
        }
    });
    // The middle entry names a file on another host: it declares a file URL and fails to load.
    const WorkspaceDragOffer offer{{"file://" + a, "file://elsewhere/x", "file://" + c}, false};
    EXPECT_TRUE(WorkspaceExternalFileDrop::receive(offer, site()));
    // Checked before settle(), so all loading steps must be reported inside receive(). More values
    // are allowed, but the first three must be the loading steps.
    ASSERT_GE(fractions.size(), 3U);
    // Loading owns the range from 0 to 0.2, split evenly over three entries: 0.2 / 3, then 0.4 /
    // 3, then 0.2. The middle entry fails and still moves the bar by its share.
    EXPECT_DOUBLE_EQ(fractions[0], 0.2 / 3);
    EXPECT_DOUBLE_EQ(fractions[1], 0.4 / 3);
    EXPECT_DOUBLE_EQ(fractions[2], 0.2);
    ASSERT_TRUE(settle());
    token.reset();
    EXPECT_EQ(rowPaths(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(viewModel->operationStatus().message, "已添加 2 项，另有 1 项无法识别或无法读取");
}

TEST_F(ExternalFileDrop, NothingLoadableEndsWithAFailureAndClearsTheProgress) {
    // A drop with no local file at all is refused at the door; the import path still ends cleanly
    // when every entry that declared a file URL fails to load.
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file://elsewhere/x", "ftp://h/y"}, false}, site()));
    // Both refused entries are counted, the one on another host as well as the ftp one.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 2);
    // Enters the import path directly, because receive() would turn this offer away before loading
    // began.
    viewModel->imports().beginExternalDrop(1);
    WorkspaceExternalFileDrop::importDroppedItems({"file://elsewhere/x"}, 1, viewModel->imports());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(viewModel->rows().empty());
    // The count rises from 2 to 4: one for the entry that fails to load and one for the 1 passed
    // in beside it.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 4);
    EXPECT_EQ(viewModel->operationStatus().message, "拖入失败：无法读取文件");
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
}

TEST_F(ExternalFileDrop, RefusedDropsImportNothingAndCountOnlyWhenTheyOfferItems) {
    const std::string a = file("a.txt");
    const std::string before = viewModel->operationStatus().message;

    auto status = viewModel->operationStatus();
    // A running phase is what makes the view model busy for this drop; the phase goes back to
    // editing below so that the later drops are refused for other reasons.
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    viewModel->setOperationStatus(status);
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file://" + a, "file://" + a}, false}, site()));
    // Busy: not counted as unrecognised; the busy reason is given instead.
    EXPECT_EQ(viewModel->imports().importFilterCount(), 0);
    EXPECT_EQ(viewModel->operationStatus().message, "当前正在处理，请等处理结束后再拖入");
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    viewModel->setOperationStatus(status);

    // The flag marks the application's own row type. With a file beside it the offer is refused
    // but still counted, taking the count from 0 to 1.
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file://" + a}, true}, site()));
    EXPECT_EQ(viewModel->imports().importFilterCount(), 1);

    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    harness.main->runAll();
    // Read after the switch and its queued work, so the comparison below sees only the effect of
    // the drop.
    const auto filtered = viewModel->imports().importFilterCount();
    EXPECT_FALSE(WorkspaceExternalFileDrop::receive({{"file://" + a}, false}, site()));
    EXPECT_EQ(viewModel->imports().importFilterCount(), filtered);
    EXPECT_FALSE(viewModel->imports().importProgress().has_value());
    // An import started by mistake might still be queued; running it now would make its rows
    // visible to the last check.
    harness.main->runAll();
    EXPECT_TRUE(viewModel->rows().empty());
}

TEST_F(ExternalFileDrop, FolderCreationNeverShowsTheHighlight) {
    // Under the initial feature the highlight turns on, which gives the later refusals something
    // to differ from.
    WorkspaceExternalFileDrop::setTargeted(site(), true);
    EXPECT_TRUE(WorkspaceExternalFileDrop::isTargeted(*viewModel));
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel->setIsDropTargeted(true); // left over from before
    // The stored flag is true at this point, so the answer must also take the selected feature
    // into account.
    EXPECT_FALSE(WorkspaceExternalFileDrop::isTargeted(*viewModel));
    // Asking for the highlight under folder creation clears the leftover flag instead of keeping
    // it.
    WorkspaceExternalFileDrop::setTargeted(site(), true);
    EXPECT_FALSE(viewModel->isDropTargeted());
}

} // namespace
} // namespace LQBatchRename::Testing

/*
 * Checks when starting a rename stops to ask for access to the folders that hold the listed items,
 * and what each answer to that prompt leads to. A test builds a StartFixture, gives the rows a new
 * name, lists files and calls startPrimaryAction(), then reads the open request, the operation
 * status, the recorded previews and the log. With several folders inside the personal folder, a
 * scope choice comes first and is followed by either one personal-folder prompt or one exact
 * prompt per folder. The preview goes out only after the last needed grant, while a refusal, a
 * failed grant or a cancel closes the prompt without one.
 */
#include "MainWorkspaceViewModelStartSupport.h"

#include "App/Workspace/RenameRuleOperationLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace LQBatchRename::Testing {
namespace {

using MainWorkspaceViewModelSourceAuthorizationKind = WorkspaceSourceMutationAuthorizationKind;

// Turns on the source folder check that the prompts depend on. With no personal folder there is no
// wider folder to offer, and with persists left false a personal-folder grant cannot be saved,
// which the failure test further down relies on.
StartFixture::Options appStore(std::optional<std::string> personal = std::nullopt, bool persists = false) {
    return {.requiresSourceParentAuthorization = true, .personalDirectory = std::move(personal), .persistsFolderGrants = persists};
}

// Prompts carry real paths, so expected paths must be resolved the same way before comparing. The
// weak form also accepts a path whose last parts do not exist, where the strict form would report
// an error.
std::string canonical(const std::string& path) { return std::filesystem::weakly_canonical(path).string(); }

// Gives the rows a new name to take. The draft is copied, changed in one field and set back whole,
// so the other rule settings keep their values.
void nameEveryFile(StartFixture& fixture) {
    auto draft = fixture.viewModel->ruleDraft();
    draft.customName = "报告";
    fixture.viewModel->setRuleDraft(draft);
}

// Matches part of a message within one log category, so callers can pass just the fragment they
// care about, such as "remaining=2".
bool anyLine(const StartFixture& fixture, const std::string& text) {
    return fixture.log.anyMessageContains(text, "RenameRuleOperation");
}

// Expected both as the reason inside the permission-limited phase and as the status message.
// Folder renames use another wording, checked in the cancel tests.
const std::string kFileRenameNeedsGrant = "需要授权文件所在文件夹后才能重命名";

// MARK: - When grants are asked for

TEST(MainWorkspaceViewModelSourceAuthorization, WithoutTheAppStoreChannelNothingIsAskedAndThePreviewGoesOut) {
    // The options are written out here instead of using appStore(), so source authorization is not
    // requested. The files span three folders, one of them outside the personal folder, and still
    // no prompt may appear.
    StartFixture fixture({.personalDirectory = "home"});
    nameEveryFile(fixture);
    fixture.listFiles({"home/a/x.txt", "home/b/y.txt", "elsewhere/z.txt"});

    fixture.viewModel->startPrimaryAction();

    EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(fixture.harness.actions->previews.size(), 1u);
    EXPECT_TRUE(fixture.viewModel->pendingExecuteAfterPreview());
}

TEST(MainWorkspaceViewModelSourceAuthorization, OnlyRenamesThatChangeTheSourceFolderAsk) {
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        std::function<void(StartFixture&)> prepare;
        bool asks;
    };
    // The returned lambda captures mode by value because it runs in the loop below, long after
    // this call has returned. Path and grant ID are set alike for move and copy, so those two
    // cases differ only in the mode.
    auto destination = [](FileProcessingModeV1 mode) {
        return [mode](StartFixture& f) {
            f.viewModel->setProcessingMode(mode);
            f.viewModel->setProcessingDestinationPath(f.makeFolder("dest"));
            f.viewModel->setProcessingDestinationGrantID("destination:dest");
        };
    };
    // What decides is whether an item's name or place in its source folder changes. Renaming in
    // place and moving both alter that folder and ask; copying leaves the source where it was, and
    // changing a creation time renames nothing, so both go straight to the preview.
    const std::vector<Case> cases{
        {"InPlace", WorkspaceFeature::fileRename, [](StartFixture&) {}, true},
        {"MoveToFolder", WorkspaceFeature::fileRename, destination(FileProcessingModeV1::moveToFolder), true},
        {"CopyToFolder", WorkspaceFeature::fileRename, destination(FileProcessingModeV1::copyToFolder), false},
        {"Attributes", WorkspaceFeature::fileAttributes,
         [](StartFixture& f) {
             auto draft = f.viewModel->attributeDraft();
             draft.changeCreationTime = true;
             f.viewModel->setAttributeDraft(draft);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture fixture(appStore());
        fixture.viewModel->setSelectedFeature(c.feature);
        nameEveryFile(fixture);
        c.prepare(fixture);
        fixture.listFiles({"items/x.txt"});

        fixture.viewModel->startPrimaryAction();

        // The prompt and the preview exclude each other: an asking case has a request, 0 previews
        // and no pending execution, and a case that does not ask has no request, 1 preview and a
        // pending execution.
        EXPECT_EQ(fixture.viewModel->sourceMutationAuthorizationRequest().has_value(), c.asks);
        EXPECT_EQ(fixture.harness.actions->previews.size(), c.asks ? 0u : 1u);
        EXPECT_EQ(fixture.viewModel->pendingExecuteAfterPreview(), !c.asks);
        if (c.asks) {
            EXPECT_EQ(fixture.viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(kFileRenameNeedsGrant));
            EXPECT_EQ(fixture.viewModel->operationStatus().message, kFileRenameNeedsGrant);
            EXPECT_TRUE(fixture.events().empty()); // the start stops before its preflight
        }
    }
}

TEST(MainWorkspaceViewModelSourceAuthorization, AStartThatNeedsNoGrantClearsAStalePrompt) {
    StartFixture fixture(appStore());
    // The request is planted by hand, as if left over from an earlier rename, so its disappearance
    // can only come from the start of the other feature.
    fixture.viewModel->setSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationRequest{
        BatchRenameCore::UUID::random(), fixture.makeFolder("items"), 1, "文件", MainWorkspaceViewModelSourceAuthorizationKind::exactDirectory});
    fixture.viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    fixture.viewModel->startPrimaryAction();
    EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
}

// MARK: - The prompt sequence

TEST(MainWorkspaceViewModelSourceAuthorization, SeparateFoldersAreAskedForOneAfterAnotherUntilThePreviewGoesOut) {
    StartFixture fixture(appStore("home", true));
    auto& viewModel = *fixture.viewModel;
    nameEveryFile(fixture);
    // Four files in three folders, with a listed twice and c listed first. This separates the row
    // count (4) from the folder count (3), and shows that the prompts follow a, b, c and not the
    // order of the list.
    fixture.listFiles({"home/c/z.txt", "home/a/x.txt", "home/b/y.txt", "home/a/w.txt"});
    const std::string home = canonical(fixture.path("home"));

    viewModel.startPrimaryAction();
    auto prompt = viewModel.sourceMutationAuthorizationRequest();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->kind, MainWorkspaceViewModelSourceAuthorizationKind::chooseAuthorizationScope);
    // The scope choice names the personal folder, not the first folder needed, because that is the
    // wider grant on offer. The count still refers to the three separate folders.
    EXPECT_EQ(prompt->directoryPath, home);
    EXPECT_EQ(prompt->remainingDirectoryCount, 3);
    EXPECT_EQ(prompt->objectNoun, "文件");
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_TRUE(anyLine(fixture, "source parent authorization requested feature=文件重命名 rows=4 directories=3 "
                                 "offersPersonalDirectory=true directory=" +
                                     RenameRuleOperationLog::opaqueLabel(home)));

    viewModel.chooseSeparateSourceMutationDirectories();
    EXPECT_TRUE(anyLine(fixture, "source parent authorization strategy selected strategy=separate directories=3"));
    // Each prompt counts the folder it asks for as still remaining. For "b", folder[0] - 'a' is 1,
    // so 3 - 1 = 2 are left: b itself and c. The preview list is checked before each answer, so a
    // preview sent after only some of the grants would fail here.
    for (const std::string folder : {"a", "b", "c"}) {
        SCOPED_TRACE(folder);
        prompt = viewModel.sourceMutationAuthorizationRequest();
        ASSERT_TRUE(prompt.has_value());
        EXPECT_EQ(prompt->kind, MainWorkspaceViewModelSourceAuthorizationKind::exactDirectory); // the personal folder is not offered again
        EXPECT_EQ(prompt->directoryPath, canonical(fixture.path("home/" + folder)));
        EXPECT_EQ(prompt->remainingDirectoryCount, 3 - (folder[0] - 'a'));
        EXPECT_TRUE(fixture.harness.actions->previews.empty());
        viewModel.applySourceMutationAuthorization(fixture.path("home/" + folder));
    }

    EXPECT_FALSE(viewModel.sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(fixture.harness.actions->previews.size(), 1u);
    EXPECT_TRUE(viewModel.pendingExecuteAfterPreview());
    // Every grant reports success, the last one included, hence 3. The log counts what is left
    // after a grant, so it runs 2, 1, 0 where the prompts showed 3, 2, 1.
    EXPECT_EQ(std::count(fixture.statusMessages.begin(), fixture.statusMessages.end(), "文件夹授权成功，正在继续重命名…"), 3);
    for (const std::string remaining : {"remaining=2", "remaining=1", "remaining=0"}) {
        EXPECT_TRUE(anyLine(fixture, remaining)) << remaining;
    }
    // This fixture was built with persisting switched on, so the empty store means separate grants
    // are not written, not that there was nowhere to write them.
    EXPECT_TRUE(fixture.grantStore->load().empty()); // a folder granted alone lasts for this run only
    const auto messages = fixture.log.messages("RenameRuleOperation");
    // Log lines identify folders by an opaque label. A message that contained the plain path of
    // the home folder, or of anything below it, would fail here.
    for (const auto& message : messages) EXPECT_EQ(message.find(fixture.path("home")), std::string::npos) << message;

    // All granted: the strategy is undecided again, so new folders bring the scope choice back.
    fixture.listFiles({"home/d/1.txt", "home/e/2.txt"});
    viewModel.startPrimaryAction();
    ASSERT_TRUE(viewModel.sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(viewModel.sourceMutationAuthorizationRequest()->kind, MainWorkspaceViewModelSourceAuthorizationKind::chooseAuthorizationScope);
}

TEST(MainWorkspaceViewModelSourceAuthorization, ThePersonalFolderIsGrantedOnceAndKeptAcrossLaunches) {
    StartFixture fixture(appStore("home", true));
    auto& viewModel = *fixture.viewModel;
    nameEveryFile(fixture);
    fixture.listFiles({"home/a/x.txt", "home/b/y.txt"});
    const std::string home = canonical(fixture.path("home"));
    viewModel.startPrimaryAction();
    const auto choice = viewModel.sourceMutationAuthorizationRequest();
    ASSERT_TRUE(choice.has_value());

    // Choosing the personal folder grants nothing yet. It replaces the scope choice with a new
    // request, under a new id, for the folder itself; the count stays at 2 because neither a nor b
    // is covered so far.
    viewModel.choosePersonalDirectoryAuthorization();
    const auto prompt = viewModel.sourceMutationAuthorizationRequest();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->kind, MainWorkspaceViewModelSourceAuthorizationKind::personalDirectory);
    EXPECT_EQ(prompt->directoryPath, home);
    EXPECT_EQ(prompt->remainingDirectoryCount, 2);
    EXPECT_NE(prompt->id, choice->id);
    EXPECT_TRUE(anyLine(fixture, "source parent authorization strategy selected strategy=personal-directory directories=2"));
    EXPECT_TRUE(fixture.harness.actions->previews.empty());

    // One answer covers both a and b, so no further prompt follows and the preview goes out at
    // once.
    viewModel.applySourceMutationAuthorization(fixture.path("home"));

    EXPECT_FALSE(viewModel.sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(fixture.harness.actions->previews.size(), 1u);
    EXPECT_TRUE(viewModel.pendingExecuteAfterPreview());
    EXPECT_NE(std::find(fixture.statusMessages.begin(), fixture.statusMessages.end(), "个人文件夹授权已保存，正在继续重命名…"),
              fixture.statusMessages.end());
    const auto persisted = fixture.grantStore->load();
    // One record for the personal folder is stored, not one for each folder below it. The scope
    // check uses home/b, which was never chosen by itself, to show that the grant reaches
    // subfolders.
    ASSERT_EQ(persisted.size(), 1u);
    EXPECT_EQ(persisted[0].directoryPath, home);
    EXPECT_TRUE(viewModel.importedAccess().hasActiveDirectoryScope(fixture.path("home/b")));
}

TEST(MainWorkspaceViewModelSourceAuthorization, OneFolderOrFoldersOutsideThePersonalFolderAreAskedForExactly) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string first;
        std::int64_t remaining;
    };
    // The scope choice needs more than one folder, and they must lie in the personal folder.
    // OneFolder has two files but a single parent, so it counts 1; OutsideHome has two parents,
    // neither inside home. In the last case the order is a2, a10, B1, whereas plain byte order
    // would give B1, a10, a2.
    const std::vector<Case> cases{
        {"OneFolder", {"home/a/x.txt", "home/a/y.txt"}, "home/a", 1},
        {"OutsideHome", {"elsewhere/p/x.txt", "elsewhere/q/y.txt"}, "elsewhere/p", 2},
        // In the order a file manager lists them: digits by value, letter case ignored.
        {"FileManagerOrder", {"sets/a10/x.txt", "sets/B1/y.txt", "sets/a2/z.txt"}, "sets/a2", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture fixture(appStore("home"));
        nameEveryFile(fixture);
        fixture.listFiles(c.files);
        fixture.viewModel->startPrimaryAction();
        const auto prompt = fixture.viewModel->sourceMutationAuthorizationRequest();
        ASSERT_TRUE(prompt.has_value());
        EXPECT_EQ(prompt->kind, MainWorkspaceViewModelSourceAuthorizationKind::exactDirectory);
        EXPECT_EQ(prompt->directoryPath, canonical(fixture.path(c.first)));
        EXPECT_EQ(prompt->remainingDirectoryCount, c.remaining);
    }
}

TEST(MainWorkspaceViewModelSourceAuthorization, AFolderReachedThroughALinkCountsOnceUnderItsRealPath) {
    StartFixture fixture(appStore());
    nameEveryFile(fixture);
    const std::string real = fixture.makeFolder("home/a");
    // Both listed paths have the same real parent, home/a. Counting folders by their spelling
    // would give 2 and ask twice for one directory.
    std::filesystem::create_directory_symlink(real, fixture.path("home/link"));
    fixture.listFiles({"home/a/x.txt", "home/link/y.txt"});
    fixture.viewModel->startPrimaryAction();
    const auto prompt = fixture.viewModel->sourceMutationAuthorizationRequest();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->directoryPath, canonical(real));
    EXPECT_EQ(prompt->remainingDirectoryCount, 1);
}

TEST(MainWorkspaceViewModelSourceAuthorization, ItemsAtTheRootOrInTheHomesFolderRefuseTheStart) {
    for (const std::string folder : {"/", "/home"}) {
        SCOPED_TRACE(folder);
        StartFixture fixture(appStore());
        nameEveryFile(fixture);
        fixture.listFiles({"items/x.txt"});
        auto rows = fixture.viewModel->rows();
        // The row is added by hand because a test should not create files in these system folders.
        // For the root the prefix is emptied, giving "/lq-item.txt" and not "//lq-item.txt". An
        // ordinary row stays in the list, so one item in a broad folder is enough to refuse the
        // whole start.
        rows.emplace_back("broad", WorkspaceFileImportMetadata{(folder == "/" ? "" : folder) + "/lq-item.txt"});
        fixture.viewModel->setRows(rows);

        fixture.viewModel->startPrimaryAction();

        const std::string message = "“" + folder + "”范围过大，不能授权整个磁盘或所有用户目录";
        EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
        EXPECT_EQ(fixture.viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
        EXPECT_EQ(fixture.viewModel->operationStatus().message, message);
        EXPECT_FALSE(fixture.viewModel->pendingExecuteAfterPreview());
        EXPECT_TRUE(fixture.harness.actions->previews.empty());
        EXPECT_TRUE(anyLine(fixture, "source parent authorization blocked reason=prohibited-broad-directory directory=" +
                                         RenameRuleOperationLog::opaqueLabel(folder)));
    }
}

// MARK: - Answers that end the prompt

TEST(MainWorkspaceViewModelSourceAuthorization, AChosenFolderThatDoesNotCoverTheItemsIsRefused) {
    struct Case {
        const char* name;
        std::string chosen;
        std::string message;
        std::string reason;
    };
    // Sibling is refused because it does not contain home/a. Root does contain it and is refused
    // all the same, so the breadth check holds even where the coverage check would pass.
    const std::vector<Case> cases{
        {"Sibling", "home/b", "所选目录不包含待处理项目，请选择项目所在目录或其上级目录", "directory-does-not-cover-required"},
        {"Root", "/", "不能授权整个磁盘或所有用户目录，请选择个人文件夹或具体文件夹", "prohibited-broad-directory"},
        {"Homes", "/home", "不能授权整个磁盘或所有用户目录，请选择个人文件夹或具体文件夹", "prohibited-broad-directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture fixture(appStore());
        auto& viewModel = *fixture.viewModel;
        nameEveryFile(fixture);
        // The sibling must exist, so that its refusal is about coverage and not about a folder
        // that cannot be opened.
        fixture.makeFolder("home/b");
        fixture.listFiles({"home/a/x.txt"});
        viewModel.startPrimaryAction();
        ASSERT_TRUE(viewModel.sourceMutationAuthorizationRequest().has_value());

        // Entries that start with a slash are real system paths and are passed as they stand; the
        // others are placed under the fixture's own folder.
        viewModel.applySourceMutationAuthorization(c.chosen[0] == '/' ? c.chosen : fixture.path(c.chosen));

        EXPECT_FALSE(viewModel.sourceMutationAuthorizationRequest().has_value());
        EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::permissionLimited(c.message));
        EXPECT_EQ(viewModel.operationStatus().message, c.message);
        EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
        EXPECT_TRUE(fixture.harness.actions->previews.empty());
        // A refused choice must leave no access behind for the needed folder, even though the user
        // did answer the prompt.
        EXPECT_FALSE(viewModel.importedAccess().hasActiveDirectoryScope(fixture.path("home/a")));
        EXPECT_TRUE(anyLine(fixture, "source parent authorization rejected reason=" + c.reason));
    }
}

TEST(MainWorkspaceViewModelSourceAuthorization, TheParentOfTheRequiredFolderCoversIt) {
    StartFixture fixture(appStore());
    nameEveryFile(fixture);
    fixture.listFiles({"home/a/x.txt"});
    fixture.viewModel->startPrimaryAction();
    // The prompt asked for home/a, yet the folder above it is accepted, as it contains everything
    // needed. No personal folder is configured here, so this is an ordinary grant of a wider
    // folder.
    fixture.viewModel->applySourceMutationAuthorization(fixture.path("home"));
    EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(fixture.harness.actions->previews.size(), 1u);
}

TEST(MainWorkspaceViewModelSourceAuthorization, AGrantThatCannotBeMadeEndsThePromptWithItsReason) {
    { // The folder went away before the user chose it.
        StartFixture fixture(appStore());
        nameEveryFile(fixture);
        fixture.listFiles({"home/gone/x.txt"});
        fixture.viewModel->startPrimaryAction();
        // The removal has to come after the start, so that the prompt is already open for a folder
        // that existed. The message then names only the last path part, "gone".
        std::filesystem::remove_all(fixture.path("home/gone"));
        fixture.viewModel->applySourceMutationAuthorization(fixture.path("home/gone"));
        const std::string message = "未能获得“gone”文件夹权限，请重新授权";
        EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
        EXPECT_EQ(fixture.viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
        EXPECT_EQ(fixture.viewModel->operationStatus().message, message);
        EXPECT_TRUE(fixture.harness.actions->previews.empty());
        EXPECT_TRUE(anyLine(fixture, "source parent authorization failed reason=security-scope-denied directory="));
    }
    { // The personal folder cannot be kept without a store of folder grants.
        StartFixture fixture(appStore("home"));
        nameEveryFile(fixture);
        // Two folders are listed so that the scope choice opens, since choosing the personal
        // folder is an answer to that prompt. The folder itself exists; what fails is saving the
        // grant, and the rename does not go on with an unsaved one.
        fixture.listFiles({"home/a/x.txt", "home/b/y.txt"});
        fixture.viewModel->startPrimaryAction();
        fixture.viewModel->choosePersonalDirectoryAuthorization();
        fixture.viewModel->applySourceMutationAuthorization(fixture.path("home"));
        const std::string message = "未能保存个人文件夹授权，请重新授权";
        EXPECT_FALSE(fixture.viewModel->sourceMutationAuthorizationRequest().has_value());
        EXPECT_EQ(fixture.viewModel->operationStatus().phase, WorkspaceOperationPhase::permissionLimited(message));
        EXPECT_TRUE(fixture.harness.actions->previews.empty());
    }
}

TEST(MainWorkspaceViewModelSourceAuthorization, CancelClosesThePromptAndForgetsTheChosenStrategy) {
    StartFixture fixture(appStore("home"));
    auto& viewModel = *fixture.viewModel;
    nameEveryFile(fixture);
    fixture.listFiles({"home/a/x.txt", "home/b/y.txt"});
    viewModel.startPrimaryAction();
    viewModel.choosePersonalDirectoryAuthorization();

    // Cancelling happens while the personal-folder prompt is open, after a strategy was picked.
    // The start at the end must offer the scope choice again; a remembered strategy would skip it.
    viewModel.cancelSourceMutationAuthorization();

    EXPECT_FALSE(viewModel.sourceMutationAuthorizationRequest().has_value());
    // Rows are still listed, so the phase falls back to editing. With an empty list the same
    // cancel leads to the empty phase, as the next test shows.
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::editing));
    EXPECT_EQ(viewModel.operationStatus().message, "未授权文件所在文件夹，无法执行重命名");
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_TRUE(fixture.harness.actions->previews.empty());
    EXPECT_TRUE(anyLine(fixture, "source parent authorization cancelled"));

    const auto status = viewModel.operationStatus();
    viewModel.cancelSourceMutationAuthorization(); // nothing open: nothing happens
    EXPECT_EQ(viewModel.operationStatus(), status);

    viewModel.startPrimaryAction();
    ASSERT_TRUE(viewModel.sourceMutationAuthorizationRequest().has_value());
    EXPECT_EQ(viewModel.sourceMutationAuthorizationRequest()->kind, MainWorkspaceViewModelSourceAuthorizationKind::chooseAuthorizationScope);
}

TEST(MainWorkspaceViewModelSourceAuthorization, CancelWordsTheFolderFeatureAndAnEmptyList) {
    { // Folders to rename.
        StartFixture fixture(appStore());
        auto& viewModel = *fixture.viewModel;
        viewModel.setSelectedFeature(WorkspaceFeature::folderRename);
        nameEveryFile(fixture);
        const std::string folder = fixture.makeFolder("parent/folder");
        // The row is the folder to be renamed, so the directory that changes is its parent. The
        // noun and both status messages therefore speak of the folder's parent directory, unlike
        // the file wording.
        viewModel.setRows({WorkspaceFileRow("r0", WorkspaceFileImportMetadata{folder, true})});
        viewModel.startPrimaryAction();
        ASSERT_TRUE(viewModel.sourceMutationAuthorizationRequest().has_value());
        EXPECT_EQ(viewModel.sourceMutationAuthorizationRequest()->objectNoun, "文件夹");
        EXPECT_EQ(viewModel.operationStatus().message, "需要授权文件夹的上级目录后才能重命名");
        viewModel.cancelSourceMutationAuthorization();
        EXPECT_EQ(viewModel.operationStatus().message, "未授权文件夹的上级目录，无法执行重命名");
    }
    { // The list was emptied while the prompt was open.
        StartFixture fixture(appStore());
        // No rows are ever listed and the request is set directly, because a start without items
        // would not be a dependable way to open a prompt.
        fixture.viewModel->setSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationRequest{
            BatchRenameCore::UUID::random(), fixture.makeFolder("items"), 1, "文件", MainWorkspaceViewModelSourceAuthorizationKind::exactDirectory});
        fixture.viewModel->cancelSourceMutationAuthorization();
        EXPECT_EQ(fixture.viewModel->operationStatus().phase, WorkspaceOperationPhase::of(Phase::empty));
    }
}

TEST(MainWorkspaceViewModelSourceAuthorization, AnswersThatDoNotFitThePromptChangeNothing) {
    StartFixture fixture(appStore("home"));
    auto& viewModel = *fixture.viewModel;
    nameEveryFile(fixture);
    fixture.listFiles({"home/a/x.txt"});
    viewModel.startPrimaryAction(); // one folder: an exact prompt
    const auto prompt = viewModel.sourceMutationAuthorizationRequest();
    ASSERT_TRUE(prompt.has_value());
    // Picking a strategy only makes sense for a scope choice. On an exact prompt it must leave the
    // whole request equal to the one before.
    viewModel.chooseSeparateSourceMutationDirectories();
    EXPECT_EQ(viewModel.sourceMutationAuthorizationRequest(), prompt);

    viewModel.cancelSourceMutationAuthorization();
    viewModel.setSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationRequest{
        BatchRenameCore::UUID::random(), fixture.path("home"), 2, "文件", MainWorkspaceViewModelSourceAuthorizationKind::chooseAuthorizationScope});
    const auto choice = viewModel.sourceMutationAuthorizationRequest();
    // The folder given is the very one the request names, so only the kind of prompt can be the
    // reason it is ignored. A strategy has to be chosen before a folder is accepted.
    viewModel.applySourceMutationAuthorization(fixture.path("home")); // a scope choice is not a folder chooser
    EXPECT_EQ(viewModel.sourceMutationAuthorizationRequest(), choice);
}

} // namespace
} // namespace LQBatchRename::Testing

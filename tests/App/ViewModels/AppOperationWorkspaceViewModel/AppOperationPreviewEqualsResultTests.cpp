// What the workbench shows before a start is what the batch makes on disk, with the real runtime
// and journal store: dates in names written in the user's own zone, creation numbers where the
// pattern shows them, and folder creation that makes folders after a trip to another feature.

#include "AppOperationWorkspaceViewModelHarness.h"

#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/HostTimeZone.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using Phase = WorkspaceOperationPhase::Case;
using Names = std::set<std::string>;

// Lists one level and returns a set, because directory iteration has no defined order. Callers
// compare the whole content of a folder, so a leftover file under an old name fails the test as
// well.
Names appOperationPreviewEqualsResultNamesIn(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

using TestSupport::HostTimeZone;

// Fixture that records operation phases as they are published, so that startAndWait can tell a
// batch that has ended from one that has not yet begun. Tests set up the workspace, compare
// previewNames, call startAndWait and then look at the disk.
class PreviewEqualsResult : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(harness.workbench.scratch.path()) / "work";
        fs::create_directories(root);
        harness.makeReal();
        // The document side the application installs, as the start action expects it.
        auto store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
        // One store object fills all three places of the pipeline and is also handed over
        // separately, so every part shares the same instance.
        harness.operations->installExtractionExport(
            std::make_shared<ExtractionDocumentRouterV1>(ExtractionDocumentBridgeV1{},
                                                         SupportedDocumentOutputPipelineFactoryV1::make(store, store, store),
                                                         BatchRenameCore::RenameDiagnosticsV1::disabled()),
            store);
        m_token = workspace().observe([this](const WorkspacePropertyChange& change) {
            // Other properties and the notice before a change are ignored. The phase is read from
            // the workspace after the change, so what is recorded is the new phase.
            if (change.phase == WorkspaceChangePhase::didChange &&
                change.property == WorkspacePublishedProperty::operationStatus) {
                phases.push_back(workspace().operationStatus().phase.kind);
            }
        });
    }

    MainWorkspaceViewModel& workspace() { return *harness.workspace; }

    // Keeps row order, so tests check the sequence of the names as well as their text.
    std::vector<std::string> previewNames() {
        std::vector<std::string> names;
        for (const auto& row : workspace().rows()) names.push_back(row.previewName);
        return names;
    }

    // Starts the batch and drives the harness until it has ended, then returns the phase. A wait
    // that fails is reported without leaving the function, so the caller's own check on the phase
    // still runs.
    Phase startAndWait() {
        // Phases recorded before this start are skipped; otherwise the final phase of an earlier
        // operation would end the wait at once.
        const std::size_t from = phases.size();
        workspace().startPrimaryAction();
        EXPECT_TRUE(harness.driveUntil([&] {
            // Being idle is not enough, since the workspace may also be idle before the batch
            // begins. The wait therefore needs both: not busy, and a final phase recorded since
            // the start.
            if (workspace().isBusy()) return false;
            for (std::size_t i = from; i < phases.size(); ++i) {
                const Phase p = phases[i];
                if (p == Phase::succeeded || p == Phase::partial || p == Phase::failed || p == Phase::cancelled ||
                    p == Phase::permissionLimited) {
                    return true;
                }
            }
            return false;
        })) << workspace().operationStatus().message;
        // Runs what is still queued on the main queue, so the phase returned and the rows the
        // caller reads next include those late updates.
        harness.workbench.main->runAll();
        return workspace().operationStatus().phase.kind;
    }

    AppOperationWorkspaceViewModelHarness harness;
    fs::path root;
    std::vector<Phase> phases;

private:
    // Declared last, so it is destroyed first, while the phases and the harness that the observer
    // uses still exist.
    WorkspaceObservationToken m_token;
};

// 20:00 on 4 March in UTC is 04:00 on 5 March in Shanghai: a date written in UTC and one written
// in the user's zone differ by a day.
TEST_F(PreviewEqualsResult, ADateInTheNameIsTheUsersLocalDateInThePreviewAndOnDisk) {
    // Set before the import and kept until the test ends, so the preview and the batch work in the
    // same zone.
    HostTimeZone zone("Asia/Shanghai");
    const fs::path file = root / "a.txt";
    std::ofstream(file) << "A";
    const std::int64_t modified = 1'709'582'400; // 2024-03-04 20:00:00 UTC
    // The first entry is the access time and the second the modification time, which is the one
    // the rule below reads.
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    bool ended = false;
    workspace().imports().addURLsWithProgress({file.string()}, [&] { ended = true; });
    // Waits for both the callback and an idle workspace, so that the rows are in place before the
    // draft is changed.
    ASSERT_TRUE(harness.driveUntil([&] { return ended && !workspace().isBusy(); }));
    // The inserted "_" and the date both go at the end of the stem, in that order: "a", then "a_",
    // then "a_2024-03-05", with the extension kept behind.
    auto draft = workspace().ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "_";
    draft.insertPosition = WorkspaceRulePosition::end;
    draft.sequenceEnabled = true;
    draft.sequenceMode = WorkspaceSequenceMode::date;
    draft.sequenceDateSource = BatchRenameCore::RuleDateSource::modification;
    draft.sequenceDateFormat = BatchRenameCore::WindowsDateFormat::dashedDate;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    workspace().setRuleDraft(draft);
    harness.workbench.main->runAll();
    ASSERT_EQ(previewNames(), std::vector<std::string>{"a_2024-03-05.txt"});

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(appOperationPreviewEqualsResultNamesIn(root), Names{"a_2024-03-05.txt"});
    // After the batch the row must have taken the new name as its original name.
    EXPECT_EQ(workspace().rows().at(0).originalName, "a_2024-03-05.txt");
}

TEST_F(PreviewEqualsResult, CreatedFilesCarryTheNumberWhereThePatternShowsIt) {
    const fs::path out = root / "out";
    fs::create_directories(out);
    workspace().setSelectedFeature(WorkspaceFeature::createFiles);
    workspace().creation().setCreationTab(WorkspaceCreationTab::custom);
    // The output folder starts empty, so its whole content afterwards is what the batch made.
    workspace().creation().applyCreationOutputDirectory(out.string());
    workspace().creation().setCreationCount(2);
    // The defaults: the pattern reads the number behind the name, before the extension.
    ASSERT_EQ(workspace().creation().creationPattern(), "新建文件{序号}.txt");
    EXPECT_EQ(previewNames(), (std::vector<std::string>{"新建文件1.txt", "新建文件2.txt"}));

    // The number put at the end stays before the extension.
    workspace().creation().setCreationSequencePosition(WorkspaceSequencePosition::beginning);
    // Changing the position rewrites the pattern itself by moving the placeholder. Going to the
    // beginning and back must restore the first pattern exactly.
    EXPECT_EQ(workspace().creation().creationPattern(), "{序号}新建文件.txt");
    workspace().creation().setCreationSequencePosition(WorkspaceSequencePosition::end);
    EXPECT_EQ(workspace().creation().creationPattern(), "新建文件{序号}.txt");
    // Taken before the start, so the disk is compared with what was shown then and not with rows
    // the batch may have updated.
    const auto shown = previewNames();
    ASSERT_EQ(shown, (std::vector<std::string>{"新建文件1.txt", "新建文件2.txt"}));

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(appOperationPreviewEqualsResultNamesIn(out), Names(shown.begin(), shown.end()));
}

TEST_F(PreviewEqualsResult, FolderCreationMakesFoldersAfterATripToAnotherFeature) {
    const fs::path out = root / "out";
    fs::create_directories(out);
    workspace().setSelectedFeature(WorkspaceFeature::createFolders);
    workspace().creation().applyCreationOutputDirectory(out.string());
    // A document kind chosen within folder creation is the state to be undone: it gives the
    // preview its .docx ending until the feature is changed.
    workspace().creation().setCreationKind(CreationOutputKindV1::wordDocument);
    workspace().creation().beginCreationImportAttempt();
    // The names are passed in as already read; no names.xlsx is written to disk in this test.
    workspace().creation().applyImportedCreationNames("names.xlsx", (root / "names.xlsx").string(),
                                           {{2, "新名一", std::nullopt}}, false);
    ASSERT_EQ(previewNames(), std::vector<std::string>{"新名一.docx"});

    // Leaving and coming back must reset the kind to a folder but keep the imported name, so the
    // same row loses its .docx.
    workspace().setSelectedFeature(WorkspaceFeature::fileRename);
    workspace().setSelectedFeature(WorkspaceFeature::createFolders);
    harness.workbench.main->runAll();
    ASSERT_EQ(workspace().creation().creationKind(), CreationOutputKindV1::directory);
    EXPECT_EQ(previewNames(), std::vector<std::string>{"新名一"});
    ASSERT_EQ(workspace().rows().size(), 1u);
    EXPECT_TRUE(workspace().rows()[0].isDirectory());

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(appOperationPreviewEqualsResultNamesIn(out), Names{"新名一"});
    // The name check above would also pass for a plain file, so the type is checked separately.
    EXPECT_TRUE(fs::is_directory(out / "新名一"));
}

// Linux cannot set a creation time. Asking for both times writes the modification time of every
// file; no row is held back, and each reports why its creation time stayed.
TEST_F(PreviewEqualsResult, BothTimesTickedWriteTheModificationTimeAndReportTheCreationTimeUnchanged) {
    constexpr std::int64_t original = 1'262'304'000;  // 2010-01-01
    // Earlier than the original and far from the present, so finding it on disk shows that it was
    // written and not left over or set by the system clock.
    constexpr std::int64_t requested = 981'173'106;   // 2001-02-03 04:05:06
    for (const char* name : {"a.txt", "b.txt"}) {
        std::ofstream(root / name) << name;
        const timespec times[2] = {{original, 0}, {original, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / name).c_str(), times, 0), 0);
    }
    workspace().setSelectedFeature(WorkspaceFeature::fileAttributes);
    bool ended = false;
    workspace().imports().addURLsWithProgress({(root / "a.txt").string(), (root / "b.txt").string()}, [&] { ended = true; });
    ASSERT_TRUE(harness.driveUntil([&] { return ended && !workspace().isBusy(); }));
    auto draft = workspace().attributeDraft();
    draft.changeCreationTime = true;
    draft.creationTime = std::chrono::system_clock::time_point(std::chrono::seconds(requested));
    draft.changeModificationTime = true;
    draft.modificationTime = std::chrono::system_clock::time_point(std::chrono::seconds(requested));
    workspace().setAttributeDraft(draft);

    // Every time that could be written was: the batch succeeded.
    EXPECT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    // Reads the time from the file itself rather than from the row, in whole seconds, which is all
    // the constants use.
    const auto modifiedSeconds = [&](const char* name) {
        struct stat info {};
        EXPECT_EQ(::stat((root / name).c_str(), &info), 0) << name;
        return info.st_mtim.tv_sec;
    };
    for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(modifiedSeconds(name), requested) << name;
    ASSERT_EQ(workspace().rows().size(), 2u);
    for (const auto& row : workspace().rows()) {
        // The unsupported creation time does not lower the row to a failure; it appears in the
        // label as a note beside the success.
        EXPECT_EQ(row.status.kind, WorkspaceRowStatus::Case::succeeded) << row.sourceURL();
        const std::string label = row.status.taskListLabel(WorkspaceListKind::attributes);
        EXPECT_EQ(label, "🎉修改成功（创建时间未修改：当前文件系统不支持）");
    }

    // Undo is offered as after any batch that changed times, and puts the written times back.
    ASSERT_TRUE(workspace().undoHistory().isUndoEnabled());
    // Undo does not go through startAndWait, so its end is recognised by the status message.
    workspace().undoHistory().undo();
    EXPECT_TRUE(harness.driveUntil([&] { return workspace().operationStatus().message == "已撤回时间属性修改"; }))
        << workspace().operationStatus().message;
    harness.workbench.main->runAll();
    // Both files must be back at the 2010 time, which shows that undo restored the earlier value
    // and did not just report success.
    for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(modifiedSeconds(name), original) << name;
}

// A time that could have been written but was refused still fails the row, and the row names that
// refusal rather than the creation time the system cannot set.
TEST_F(PreviewEqualsResult, AModificationTimeWriteThatIsRefusedStillFailsTheRowWithItsOwnReason) {
    constexpr std::int64_t original = 1'262'304'000;
    constexpr std::int64_t requested = 981'173'106;
    const fs::path file = root / "locked.txt";
    std::ofstream(file) << "locked";
    const timespec times[2] = {{original, 0}, {original, 0}};
    // Must come before the file is made immutable, because this call would then be refused too.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Immutable: even root's write of its times is refused.
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    // If the attribute cannot be set, the write would simply succeed and the test would prove
    // nothing, so it is given up with the error number.
    if (const int error = harness.workbench.scratch.makeImmutable(file.string()); error != 0)
        LQ_CANNOT_RUN("cannot set the immutable attribute here (errno " << error << ")");
    workspace().setSelectedFeature(WorkspaceFeature::fileAttributes);
    bool ended = false;
    workspace().imports().addURLsWithProgress({file.string()}, [&] { ended = true; });
    ASSERT_TRUE(harness.driveUntil([&] { return ended && !workspace().isBusy(); }));
    auto draft = workspace().attributeDraft();
    draft.changeCreationTime = true;
    draft.creationTime = std::chrono::system_clock::time_point(std::chrono::seconds(requested));
    draft.changeModificationTime = true;
    draft.modificationTime = std::chrono::system_clock::time_point(std::chrono::seconds(requested));
    workspace().setAttributeDraft(draft);
    harness.workbench.main->runAll();

    // The one row fails, so the batch as a whole is failed rather than partial.
    EXPECT_EQ(startAndWait(), Phase::failed) << workspace().operationStatus().message;
    ASSERT_EQ(workspace().rows().size(), 1u);
    const auto& row = workspace().rows()[0];
    EXPECT_EQ(row.status.kind, WorkspaceRowStatus::Case::failed);
    // Both times were asked for, yet the label gives the refused access and does not mention the
    // creation time.
    EXPECT_EQ(row.status.taskListLabel(WorkspaceListKind::attributes), "没有访问权限");
    // No time was changed, so there is nothing to put back and undo must stay off. The last check
    // confirms this on disk: the file still has its original time.
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, original);
}

} // namespace
} // namespace LQBatchRename::Testing

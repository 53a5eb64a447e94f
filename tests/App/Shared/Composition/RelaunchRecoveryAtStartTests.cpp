// Batches cut off by a crash, then a new start of the application's composition in the same XDG
// folders: the start looks at the journals the killed runs left and lists each unfinished batch
// once, with its folder, its counts and what can be done.
//
// Each batch runs in a forked child (its own operation composition over the standard folders)
// that is killed with SIGKILL once its journal has recorded a few items.

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/RelaunchRecoveryViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"
#include "support/ScopedHome.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace LQBatchRename {
namespace {

constexpr int kFileCount = 1000;

using TestSupport::ScopedHome;

// A folder of files that a batch renames with a prefix.
AppOperationPreviewCommandV1 renameEverythingIn(const std::string& folder) {
    std::filesystem::create_directories(folder);
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::fileRename;
    for (int i = 0; i < kFileCount; ++i) {
        const std::string path = folder + "/f" + std::to_string(i) + ".txt";
        std::ofstream(path) << "content " << i;
        command.sources.push_back({"item-" + std::to_string(i), path, false});
    }
    BatchRenameCore::RenameRulePipeline pipeline;
    pipeline.baseName.edit = BatchRenameCore::NameEdit::insert("new-", BatchRenameCore::RulePosition::beginning());
    command.rulePipeline = pipeline;
    return command;
}

// Bytes in every append log of the journal folder.
std::int64_t journalLogBytes(const std::string& folder) {
    std::int64_t total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st {};
            if (name.ends_with(".journal.records") && ::stat((folder + "/" + name).c_str(), &st) == 0) total += st.st_size;
        }
        ::closedir(dir);
    }
    return total;
}

// Runs the batch in a child over the standard folders and kills it once its journal log has grown
// past what it held before by a few records. True when the child was killed mid-batch.
bool runAndKillMidBatch(const AppOperationPreviewCommandV1& command) {
    const std::string journals = Infrastructure::OperationStorageLocations::applicationDataDirectory() + "/" +
                                 AppOperationCompositionV1::journalFolderName;
    const std::int64_t before = journalLogBytes(journals);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        try {
            const auto composition = AppOperationCompositionV1::make(
                AppOperationCompositionOptionsV1::standard(std::make_shared<Fakes::ManualMainExecutor>()));
            const auto projection = composition.runtime()->preview(command);
            composition.runtime()->execute(projection.request.requestID(), projection.plan.planDigest(), {});
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) return false; // ran to its end: too fast to cut off
        if (journalLogBytes(journals) > before + 4096) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(RelaunchRecoveryAtStart, EveryBatchAKilledRunLeftUnfinishedIsListedOnceWithItsCounts) {
    [[maybe_unused]] QApplication& application = Testing::qtTestApplication();
    ScopedHome home;
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(runAndKillMidBatch(renameEverythingIn(home / ("work-" + std::to_string(run)))))
            << "run " << run << " was not cut off mid-batch";
    }

    auto clock = std::make_shared<Fakes::FakeClock>();
    auto main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    AppRuntimeCompositionEnvironment environment; // the standard data and state folders
    environment.mainExecutor = main;
    environment.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    environment.clock = clock;
    environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
    composition.start();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!composition.recovery()->hasInspected() && std::chrono::steady_clock::now() < deadline) {
        main->runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    main->runAll();
    const RelaunchRecoveryViewModel& recovery = *composition.recovery();
    ASSERT_TRUE(recovery.hasInspected()) << "the start never looked at the journals";
    EXPECT_FALSE(recovery.problem());
    ASSERT_EQ(recovery.notices().size(), 3u);
    EXPECT_EQ(recovery.waitingCount(), 3u);
    EXPECT_TRUE(recovery.isVisible());

    // Each batch once, with its folder, and every item counted: the files on disk say how many
    // were renamed before the kill; the rest can be continued.
    std::set<std::string> folders;
    for (const auto& notice : recovery.notices()) {
        const UnfinishedBatchV1& batch = notice.batch;
        ASSERT_TRUE(batch.manifest);
        folders.insert(batch.manifest->folder());
        int renamed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(batch.manifest->folder())) {
            renamed += entry.path().filename().string().starts_with("new-") ? 1 : 0;
        }
        EXPECT_EQ(batch.done, renamed);
        EXPECT_EQ(batch.notStarted, kFileCount - renamed);
        EXPECT_EQ(batch.uncertain, 0);
        EXPECT_EQ(batch.offer, UnfinishedBatchV1::Offer::resume);
        EXPECT_EQ(batch.resumeItemIDs.size(), static_cast<std::size_t>(kFileCount - renamed));
    }
    EXPECT_EQ(folders, (std::set<std::string>{home / "work-0", home / "work-1", home / "work-2"}));
    // The status line is left alone: the notice is where the window says it.
    EXPECT_EQ(composition.workspace().operationStatus().message, "添加文件或文件夹以开始");
}

} // namespace
} // namespace LQBatchRename

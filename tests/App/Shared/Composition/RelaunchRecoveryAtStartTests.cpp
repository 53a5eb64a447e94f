// Batches cut off by a crash, then a new start of the application's composition in the same XDG
// folders: the start looks at the journals the killed runs left and the workbench's status line
// says what happened and what the inspection proposes.
//
// Each batch runs in a forked child (its own operation composition over the standard folders)
// that is killed with SIGKILL once its journal has recorded a few items.

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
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

TEST(RelaunchRecoveryAtStart, TheStatusLineReportsEveryBatchAKilledRunLeftUnfinished) {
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
    while (!composition.operation()->relaunchRecoveryState() && std::chrono::steady_clock::now() < deadline) {
        main->runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    main->runAll();
    const auto& state = composition.operation()->relaunchRecoveryState();
    ASSERT_TRUE(state) << "the start never inspected the journals";
    EXPECT_EQ(state->kind(), AppOperationRelaunchRecoveryStateV1::Case::recoveryPlan);
    EXPECT_EQ(state->journalsNeedingRecovery(), 3u);

    // The newest batch was cut off with items still to run: the inspection proposes to continue
    // it (or, when the item it was moving cannot be judged, to confirm first), and counts all
    // three batches.
    const std::string& statusLine = composition.workspace().operationStatus().message;
    const auto action = composition.operation()->relaunchRecoveryAction().kind();
    if (action == AppOperationRelaunchRecoveryActionV1::Case::resume) {
        EXPECT_EQ(statusLine, "检测到可安全恢复的安全点，可继续未完成项目（共 3 个批次未完成）");
    } else {
        EXPECT_EQ(action, AppOperationRelaunchRecoveryActionV1::Case::confirm);
        EXPECT_EQ(statusLine, "检测到未完成操作，需要确认后才能恢复（共 3 个批次未完成）");
    }
}

} // namespace
} // namespace LQBatchRename

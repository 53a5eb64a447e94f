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
#include "App/Workspace/WorkspaceDrafts.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Operation/OperationStorageLocations.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"
#include "support/RequiredEnvironment.h"
#include "support/ScopedHome.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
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
using TestSupport::TemporaryFolder;

// The settings the program's own workbench sends with a request of `family`, its drafts set by
// `set` (made and gone before any child process is forked).
BatchRenameCore::JSONObject workbenchSpec(const ScopedHome& home, AppOperationFamilyV1 family,
                                          const std::function<void(MainWorkspaceViewModel&)>& set = {}) {
    auto clock = std::make_shared<Fakes::FakeClock>();
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    environment.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    environment.clock = clock;
    environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
    if (set) set(composition.workspace());
    return composition.operation()->operationSpec(family).value();
}
BatchRenameCore::JSONObject workbenchRenameSpec(const ScopedHome& home) { return workbenchSpec(home, AppOperationFamilyV1::fileRename); }

// A folder of files that a batch renames with a prefix, under the workbench's settings.
AppOperationPreviewCommandV1 renameEverythingIn(const std::string& folder, const BatchRenameCore::JSONObject& spec) {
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
    command.operationSpec = spec;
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
    const BatchRenameCore::JSONObject spec = workbenchRenameSpec(home);
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(runAndKillMidBatch(renameEverythingIn(home / ("work-" + std::to_string(run)), spec)))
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

// The modification time of `path` in nanoseconds since 1970.
std::int64_t modifiedAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Runs the main executor's tasks until `done` holds (bounded); whether it does.
bool runMainUntil(Fakes::ManualMainExecutor& main, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        main.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    main.runAll();
    return done();
}

std::size_t namesStartingWith(const std::string& folder, std::string_view prefix) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

TEST(RelaunchRecoveryAtStart, ATimeEditKilledMidwayIsContinuedAndEveryFileEndsAtItsTime) {
    [[maybe_unused]] QApplication& application = Testing::qtTestApplication();
    ScopedHome home;
    // 2001-09-09, set as the workbench sets it.
    static constexpr std::int64_t kBatchSeconds = 1'000'000'000;
    const BatchRenameCore::JSONObject spec = workbenchSpec(home, AppOperationFamilyV1::attributes, [](MainWorkspaceViewModel& workspace) {
        WorkspaceAttributeDraft draft{std::chrono::system_clock::time_point(std::chrono::seconds(kBatchSeconds))};
        draft.changeModificationTime = true;
        workspace.setAttributeDraft(draft);
    });
    const std::string work = home / "times";
    std::filesystem::create_directories(work);
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::attributes;
    command.operationSpec = spec;
    for (int i = 0; i < kFileCount; ++i) {
        const std::string path = work + "/t" + std::to_string(i) + ".txt";
        std::ofstream(path) << i;
        command.sources.push_back({"t" + std::to_string(i), path, false});
    }
    ASSERT_TRUE(runAndKillMidBatch(command)) << "the time edit was not cut off";
    const auto atBatchTime = [&] {
        int count = 0;
        for (const auto& source : command.sources) count += modifiedAt(source.sourceURL) == kBatchSeconds * 1'000'000'000 ? 1 : 0;
        return count;
    };
    const int writtenBeforeStart = atBatchTime();
    ASSERT_LT(writtenBeforeStart, kFileCount);

    auto clock = std::make_shared<Fakes::FakeClock>();
    auto main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = main;
    environment.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    environment.clock = clock;
    environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
    composition.start();
    RelaunchRecoveryViewModel& recovery = *composition.recovery();
    ASSERT_TRUE(runMainUntil(*main, [&] { return recovery.hasInspected(); }));
    ASSERT_EQ(recovery.notices().size(), 1u);
    // The item in flight is told by its time on disk: each item is done or not started.
    const UnfinishedBatchV1& batch = recovery.notices()[0].batch;
    EXPECT_EQ(batch.uncertain, 0);
    EXPECT_EQ(batch.done, writtenBeforeStart);
    EXPECT_EQ(batch.notStarted, kFileCount - writtenBeforeStart);
    ASSERT_EQ(batch.offer, UnfinishedBatchV1::Offer::resume) << RelaunchRecoveryViewModel::offerLine(batch);

    recovery.resume(0);
    ASSERT_TRUE(runMainUntil(*main, [&] { return recovery.notices()[0].phase == RelaunchRecoveryNoticeV1::Phase::finished; }))
        << recovery.notices()[0].outcome;
    EXPECT_EQ(atBatchTime(), kFileCount) << recovery.notices()[0].outcome;
}

TEST(RelaunchRecoveryAtStart, AResumeStoppedByAFullDiskSaysSoAndOffersWhatIsLeftAgain) {
    LQ_REQUIRE_ROOT("mounts a small tmpfs as the program's data folder");
    [[maybe_unused]] QApplication& application = Testing::qtTestApplication();
    ScopedHome home;
    TemporaryFolder mounts; // detached before the home goes
    const std::string data = Infrastructure::OperationStorageLocations::applicationDataDirectory();
    std::filesystem::create_directories(data);
    ASSERT_EQ(mounts.mountTmpfs(data, "size=16m,mode=0755"), "");
    const std::string work = home / "work";
    ASSERT_TRUE(runAndKillMidBatch(renameEverythingIn(work, workbenchRenameSpec(home)))) << "the batch was not cut off";
    const std::size_t renamedBeforeStart = namesStartingWith(work, "new-");

    // The data folder fills up but for a little room: the answer is written, the journal of the
    // items left runs out of room midway.
    const std::string filler = data + "/filler";
    {
        const std::string block(4096, 'x');
        std::FILE* out = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 48 * 1024);
    }

    auto clock = std::make_shared<Fakes::FakeClock>();
    auto main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = main;
    environment.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    environment.clock = clock;
    environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
    composition.start();
    RelaunchRecoveryViewModel& recovery = *composition.recovery();
    ASSERT_TRUE(runMainUntil(*main, [&] { return recovery.hasInspected(); }));
    ASSERT_EQ(recovery.notices().size(), 1u);
    ASSERT_EQ(recovery.notices()[0].batch.offer, UnfinishedBatchV1::Offer::resume);

    using Phase = RelaunchRecoveryNoticeV1::Phase;
    const auto ran = [&] {
        const Phase phase = recovery.notices()[0].phase;
        return phase != Phase::running && phase != Phase::undoing;
    };
    recovery.resume(0);
    ASSERT_TRUE(runMainUntil(*main, ran));
    const RelaunchRecoveryNoticeV1& stopped = recovery.notices()[0];
    const std::size_t left = kFileCount - namesStartingWith(work, "new-");
    ASSERT_GT(left, 0u) << "the disk did not fill: " << stopped.outcome;
    // Said as it is, and still offered: every item not renamed yet.
    EXPECT_EQ(stopped.phase, Phase::waiting) << stopped.outcome;
    EXPECT_NE(stopped.outcome.find("项未开始"), std::string::npos) << stopped.outcome;
    EXPECT_EQ(stopped.outcome.find("已继续完成"), std::string::npos) << stopped.outcome;
    EXPECT_EQ(stopped.batch.offer, UnfinishedBatchV1::Offer::resume);
    EXPECT_EQ(stopped.batch.resumeItemIDs.size(), left) << stopped.outcome << [&] {
        std::string rows;
        for (const auto& row : stopped.resultRows) if (row.state != "未开始") rows += row.name + " " + row.state + "\n";
        return rows;
    }();
    EXPECT_GT(kFileCount - left, renamedBeforeStart);

    // Room again: the next resume finishes every item.
    std::filesystem::remove(filler);
    recovery.resume(0);
    ASSERT_TRUE(runMainUntil(*main, ran));
    EXPECT_EQ(recovery.notices()[0].phase, Phase::finished) << recovery.notices()[0].outcome;
    EXPECT_EQ(namesStartingWith(work, "new-"), static_cast<std::size_t>(kFileCount)) << recovery.notices()[0].outcome;
}

} // namespace
} // namespace LQBatchRename

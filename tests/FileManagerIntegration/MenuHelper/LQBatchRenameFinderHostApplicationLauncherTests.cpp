/*
 * Exercises the hand-over of a command URL to the executable beside the helper, and the process
 * spawner beneath it. The launcher tests swap in a spawner that records each request and answers a
 * scripted errno, so they can check the program, its arguments and the log lines without starting
 * a process. The last test runs a real shell script through the POSIX spawner and waits for the
 * file it leaves behind.
 */
#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderHostApplicationLauncher.h"

#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace LQBatchRenameFinderSync {
namespace {

using LQBatchRename::FinderHelperTesting::readAll;
using LQBatchRename::Fakes::ScopedRecordingLog;
using LQBatchRename::Infrastructure::BundleInformation;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;

class RecordingSpawner final : public ProcessSpawning {
public:
    int spawnDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        calls.push_back({program, arguments});
        // The call is already stored, so size() - 1 is its own index. With failures {EACCES,
        // ENOMEM} the first call answers EACCES, the second ENOMEM, and a third would answer 0.
        return calls.size() <= failures.size() ? failures[calls.size() - 1] : 0;
    }
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;
    std::vector<int> failures; // the errno answered by each call in turn (0: runs)
};

constexpr const char* kURL = "lqbatchrename://finder/command?request_id=0f8fad5b-d9cb-469f-a165-70867728950e&command=fileRename";
constexpr const char* kRequest = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Declaration order matters: the bundle's helper path comes from the folder, and the launcher is
// built from the bundle and the spawner, so each must exist before the next.
struct Launch {
    LQBatchRename::TestSupport::TemporaryFolder folder;
    BundleInformation bundle{"com.qm.lqbatchrename.findersync", folder / "lqbatchrename-finder", {}, "",
                             LinuxFileSystemCalls::shared()};
    RecordingSpawner spawner;
    LQBatchRenameFinderHostApplicationLauncher launcher{bundle, LinuxFileSystemCalls::shared(), spawner};

    // Writes the program into the helper's own folder. The explicit chmod sets exactly the given
    // bits, whatever the umask is.
    std::string addApplication(mode_t mode = 0755) {
        const std::string path = folder.write("LQBatchRename", "#!/bin/sh\n");
        ::chmod(path.c_str(), mode);
        return path;
    }
};

TEST(FinderHostApplicationLauncher, RunsTheApplicationBesideTheHelperWithTheURL) {
    ScopedRecordingLog log;
    Launch l;
    const std::string application = l.addApplication();
    l.launcher.open(kURL);
    // The whole URL travels as one argument.
    EXPECT_EQ(l.spawner.calls, (std::vector<RecordingSpawner::Call>{{application, {kURL}}}));
    ASSERT_EQ(log.sink().lines().size(), 1u);
    const auto line = log.sink().lines()[0];
    EXPECT_EQ(line.category, "FinderHandoff");
    EXPECT_EQ(line.level, BatchRenameCore::LogLevel::info);
    EXPECT_EQ(line.message, std::string("finder stage=command-delivery request=") + kRequest + " outcome=succeeded");
}

TEST(FinderHostApplicationLauncher, WithoutAnApplicationNothingIsOpened) {
    // First no file at all, then a file that cannot be executed; both must give the same log line
    // and no spawn.
    for (const bool plainFile : {false, true}) {
        ScopedRecordingLog log;
        Launch l;
        if (plainFile) l.addApplication(0644); // there, but not executable
        l.launcher.open(kURL);
        EXPECT_TRUE(l.spawner.calls.empty());
        EXPECT_EQ(log.messages("FinderHandoff"),
                  std::vector<std::string>{std::string("finder stage=host-resolution request=") + kRequest +
                                           " outcome=failed error=containing-app-unavailable"});
    }
}

TEST(FinderHostApplicationLauncher, AFailedDeliveryStillLaunchesTheApplication) {
    ScopedRecordingLog log;
    Launch l;
    const std::string application = l.addApplication();
    l.spawner.failures = {EACCES, ENOMEM};
    l.launcher.open("lqbatchrename://finder/command?command=hideMenu");
    // The second attempt carries no arguments: the command is lost, but the application is still
    // started.
    EXPECT_EQ(l.spawner.calls, (std::vector<RecordingSpawner::Call>{{application, {"lqbatchrename://finder/command?command=hideMenu"}},
                                                                    {application, {}}}));
    // This URL has no request_id, hence request=none in both lines.
    EXPECT_EQ(log.messages("FinderHandoff"),
              (std::vector<std::string>{"finder stage=command-delivery request=none outcome=failed error=workspace-open-failed",
                                        "finder stage=host-activation request=none outcome=failed error=activation-failed"}));

    ScopedRecordingLog second;
    // Emptying the calls also restarts the failure script, because the answer is picked by the
    // number of calls. Without it the next call would be the third and would succeed at once.
    l.spawner.calls.clear();
    l.spawner.failures = {EACCES, 0};
    l.launcher.open(kURL);
    EXPECT_EQ(l.spawner.calls.size(), 2u);
    EXPECT_EQ(second.messages("FinderHandoff").size(), 1u); // the fallback launch ran
}

TEST(PosixProcessSpawner, RunsTheProgramDetachedAndLeavesNoChildBehind) {
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const std::string marker = folder / "ran";
    // Writes the first argument and the session number (field 6 of the stat line) to a temporary
    // name, then renames it, so the marker never appears half written.
    const std::string script = folder.write("program", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$(cut -d' ' -f6 /proc/$$/stat)\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n");
    ::chmod(script.c_str(), 0755);

    PosixProcessSpawner spawner;
    ASSERT_EQ(spawner.spawnDetached(script, {"a b&c", marker}), 0);
    // The intermediate child was reaped and the program is not ours: we have no child to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Waits at most 250 times 20 ms, about five seconds, since a detached program cannot be waited
    // for.
    for (int i = 0; i < 250 && !LQBatchRename::TestSupport::exists(marker); ++i) ::usleep(20000);
    const std::string text = readAll(marker);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, text.find('|')), "a b&c");
    EXPECT_NE(text.substr(text.find('|') + 1), std::to_string(::getsid(0))); // a session of its own

    // A program that cannot be executed must still be reported to the caller through the returned
    // errno.
    EXPECT_EQ(spawner.spawnDetached(folder / "missing", {}), ENOENT);
    const std::string notExecutable = folder.write("plain", "x");
    EXPECT_EQ(spawner.spawnDetached(notExecutable, {}), EACCES);
}

} // namespace
} // namespace LQBatchRenameFinderSync

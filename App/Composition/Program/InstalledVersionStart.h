#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The argument an update starts the installed version with: that start waits for the instance it
// replaces to end before it takes the instance over (LocalInstanceChannel::startAfterRelease).
inline constexpr std::string_view startedByUpdateArgument = "--started-by-update";

// Set in the environment of the installed version a start hands over to: the number of the
// descriptor on which the installed version reports how its start went. Its presence also means
// that it never hands over again; the installed version removes it from its environment as it starts.
inline constexpr std::string_view handedOverVariable = "LQBATCHRENAME_HANDED_OVER";

// Set beside handedOverVariable: the program that handed over (the version that shipped). An update's
// restart goes through it, so that the new version's start is checked the same way.
inline constexpr std::string_view handOverLauncherVariable = "LQBATCHRENAME_LAUNCHER";

// The installed version a start goes through: the launcher of the version that "current" names
// under `installRoot`, when that launcher verifies (a regular executable file inside the version
// folder, reached without links), is not `runningExecutable` itself, names a version that is not
// older than the running one and has never failed to start. `runningVersion` is asked only when
// there is such a launcher.
std::optional<std::filesystem::path> installedVersionToStart(const std::filesystem::path& installRoot,
                                                             const std::filesystem::path& runningExecutable,
                                                             const std::function<std::string()>& runningVersion);

// The argument that makes the program show only a small window saying that `version` is starting
// (followed by the version); the launcher's watcher shows it while a start has no window yet.
inline constexpr std::string_view startingWindowArgument = "--starting-version";

// The process name of the launcher's watchers (copies of the program that follow a start).
inline constexpr std::string_view startWatcherName = "lq-start-watch";

// Set beside handedOverVariable when the program started was chosen because another version failed,
// or an earlier failure is still to be told: what the program tells the user once its window is up.
inline constexpr std::string_view handOverNoticeVariable = "LQBATCHRENAME_START_NOTICE";

// An installed version that could not start, for the user: another version took over.
struct InstalledVersionFailure {
    std::string version;  // the installed version that failed
    bool justNow = false; // this start found it; false: an earlier start did, told again once
    // It had never worked on this machine (the version an update just installed).
    bool justInstalled = false;
    // The version running in its place is the one that shipped; false: an installed version that
    // worked on this machine before.
    bool runningShipped = true;
    std::string detail; // why, for the log (exit status, signal, time bound)
};

// The alert's title and text for the user.
std::string installedVersionFailureTitle();
std::string installedVersionFailureText(const InstalledVersionFailure& failure, std::string_view runningVersion);

struct HandOverOptions {
    // How long the installed version has to report that its window is up.
    std::chrono::milliseconds startBound{std::chrono::seconds(90)};
    // After its window is up, how long a version has to stay up for its start to count as good: an
    // abnormal end (one not reported as a normal end) within it is a failed start.
    std::chrono::milliseconds startWindow{std::chrono::seconds(15)};
    // Times the user is told of one failed version: at the start that found it and at the next.
    int noticesPerFailure = 2;
    // Runs of a version that worked which end abnormally in a row before it counts as failed.
    int abnormalEndsInARow = 2;
    // A start without a window after this long shows a small window that says it is starting,
    // until its window is up or another version starts in its place.
    std::chrono::milliseconds startingWindowAfter{std::chrono::milliseconds(1500)};
    // The program that shows it (with startingWindowArgument and the version); this program when absent.
    std::optional<std::filesystem::path> startingWindowProgram{};
};

// The small window of startingWindowArgument: runs until the process is ended. Answers the exit status.
int runStartingWindow(int& argc, char** argv, const std::string& version);

// The first step of the program. When an installed version is to start instead of this program,
// this process becomes it (same process, same arguments) while a watcher (a detached copy of this
// program, made before the exec) follows it: until it reports that its window is up, through the
// start window after that, and to its end.
// A version fails when it ends before reporting, does not report within the bound (it is then
// killed), cannot be executed, ends abnormally within the start window, or ends abnormally after
// its start on `abnormalEndsInARow` runs in a row. The watcher then starts the next version in its
// place: the newest other installed version that worked on this machine, then this program, each
// watched the same way and told of the failure. The failed version is marked (never handed over to
// again) only once a version started in its place gets its window up: a start that no version can
// make (no display) blames none.
// Returns without a failure when this program goes on normally: no installed version, a start
// already handed over (this process is the installed version, or the version started in place of a
// failed one), or nothing to tell. Returns the failure to tell when this process is to tell it.
// Call before any thread starts.
std::optional<InstalledVersionFailure> handOverToInstalledVersion(char** argv,
                                                                  const std::function<std::string()>& runningVersion,
                                                                  const HandOverOptions& options = {});

// The started version's side of the hand-over. A start reports that its window is up, or that it
// ends without one: forwarded (it handed its message to the instance that runs) or stopped (it shows
// why it cannot go on, which no other version would mend). A run reports its normal end (status 0,
// or a quit the user asked for); any other end is abnormal. Without a hand-over these do nothing.
void reportHandOverStarted();
void reportHandOverForwarded();
void reportHandOverStopped();
void reportHandOverEnded(int status);

// The program an update's restart runs: the launcher that handed over to this process, when there
// was one; otherwise this program itself.
std::optional<std::filesystem::path> updateRestartProgram();

} // namespace LQBatchRename

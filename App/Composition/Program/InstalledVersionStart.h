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

// An installed version that could not start, for the user: the running (shipped) version took over.
struct InstalledVersionFailure {
    std::string version; // the installed version that failed
    bool justNow = false; // this start found it; false: an earlier start did, told again once
    std::string detail;   // why, for the log (exit status, signal, time bound)
};

// The alert's title and text for the user.
std::string installedVersionFailureTitle();
std::string installedVersionFailureText(const InstalledVersionFailure& failure, std::string_view runningVersion);

struct HandOverOptions {
    // How long the installed version has to report that its window is up.
    std::chrono::milliseconds startBound{std::chrono::seconds(90)};
    // Times the user is told of one failed version: at the start that found it and at the next.
    int noticesPerFailure = 2;
};

// The first step of the program. When an installed version is to start instead of this program,
// this process becomes it (same process, same arguments) while a watcher (a detached copy of this
// program, made before the exec) waits for the installed version to report that it started. When it
// reports, the watcher ends. When it ends without reporting, does not report within the bound (it
// is then killed) or cannot be executed at all, the installed version is marked as failed, never
// handed over to again, and the watcher (or this process, when the exec itself failed) goes on as
// this program and answers the failure for the user.
// Returns without a failure when this program goes on normally: no installed version, a start
// already handed over (this process is the installed version), or nothing to tell. Also returns the
// failure of an earlier start while it is still to be told. Call before any thread starts.
std::optional<InstalledVersionFailure> handOverToInstalledVersion(char** argv,
                                                                  const std::function<std::string()>& runningVersion,
                                                                  const HandOverOptions& options = {});

// The installed version's side of the hand-over. A start reports once: started (its window or a
// start-up message is up) or forwarded (it handed its message to the instance that runs and ends).
// Without a hand-over these do nothing.
void reportHandOverStarted();
void reportHandOverForwarded();

// The program an update's restart runs: the launcher that handed over to this process, when there
// was one; otherwise this program itself.
std::optional<std::filesystem::path> updateRestartProgram();

} // namespace LQBatchRename

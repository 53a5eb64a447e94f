#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The argument an update starts the installed version with: that start waits for the instance it
// replaces to end before it takes the instance over (LocalInstanceChannel::startAfterRelease).
inline constexpr std::string_view startedByUpdateArgument = "--started-by-update";

// Set in the environment of the installed version a start hands over to, so that it never hands
// over again; the installed version removes it from its environment as it starts.
inline constexpr std::string_view handedOverVariable = "LQBATCHRENAME_HANDED_OVER";

// The installed version a start goes through: the launcher of the version that "current" names
// under `installRoot`, when that launcher verifies (a regular executable file inside the version
// folder, reached without links), is not `runningExecutable` itself, and names a version that is
// not older than the running one. `runningVersion` is asked only when there is such a launcher.
std::optional<std::filesystem::path> installedVersionToStart(const std::filesystem::path& installRoot,
                                                             const std::filesystem::path& runningExecutable,
                                                             const std::function<std::string()>& runningVersion);

// The first step of the program: when an installed version is to start instead of this program,
// replaces this process with it (same arguments, handedOverVariable set). Returns when this program
// goes on: no installed version, a start already handed over, or an exec that failed (said on
// standard error). Call before any thread starts.
void handOverToInstalledVersion(char** argv, const std::function<std::string()>& runningVersion);

} // namespace LQBatchRename

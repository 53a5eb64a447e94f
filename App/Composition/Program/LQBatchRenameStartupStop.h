#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Utility {
class UtilityAlertPresenting;
}

namespace LQBatchRename {

// Why the application could not start.
enum class StartupStopReason {
    runtimeFolderMissing,     // neither XDG_RUNTIME_DIR nor HOME gives a place for the runtime folder
    runtimeFolderNotAFolder,  // a symbolic link or a file is in the runtime folder's place
    runtimeFolderOtherOwner,  // another user owns the runtime folder
    runtimeFolderUnusable,    // the runtime folder could not be created, opened or closed to others
    instanceFilesUnusable,    // the instance lock or socket in the runtime folder cannot be used
    instanceUnreachable,      // another process holds the instance lock but never answers
    instanceRefused,          // the running instance did not take this start's request
    configurationInvalid,     // the shell configuration breaks a rule (detail: its description and remedy)
};

// One stop: its reason and what it names (a folder, or the configuration's own description).
struct StartupStop {
    StartupStopReason reason;
    std::string detail;
};

// The texts the user reads for a stop: a title and a message that says what to do.
std::string startupStopTitle();
std::string startupStopMessage(const StartupStop& stop);

// Writes the stop to standard error and, given `alerts` (the application has a display the user
// can see), presents it as a critical alert; `dismissed` runs once the user has closed it, or at
// once without alerts. Main thread only; never waits.
void presentStartupStop(const StartupStop& stop, Utility::UtilityAlertPresenting* alerts, std::function<void()> dismissed);

// Whether the application object runs on a display the user can see (not the offscreen or minimal
// platforms).
bool startupStopsCanBeShown();

} // namespace LQBatchRename

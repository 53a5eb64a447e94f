#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceSliceRows.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace BatchRenameCore {
class ColdByteStore;
class RandomNumberSource;
class WorkerThreadStarting;
} // namespace BatchRenameCore

namespace LQBatchRename {

class WorkspaceFileFactsReading;
class WorkspaceFileManagerRevealing;
class WorkspaceFolderReading;
using WorkspaceRandomSource = BatchRenameCore::RandomNumberSource;

namespace Infrastructure {
class FileSystemCalling;
class KeyValueStoring;
class NotificationBroadcasting;
} // namespace Infrastructure

// The ports the workbench's view model runs on: its thread and time, the application's settings
// and notifications, and the reads it makes of the file system. The application passes standard();
// tests replace what they drive (a manual executor and clock, a scratch defaults file).
struct MainWorkspaceViewModelEnvironment {
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const Clock> clock;
    // The user defaults: remembered parameters and the application settings read here.
    std::shared_ptr<Infrastructure::KeyValueStoring> userDefaults;
    std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications;
    // Folder walks and the preview's worker chunks.
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> workerThreads;
    std::shared_ptr<WorkspaceFolderReading> folderReader;
    // Every other call the view model makes on the file system (resolving links, existence).
    std::shared_ptr<Infrastructure::FileSystemCalling> fileSystem;
    std::shared_ptr<const WorkspaceFileFactsReading> fileFacts;
    std::shared_ptr<WorkspaceRandomSource> random;
    // The user's desktop folder, when there is one (the default output folder of creation).
    std::function<std::optional<std::string>()> desktopDirectory;
    // The file manager that shows an export's folder; none until the views install theirs.
    std::shared_ptr<WorkspaceFileManagerRevealing> fileManager;
    // Where the undo rows of batches older than the newest of their feature are kept until an undo
    // reads them, and those of the newest too when they are at least `undoRowsOnDiskFrom` rows;
    // none (the default of standard()) keeps them in memory.
    std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore;
    std::size_t undoRowsOnDiskFrom = kUndoKeptOnDiskFromItems;
    // The main thread's time for one slice of a long list's result, undo or moved rows' dates
    // (WorkspaceSliceRows).
    std::chrono::microseconds sliceBudget = WorkspaceSliceRows::defaultBudget;

    // The application's ports over `mainExecutor`: the system clock, the process's notifications,
    // plain threads and the Linux readers, with the file system reached through `calls` (which
    // must outlive the environment). `userDefaults` stays unset: the caller hands in the one
    // settings store the program shares, so no second store of the same file exists.
    static MainWorkspaceViewModelEnvironment standard(std::shared_ptr<MainExecutor> mainExecutor,
                                                      std::shared_ptr<Infrastructure::NotificationBroadcasting>
                                                          notifications,
                                                      Infrastructure::FileSystemCalling& calls);
};

} // namespace LQBatchRename

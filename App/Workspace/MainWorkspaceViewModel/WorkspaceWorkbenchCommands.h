#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceSourceMutationAuthorization.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"

#include <optional>
#include <string>

namespace LQBatchRename {

// What the workbench's frame asks of it (the feature sidebar, the home screen, the toolbar's start
// button, the Enter key and a drag from outside): the workbench decides whether to follow. A view
// reads the outcome from the workbench's state (WorkspaceWorkbenchState), never from the call.
class WorkspaceWorkbenchCommands {
public:
    virtual ~WorkspaceWorkbenchCommands() = default;

    // Switches to `feature`; refused (the feature stays) while the workbench is busy.
    virtual void setSelectedFeature(WorkspaceFeature feature) = 0;
    // Leaves the home screen for `feature`.
    virtual void openHomeFeature(WorkspaceFeature feature) = 0;
    // The open feature's start: a preview, or the batch of the plan already shown.
    virtual void startPrimaryAction() = 0;
    // Whether a drag that the list would take hovers over it.
    virtual void setIsDropTargeted(bool value) = 0;
};

// How a rename batch treats its items and the folder it moves or copies them into, as the
// processing bar shows and changes them. Their changes are announced as `processingMode` and
// `processingDestinationPath` to the workbench's observers.
class WorkspaceProcessingSettings {
public:
    virtual ~WorkspaceProcessingSettings() = default;

    virtual Infrastructure::FileProcessingModeV1 processingMode() const = 0;
    virtual void setProcessingMode(Infrastructure::FileProcessingModeV1 value) = 0;
    virtual const std::string& processingDestinationPath() const = 0;
    // A folder the user chose as the destination; kept only when it can be granted.
    virtual void applyProcessingDestinationDirectory(const std::string& url) = 0;
};

// The question put to the user before an in-place rename of items whose folders are not yet
// granted, and its answers. A new or withdrawn request is announced as
// `sourceMutationAuthorizationRequest` to the workbench's observers; each answer closes it.
class WorkspaceSourceFolderAuthorizing {
public:
    virtual ~WorkspaceSourceFolderAuthorizing() = default;

    virtual const std::optional<WorkspaceSourceMutationAuthorizationRequest>& sourceMutationAuthorizationRequest() const = 0;
    // Grant each items' folder in turn.
    virtual void chooseSeparateSourceMutationDirectories() = 0;
    // Grant the personal folder once.
    virtual void choosePersonalDirectoryAuthorization() = 0;
    // The folder the user chose in the chooser the request asked for.
    virtual void applySourceMutationAuthorization(const std::string& url) = 0;
    virtual void cancelSourceMutationAuthorization() = 0;
};

} // namespace LQBatchRename

#pragma once

#include "Packages/Support/UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LQBatchRename {

// Which question the workbench puts to the user before renaming items in place.
enum class WorkspaceSourceMutationAuthorizationKind : std::uint8_t { chooseAuthorizationScope, exactDirectory, personalDirectory };

// A pending request to grant a folder; the main view model holds at most one.
struct WorkspaceSourceMutationAuthorizationRequest {
    BatchRenameCore::UUID id;          // a new one for every request
    std::string directoryPath;         // the folder to grant (the items' folder, or the personal folder)
    std::int64_t remainingDirectoryCount = 0; // folders that still need a grant
    std::string objectNoun;            // "文件" or "文件夹"
    WorkspaceSourceMutationAuthorizationKind kind = WorkspaceSourceMutationAuthorizationKind::exactDirectory;

    friend bool operator==(const WorkspaceSourceMutationAuthorizationRequest&,
                           const WorkspaceSourceMutationAuthorizationRequest&) = default;
};

// What the view shows for a request: an informational alert with three buttons (grant each
// folder, grant the personal folder, cancel, in this order), or a folder chooser opened at
// `directoryPath` (folders only, one at a time, no new folders) with a prompt and a message.
struct WorkspaceSourceMutationAuthorizationPrompt {
    enum class Form : std::uint8_t { alert, folderChooser };
    Form form = Form::folderChooser;
    std::string title;                // alert only
    std::string message;              // the alert's informative text or the chooser's message
    std::vector<std::string> buttons; // alert only
    std::string prompt;               // chooser only: the caption of its confirm button
    std::string directoryPath;        // chooser only: where it opens

    friend bool operator==(const WorkspaceSourceMutationAuthorizationPrompt&,
                           const WorkspaceSourceMutationAuthorizationPrompt&) = default;
};

WorkspaceSourceMutationAuthorizationPrompt prompt(const WorkspaceSourceMutationAuthorizationRequest& request);

} // namespace LQBatchRename

#pragma once

#include "Infrastructure/Entrypoints/FinderServiceV1.h"

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {

class EntrypointApplicationActivatingV1;
class MainExecutor;
class MainWorkspaceViewModel;

// Takes an ordered file-manager selection into the workbench: switches it to file renaming,
// brings the application to the front, imports the items, and then acknowledges a rename
// preview request that describes the selection (fresh identifiers each call, the digest of the
// paths). The request only describes the selection: nothing submits or stores it.
//
// All of it runs on the main executor: a call from any thread is posted there, and `done` is
// called there once the workbench's import entry has ended. An empty selection is refused with
// invalidFinderSelection before anything else happens.
class WorkspaceFinderServiceSelectionHandlerV1 final : public FinderServiceSelectionHandlingV1 {
public:
    WorkspaceFinderServiceSelectionHandlerV1(std::shared_ptr<MainWorkspaceViewModel> workspace,
                                             std::shared_ptr<EntrypointApplicationActivatingV1> activator,
                                             std::shared_ptr<MainExecutor> mainExecutor);

    void forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) override;

    // The rename preview request that describes a selection of clean paths: a fresh identifier,
    // entrypoint finderService, item identifiers "finder-selection-<position>-<fresh UUID>", and
    // the SHA-256 (lower-case hexadecimal) of the paths joined by U+001F as payload digest.
    static BatchRenameCore::OperationRequestV1 selectionRequest(const std::vector<std::string>& paths);

private:
    std::shared_ptr<MainWorkspaceViewModel> m_workspace;
    std::shared_ptr<EntrypointApplicationActivatingV1> m_activator;
    std::shared_ptr<MainExecutor> m_mainExecutor;
};

} // namespace LQBatchRename

#include "App/Entrypoints/WorkspaceFinderServiceSelectionHandlerV1.h"

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/SHA256.h"

#include <cassert>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::UUID;

// One selected item: the clean path (what the digest takes) and the form the workbench imports,
// which keeps a folder's directory form.
struct SelectedItem {
    std::string path;
    std::string importForm;
};

std::vector<SelectedItem> standardizedSelection(const std::vector<std::string>& orderedPaths) {
    std::vector<SelectedItem> selection;
    selection.reserve(orderedPaths.size());
    for (const std::string& given : orderedPaths) {
        SelectedItem item;
        item.path = Infrastructure::FileAccessPaths::standardizedPath(given);
        item.importForm = item.path;
        // A trailing "/" tells the workbench the item is a folder even when it cannot be read.
        if (!given.empty() && given.back() == '/' && item.importForm != "/") item.importForm += '/';
        selection.push_back(std::move(item));
    }
    return selection;
}

} // namespace

OperationRequestV1 WorkspaceFinderServiceSelectionHandlerV1::selectionRequest(const std::vector<std::string>& paths) {
    const UUID requestID = UUID::random();

    std::vector<std::string> itemIDs;
    itemIDs.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        itemIDs.push_back("finder-selection-" + std::to_string(index) + "-" + UUID::random().uuidString());
    }

    std::string joined;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (index > 0) joined += '\x1F';
        joined += paths[index];
    }
    DigestV1 payloadDigest(BatchRenameCore::sha256Hex(joined));

    return OperationRequestV1(requestID, BatchRenameCore::OperationEntrypointV1::finderService, "rename-file",
                              std::move(itemIDs), BatchRenameCore::OperationModeV1::preview, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::move(payloadDigest));
}

WorkspaceFinderServiceSelectionHandlerV1::WorkspaceFinderServiceSelectionHandlerV1(
    std::shared_ptr<MainWorkspaceViewModel> workspace, std::shared_ptr<EntrypointApplicationActivatingV1> activator,
    std::shared_ptr<MainExecutor> mainExecutor)
    : m_workspace(std::move(workspace)), m_activator(std::move(activator)), m_mainExecutor(std::move(mainExecutor)) {
    assert(m_workspace && m_activator && m_mainExecutor);
}

void WorkspaceFinderServiceSelectionHandlerV1::forwardOrderedSelection(std::vector<std::string> orderedPaths,
                                                                       Completion done) {
    m_mainExecutor->post([workspace = m_workspace, activator = m_activator, orderedPaths = std::move(orderedPaths),
                          done = std::move(done)]() mutable {
        std::vector<SelectedItem> selection;
        try {
            selection = standardizedSelection(orderedPaths);
        } catch (...) {
            done(std::current_exception());
            return;
        }
        if (selection.empty()) {
            done(std::make_exception_ptr(
                EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::invalidFinderSelection)));
            return;
        }

        // The switch is asked for even when file renaming already shows; the workbench decides
        // (it refuses the switch while it is busy, and says so in its status line).
        workspace->setSelectedFeature(WorkspaceFeature::fileRename);
        activator->activateMainApplication();

        std::vector<std::string> importForms;
        std::vector<std::string> paths;
        importForms.reserve(selection.size());
        paths.reserve(selection.size());
        for (SelectedItem& item : selection) {
            importForms.push_back(std::move(item.importForm));
            paths.push_back(std::move(item.path));
        }
        // The import does not fail towards the handler: its refusals show in the workbench. The
        // acknowledgement is made once the entry has ended, so a failure there leaves the items in.
        workspace->imports().addURLsWithProgress(std::move(importForms), [paths = std::move(paths), done = std::move(done)] {
            FinderServiceSelectionOutcomeV1 outcome = std::exception_ptr();
            try {
                // The request only describes the selection for the acknowledgement.
                outcome = EntrypointTransportAcknowledgementV1(selectionRequest(paths),
                                                               BatchRenameCore::StableOutcomeIDV1::out009,
                                                               EntrypointTransportDispositionV1::forwarded);
            } catch (...) {
                outcome = std::current_exception();
            }
            done(std::move(outcome));
        });
    });
}

} // namespace LQBatchRename

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <string>
#include <vector>

namespace LQBatchRename {

namespace Paths = Infrastructure::ProcessingPaths;

bool MainWorkspaceViewModel::refreshImportedSourceLocations() {
    if (isCreationFeature() || m_rows.empty()) return true;
    auto rows = m_rows;
    std::vector<std::size_t> unreachable;
    bool changed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        const auto refreshed = m_importedAccess->refreshedURL(row.sourceURL);
        if (!refreshed) {
            row.status = WorkspaceRowStatus::blocked();
            unreachable.push_back(i);
            continue;
        }
        // Standardized with its symbolic links resolved (as far as they can be).
        std::string located = Paths::standardized(*refreshed);
        if (std::string resolved; m_environment.fileSystem->resolvePath(located.c_str(), resolved) == 0) {
            located = std::move(resolved);
        }
        if (located == Paths::standardized(row.sourceURL)) continue;
        // The item moved: the row follows it; a name the user did not change follows too.
        const bool showsOriginalName = row.previewName == row.originalName;
        row.sourceURL = located;
        row.parentPath = Paths::parent(located);
        row.originalName = Paths::lastComponent(located);
        if (showsOriginalName) row.previewName = row.originalName;
        const auto facts = m_environment.fileFacts->read(located);
        row.createdAt = facts ? facts->creationDate : std::nullopt;
        row.modifiedAt = facts ? facts->modificationDate : std::nullopt;
        changed = true;
    }

    if (!unreachable.empty()) {
        setRows(std::move(rows));
        raiseSourceRevision();
        clearActivePlanBinding();
        refreshLocalPreview();
        // The local preview rewrites the statuses: the unreachable rows are marked again.
        auto marked = m_rows;
        for (const std::size_t i : unreachable) {
            if (i < marked.size()) marked[i].status = WorkspaceRowStatus::blocked();
        }
        setRows(std::move(marked));
        reportPermissionLimited(unresolvedImportLocationsMessage(static_cast<std::int64_t>(unreachable.size())));
        return false;
    }
    if (!changed) return true;
    setRows(std::move(rows));
    raiseSourceRevision();
    clearActivePlanBinding();
    refreshLocalPreview();
    return true;
}

} // namespace LQBatchRename

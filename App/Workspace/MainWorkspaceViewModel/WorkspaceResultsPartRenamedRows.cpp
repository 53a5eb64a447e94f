#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"

#include "App/Workspace/AncestorPathRelocationV1.h"
#include "App/Workspace/WorkspaceText.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace {

namespace Paths = Infrastructure::ProcessingPaths;

std::string workspaceResultsPartRenamedRowsTrimmed(std::string_view text) { return std::string(WorkspaceText::trimmingWhitespaceAndNewlines(text)); }

// The row indices sorted by the character count of a path of each, shortest first; rows with
// equally long paths keep their list order.
template <class PathOf>
void sortByPathLength(std::vector<std::size_t>& indices, PathOf&& pathOf) {
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return pathOf(a).size() < pathOf(b).size(); });
}

} // namespace

// MARK: - Promotion of renamed rows

void WorkspaceResultsPart::promoteSuccessfulRenameRows(const std::set<std::string>& itemIDs,
                                                       const std::map<std::string, std::string>& committedNamesByItemID) {
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (!isRenameFeature(feature) || itemIDs.empty()) return;
    auto committedName = [&](const std::string& id) -> std::optional<std::string> {
        const auto found = committedNamesByItemID.find(id);
        if (found == committedNamesByItemID.end()) return std::nullopt;
        return found->second;
    };
    auto rows = m_host.rows();
    bool changed = false;
    // The grants follow the moved rows, and their dates are read again, once every row is placed.
    std::vector<WorkspaceCommittedMove> moves;
    // Rows renamed themselves: their manual names go.
    std::vector<std::string> renamedIDs;

    if (feature == WorkspaceFeature::fileRename) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto& row = rows[i];
            if (!itemIDs.contains(row.id())) continue;
            const auto url = committedRenameURL(row, committedName(row.id()), std::nullopt, false);
            if (!url) continue;
            std::string from = row.sourceURL();
            row.moveToCommittedLocation(*url);
            moves.push_back({std::move(from), row.sourceURL(), i});
            renamedIDs.push_back(row.id());
            changed = true;
        }
        if (!changed) return;
        m_host.moveListedRows(std::move(rows), moves, renamedIDs);
        return;
    }

    // Folder rename. The old locations, before anything moves: rows are promoted in place, so a
    // row's old location is its position's `sourceURL` as it was at the start.
    std::vector<std::string> oldLocations;
    oldLocations.reserve(rows.size());
    for (const auto& row : rows) oldLocations.push_back(row.sourceURL());

    // Renamed rows, parents before anything that lay inside them. Each committed folder joins the
    // index of renamed folders (old location to committed location) at once, so a folder inside
    // it is looked for under its new location; every lookup walks the row's own ancestors.
    std::vector<std::size_t> committedIndices;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (itemIDs.contains(rows[i].id())) committedIndices.push_back(i);
    }
    sortByPathLength(committedIndices, [&](std::size_t i) -> const std::string& { return oldLocations[i]; });
    AncestorPathRelocationV1::Index renamedFolders;
    for (const std::size_t i : committedIndices) {
        auto& row = rows[i];
        const std::string& oldLocation = oldLocations[i];
        const bool hasRelocatedAncestor = renamedFolders.hasRenamedAncestor(oldLocation);
        const std::string liveLocation = renamedFolders.relocating(oldLocation);
        const auto url = committedRenameURL(row, committedName(row.id()), liveLocation, hasRelocatedAncestor);
        if (!url) continue;
        row.moveToCommittedLocation(*url);
        moves.push_back({oldLocation, row.sourceURL(), i});
        renamedFolders.add(oldLocation, *url);
        renamedIDs.push_back(row.id());
        changed = true;
    }

    // Descendants follow their folders, keeping their status and manual name.
    if (!renamedFolders.empty() && m_host.processingMode() != FileProcessingModeV1::copyToFolder) {
        std::vector<std::size_t> descendantIndices;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!itemIDs.contains(rows[i].id())) descendantIndices.push_back(i);
        }
        std::vector<std::size_t> pathLengths(rows.size(), 0);
        for (const std::size_t i : descendantIndices) pathLengths[i] = rows[i].sourceURL().size();
        std::stable_sort(descendantIndices.begin(), descendantIndices.end(),
                         [&](std::size_t a, std::size_t b) { return pathLengths[a] < pathLengths[b]; });
        for (const std::size_t i : descendantIndices) {
            auto& row = rows[i];
            const std::string relocated = renamedFolders.relocating(oldLocations[i]);
            const std::string formerURL = row.sourceURL();
            if (Paths::standardized(relocated) == Paths::standardized(formerURL)) continue;
            std::string previewName = row.previewName;
            row.moveToCommittedLocation(relocated);
            row.previewName = std::move(previewName);
            moves.push_back({formerURL, row.sourceURL(), i});
            changed = true;
        }
    }

    if (!changed) return;
    m_host.moveListedRows(std::move(rows), moves, renamedIDs);
}

std::optional<std::string> WorkspaceResultsPart::committedRenameURL(const WorkspaceFileRow& row,
                                                                    const std::optional<std::string>& committedName,
                                                                    const std::optional<std::string>& liveSourceURL,
                                                                    bool preserveRelocatedAncestor) const {
    const std::string name = workspaceResultsPartRenamedRowsTrimmed(committedName ? *committedName : row.previewName);
    if (name.empty()) return std::nullopt;
    const std::string source = liveSourceURL ? *liveSourceURL : row.sourceURL();
    auto located = [&](const std::string& folder) {
        std::string url = Paths::appending(folder, name);
        if (row.isDirectory()) url += '/';
        return url;
    };
    switch (m_host.processingMode()) {
    case FileProcessingModeV1::inPlace:
        return located(Paths::parent(source));
    case FileProcessingModeV1::moveToFolder: {
        // A row under a folder that was moved itself stays inside its moved parent.
        if (preserveRelocatedAncestor && liveSourceURL) return located(Paths::parent(*liveSourceURL));
        const auto destination = m_host.moveDestinationFolder();
        if (!destination) return std::nullopt;
        return located(*destination);
    }
    case FileProcessingModeV1::copyToFolder:
        // A copied item's row keeps pointing at the item it was copied from.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace LQBatchRename

/*
 * Keeps what the workspace needs to reverse earlier requests, and moves rows to their new
 * locations once a rename has committed. Rows are captured under the request's ID while it is
 * previewed; when its result arrives, the ID goes to the end of a history and the undo flags of
 * the operation status are set. The capture has to come first, because the restore methods offer
 * undo only for a request whose captured rows are found and not empty. Renames share one history,
 * while attribute changes keep one per feature. The histories are cut to a fixed depth, and
 * captured rows are released with the requests that drop out.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/AncestorPathRelocationV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"
#include "App/Workspace/WorkspaceText.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace {

namespace Paths = Infrastructure::ProcessingPaths;
using BatchRenameCore::ResultItemStateV1;

constexpr std::string_view kRenameFileOperation = "rename-file";
constexpr std::string_view kRenameFolderOperation = "rename-folder";
constexpr std::string_view kAttributesOperation = "attributes";

bool isRenameOperation(std::string_view operation) {
    return operation == kRenameFileOperation || operation == kRenameFolderOperation;
}

std::string trimmed(std::string_view text) { return std::string(WorkspaceText::trimmingWhitespaceAndNewlines(text)); }

// Removes every occurrence of `requestID` and appends it: each request at most once, latest last.
void moveToEnd(std::vector<BatchRenameCore::UUID>& history, const BatchRenameCore::UUID& requestID) {
    std::erase(history, requestID);
    history.push_back(requestID);
}

// Keeps the newest `kWorkspaceUndoDepth` requests of `history` and releases the recorded rows of
// the others; true when some were released.
bool trimToUndoDepth(std::vector<BatchRenameCore::UUID>& history,
                     std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& rowsByRequestID) {
    if (history.size() <= kWorkspaceUndoDepth) return false;
    // The size check above keeps this subtraction inside the vector. With a depth of 3 and five
    // requests, `beyond` points at the third, so the first two are released. Their rows go first,
    // because the IDs are read from the part of the history that is then erased.
    const auto beyond = history.end() - static_cast<std::ptrdiff_t>(kWorkspaceUndoDepth);
    for (auto it = history.begin(); it != beyond; ++it) rowsByRequestID.erase(*it);
    history.erase(history.begin(), beyond);
    return true;
}

// The row indices sorted by the character count of a path of each, shortest first; rows with
// equally long paths keep their list order.
template <class PathOf>
void sortByPathLength(std::vector<std::size_t>& indices, PathOf&& pathOf) {
    // A folder's path is a proper prefix of the paths inside it and therefore shorter, so this
    // order puts "/a" before "/a/b" without comparing the paths themselves.
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return pathOf(a).size() < pathOf(b).size(); });
}

} // namespace

// MARK: - Recording the rows of a previewed request

void MainWorkspaceViewModel::recordUndoSourceRows(const BatchRenameCore::OperationRequestV1& request) {
    // Stays null for other operations and for requests whose rows must not be captured again;
    // nothing is recorded then.
    std::map<UUID, WorkspaceUndoRowSnapshot>* byRequest = nullptr;
    if (isRenameOperation(request.operation())) {
        // The request that undo reverses next keeps the rows it has. Capturing again under its ID
        // would replace the state from before the rename with the current rows.
        if (m_recoveryRequestID != request.requestID()) byRequest = &m_renameUndoSourceRowsByRequestID;
    } else if (request.operation() == kAttributesOperation) {
        // The same rule for attribute changes: a committed request keeps its first capture.
        if (!committedAttributeRequestIDs().contains(request.requestID())) byRequest = &m_attributeUndoSourceRowsByRequestID;
    }
    if (byRequest == nullptr) return;
    // Rows unchanged since the last capture share its values; when that capture is gone (its plan
    // was dropped), those of the request the undo button reverses next.
    WorkspaceUndoRowSnapshot previous = m_lastUndoRowSnapshot.lock();
    if (previous.empty() && m_recoveryRequestID) {
        if (const auto found = m_renameUndoSourceRowsByRequestID.find(*m_recoveryRequestID);
            found != m_renameUndoSourceRowsByRequestID.end()) {
            previous = found->second;
        }
    }
    if (previous.empty()) {
        if (const auto current = currentAttributeRecoveryRequestID()) {
            if (const auto found = m_attributeUndoSourceRowsByRequestID.find(*current);
                found != m_attributeUndoSourceRowsByRequestID.end()) {
                previous = found->second;
            }
        }
    }
    auto snapshot = WorkspaceUndoRowSnapshot::capture(m_rows, previous);
    // Only a weak reference is kept here, so the maps by request decide how long a capture lives.
    // It is taken before the snapshot is moved into its map.
    m_lastUndoRowSnapshot = snapshot.weakReference();
    (*byRequest)[request.requestID()] = std::move(snapshot);
}

// MARK: - Promotion of renamed rows

void MainWorkspaceViewModel::promoteSuccessfulRenameRows(const std::set<std::string>& itemIDs,
                                                         const std::map<std::string, std::string>& committedNamesByItemID) {
    if (!isRenameFeature(m_selectedFeature) || itemIDs.empty()) return;
    const auto& facts = *m_environment.fileFacts;
    // Without a committed name for the row, `committedRenameURL` falls back to the row's preview
    // name.
    auto committedName = [&](const std::string& id) -> std::optional<std::string> {
        const auto found = committedNamesByItemID.find(id);
        if (found == committedNamesByItemID.end()) return std::nullopt;
        return found->second;
    };
    // All changes go into a copy. `m_rows` is replaced once at the end, and not at all when no row
    // got a new location.
    auto rows = m_rows;
    bool changed = false;
    // The grants follow the moved rows in one pass once every row is placed (old URL, new URL).
    std::vector<std::pair<std::string, std::string>> moves;

    if (m_selectedFeature == WorkspaceFeature::fileRename) {
        for (auto& row : rows) {
            if (!itemIDs.contains(row.id())) continue;
            // No live location is passed, so the new URL is built from the row's own `sourceURL`.
            const auto url = committedRenameURL(row, committedName(row.id()), std::nullopt, false);
            if (!url) continue;
            // The pair is noted before `applyCommittedLocation`, while the row still holds its old
            // URL.
            moves.emplace_back(row.sourceURL, *url);
            row.applyCommittedLocation(*url, facts);
            // A manual name is used up by the commit. If it stayed, the next refresh of preview
            // names would show it again for the renamed row.
            m_preview->forgetManualPreviewName(row.id());
            changed = true;
        }
        if (!changed) return;
        m_importedAccess->rebind(moves);
        setRows(std::move(rows));
        raiseSourceRevision();
        return;
    }

    // Folder rename. The old locations, before anything moves: rows are promoted in place, so a
    // row's old location is its position's `sourceURL` as it was at the start.
    std::vector<std::string> oldLocations;
    oldLocations.reserve(rows.size());
    for (const auto& row : rows) oldLocations.push_back(row.sourceURL);

    // Renamed rows, parents before anything that lay inside them. Each committed folder joins the
    // index of renamed folders (old location to committed location) at once, so a folder inside
    // it is looked for under its new location; every lookup walks the row's own ancestors.
    std::vector<std::size_t> committedIndices;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (itemIDs.contains(rows[i].id())) committedIndices.push_back(i);
    }
    sortByPathLength(committedIndices, [&](std::size_t i) -> const std::string& { return oldLocations[i]; });
    AncestorPathRelocationV1::Index renamedFolders;
    // Example for renaming in place: "/a" becomes "/x" and "/a/b" becomes "c". "/a" is shorter,
    // comes first and enters the index; "/a/b" is then looked up as "/x/b" and ends as "/x/c". In
    // the opposite order the second row would be placed under "/a", which is gone.
    for (const std::size_t i : committedIndices) {
        auto& row = rows[i];
        const std::string& oldLocation = oldLocations[i];
        // Matters only when moving to a folder: such a row stays in its moved parent instead of
        // going to the destination itself.
        const bool hasRelocatedAncestor = renamedFolders.hasRenamedAncestor(oldLocation);
        const std::string liveLocation = renamedFolders.relocating(oldLocation);
        const auto url = committedRenameURL(row, committedName(row.id()), liveLocation, hasRelocatedAncestor);
        // A row without a committed location stays out of the index too, so nothing below it is
        // relocated on its account.
        if (!url) continue;
        moves.emplace_back(row.sourceURL, *url);
        row.applyCommittedLocation(*url, facts);
        // Indexed by the old location, because the rows still to come are looked up by their old
        // locations as well.
        renamedFolders.add(oldLocation, *url);
        m_preview->forgetManualPreviewName(row.id());
        changed = true;
    }

    // Descendants follow their folders, keeping their status and manual name.
    if (!renamedFolders.empty() && m_processingMode != FileProcessingModeV1::copyToFolder) {
        std::vector<std::size_t> descendantIndices;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows named in `itemIDs` had their turn above, even those that got no location, and
            // are not moved a second time.
            if (!itemIDs.contains(rows[i].id())) descendantIndices.push_back(i);
        }
        sortByPathLength(descendantIndices, [&](std::size_t i) -> const std::string& { return rows[i].sourceURL; });
        for (const std::size_t i : descendantIndices) {
            auto& row = rows[i];
            const std::string relocated = renamedFolders.relocating(oldLocations[i]);
            // Both sides are standardized, so a mere difference in spelling does not count as a
            // move.
            if (Paths::standardized(relocated) == Paths::standardized(row.sourceURL)) continue;
            const std::string formerURL = row.sourceURL;
            // Held across `applyCommittedLocation` and put back, so the row shows the same name
            // after following its folder.
            std::string previewName = row.previewName;
            row.applyCommittedLocation(relocated, facts);
            row.previewName = std::move(previewName);
            moves.emplace_back(formerURL, relocated);
            changed = true;
        }
    }

    if (!changed) return;
    m_importedAccess->rebind(moves);
    setRows(std::move(rows));
    raiseSourceRevision();
    // Has to follow `setRows`, since it computes the names from `m_rows`.
    refreshRenamePreviewNamesPreservingStatus();
}

// Works out where a committed row now lies, from its name and the processing mode, or returns
// nothing when the row is not to be moved. `liveSourceURL` stands in for the row's own URL when
// folders above it have been renamed in the same pass.
std::optional<std::string> MainWorkspaceViewModel::committedRenameURL(const WorkspaceFileRow& row,
                                                                      const std::optional<std::string>& committedName,
                                                                      const std::optional<std::string>& liveSourceURL,
                                                                      bool preserveRelocatedAncestor) const {
    // The name is chosen before it is trimmed, so a committed name of blanks only yields no
    // location instead of falling back to the preview name.
    const std::string name = trimmed(committedName ? *committedName : row.previewName);
    if (name.empty()) return std::nullopt;
    const std::string& source = liveSourceURL ? *liveSourceURL : row.sourceURL;
    auto located = [&](const std::string& folder) {
        std::string url = Paths::appending(folder, name);
        // Directory URLs end in a slash: folder "/x" and name "c" give "/x/c/" for a directory and
        // "/x/c" for a file.
        if (row.isDirectory()) url += '/';
        return url;
    };
    switch (m_processingMode) {
    case FileProcessingModeV1::inPlace:
        // Only the last component changes: "/x/b.txt" with the name "c.txt" becomes "/x/c.txt".
        return located(Paths::parent(source));
    case FileProcessingModeV1::moveToFolder: {
        // A row under a folder that was moved itself stays inside its moved parent.
        if (preserveRelocatedAncestor && liveSourceURL) return located(Paths::parent(*liveSourceURL));
        const std::string destinationPath = trimmed(m_processingDestinationPath);
        // Checked before the grant is resolved, so a blank destination path gives no location even
        // when a grant ID is set.
        if (destinationPath.empty()) return std::nullopt;
        std::optional<std::string> destination;
        // The location resolved from the grant takes precedence. The path as entered serves when
        // there is no grant ID, no resolver or no answer from it.
        if (!m_processingDestinationGrantID.empty() && m_actions.resolveProcessingDestination) {
            destination = m_actions.resolveProcessingDestination(m_processingDestinationGrantID);
        }
        return located(destination ? *destination : destinationPath);
    }
    case FileProcessingModeV1::copyToFolder:
        // A copied item's row keeps pointing at the item it was copied from.
        return std::nullopt;
    }
    return std::nullopt;
}

void MainWorkspaceViewModel::refreshRenamePreviewNamesPreservingStatus() {
    // With an invalid draft the rows keep the names they show.
    if (!isRenameFeature(m_selectedFeature) || !m_ruleDraft.isValid()) return;
    // One input per row in list order, so index `i` means the same row in the computation and in
    // the loop below.
    WorkspaceLocalPreviewComputation::Inputs inputs;
    inputs.reserve(m_rows.size());
    for (const auto& row : m_rows) inputs.push_back(row.ruleInput());
    // One date for the whole pass.
    const auto now = std::chrono::floor<std::chrono::milliseconds>(m_environment.clock->now());
    WorkspaceLocalPreviewComputation computation(m_ruleDraft, m_processor, now, std::move(inputs));
    computation.computeAll();

    const bool importsNames = m_ruleDraft.selectedTab == WorkspaceRuleTab::importRule;
    auto rows = m_rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        using Case = WorkspaceRowStatus::Case;
        const Case kind = row.status.kind;
        // These rows keep the name they show. They were still part of the computation, so the
        // indices of the rows after them are not shifted.
        if (kind == Case::failed || kind == Case::skipped || kind == Case::cancelled || kind == Case::notStarted) continue;
        // With three imported names, the rows from index 3 on have none and show their original
        // name.
        if (importsNames && i >= m_ruleDraft.importedNames.size()) {
            row.previewName = row.originalName;
            continue;
        }
        // A manual name wins over the rules, except on the import tab, where manual names are not
        // consulted.
        if (!importsNames) {
            const auto& manualNames = m_preview->manualPreviewNames();
            if (const auto manual = manualNames.find(row.id()); manual != manualNames.end()) {
                row.previewName = manual->second;
                continue;
            }
        }
        // Where the rules give no name of their own (a sequence past its range, a stage stopped at
        // its limit), the row keeps the name it shows.
        if (auto name = computation.takeName(i)) row.previewName = std::move(*name);
    }
    setRows(std::move(rows));
}

// MARK: - Remembering requests for undo

void MainWorkspaceViewModel::rememberRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope,
                                                     const std::optional<std::string>& operation) {
    // An absent operation compares unequal here, and falls through to the end of the method.
    if (operation == kAttributesOperation) {
        rememberAttributeRecoveryRequest(envelope);
        // Also picks the newest rename as the recovery request if none is set; it touches the
        // status only while a rename feature is selected.
        restoreLastRenameUndoEligibilityIfAvailable();
        return;
    }
    if (operation && isRenameOperation(*operation)) {
        const auto& items = envelope.items();
        const bool anyCommitted = std::any_of(items.begin(), items.end(), [](const auto& item) {
            return item.state() == ResultItemStateV1::committed;
        });
        // Nothing was renamed, so the request does not enter the history. An earlier rename stays
        // on offer if its rows are still held; otherwise the whole context is cleared.
        if (!anyCommitted) {
            if (!restoreLastRenameUndoEligibilityIfAvailable()) clearUndoRecoveryContext();
            return;
        }
        // Records whether undoing has to work on the file system. If items committed but none is
        // marked undo eligible, this is false, yet the request is still remembered and undo is
        // offered.
        const bool touchesDisk = std::any_of(items.begin(), items.end(), [](const auto& item) {
            return item.state() == ResultItemStateV1::committed && item.undoEligible();
        });
        moveToEnd(m_renameRecoveryRequestHistory, envelope.requestID());
        if (trimToUndoDepth(m_renameRecoveryRequestHistory, m_renameUndoSourceRowsByRequestID)) {
            m_renameUndoHistoryTrimmed = true;
            // The flags are keyed by request like the rows, but `trimToUndoDepth` does not know
            // them, so entries no longer in the history are dropped here.
            std::erase_if(m_renameUndoRequiresFilesystemByRequestID, [&](const auto& entry) {
                return std::find(m_renameRecoveryRequestHistory.begin(), m_renameRecoveryRequestHistory.end(),
                                 entry.first) == m_renameRecoveryRequestHistory.end();
            });
        }
        m_recoveryRequestID = envelope.requestID();
        m_renameUndoRequiresFilesystemByRequestID[envelope.requestID()] = touchesDisk;
        // A new rename ends the chance to redo an earlier undone one.
        m_redoRecoveryRequestID.reset();
        auto status = m_operationStatus;
        status.undoEligible = true;
        status.redoEligible = false;
        setOperationStatus(std::move(status));
        return;
    }
    // Other operations add nothing to a history; the flags are set again from what is already
    // remembered.
    restoreLastRenameUndoEligibilityIfAvailable();
    restoreLastAttributeUndoEligibilityIfAvailable();
}

void MainWorkspaceViewModel::rememberAttributeRecoveryRequest(const BatchRenameCore::ResultEnvelopeV1& envelope) {
    const auto& items = envelope.items();
    const bool anyUndoable = std::any_of(items.begin(), items.end(), [](const auto& item) {
        return item.state() == ResultItemStateV1::committed && item.undoEligible();
    });
    // Stricter than for renames: at least one item must be both committed and undo eligible.
    // Otherwise the feature's previous request, if there is one, remains the one to undo.
    if (!anyUndoable || !isAttributeFeature(m_selectedFeature)) {
        restoreLastAttributeUndoEligibilityIfAvailable();
        return;
    }
    moveToEnd(m_attributeRecoveryRequestHistoryByFeature[m_selectedFeature], envelope.requestID());
    // The row map is shared by the attribute features, but only IDs from this feature's history
    // are released, so the others keep theirs.
    trimToUndoDepth(m_attributeRecoveryRequestHistoryByFeature[m_selectedFeature], m_attributeUndoSourceRowsByRequestID);
    // Time-attribute changes are never redone: the redo request stays as it is.
    auto status = m_operationStatus;
    status.undoEligible = true;
    status.redoEligible = false;
    setOperationStatus(std::move(status));
}

std::optional<MainWorkspaceViewModel::UUID> MainWorkspaceViewModel::currentAttributeRecoveryRequestID() const {
    if (!isAttributeFeature(m_selectedFeature)) return std::nullopt;
    // Uses `find` because `operator[]` would add an empty history, which a const method cannot do.
    const auto found = m_attributeRecoveryRequestHistoryByFeature.find(m_selectedFeature);
    if (found == m_attributeRecoveryRequestHistoryByFeature.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

// MARK: - Restoring undo eligibility

bool MainWorkspaceViewModel::restoreLastRenameUndoEligibilityIfAvailable() {
    // A request already set is kept; only a missing one is filled in with the newest of the
    // history.
    if (!m_recoveryRequestID && !m_renameRecoveryRequestHistory.empty()) {
        m_recoveryRequestID = m_renameRecoveryRequestHistory.back();
    }
    if (!m_recoveryRequestID) return false;
    const auto snapshot = m_renameUndoSourceRowsByRequestID.find(*m_recoveryRequestID);
    // Undo needs the captured rows. The ID stays set even when they are missing and the answer is
    // false.
    if (snapshot == m_renameUndoSourceRowsByRequestID.end() || snapshot->second.empty()) return false;
    // With another feature selected the answer is still true but the status is left alone, so a
    // caller does not clear a rename context that remains usable.
    if (isRenameFeature(m_selectedFeature)) {
        auto status = m_operationStatus;
        status.undoEligible = true;
        status.redoEligible = m_redoRecoveryRequestID.has_value();
        setOperationStatus(std::move(status));
    }
    return true;
}

// Sets the undo flag both ways: unlike the rename counterpart, it also switches undo off when the
// selected feature has no request with captured rows.
bool MainWorkspaceViewModel::restoreLastAttributeUndoEligibilityIfAvailable() {
    if (!isAttributeFeature(m_selectedFeature)) return false;
    const auto requestID = currentAttributeRecoveryRequestID();
    // Without a request the iterator is `end()`, so a missing request and missing rows are caught
    // by the same test.
    const auto snapshot = requestID ? m_attributeUndoSourceRowsByRequestID.find(*requestID)
                                    : m_attributeUndoSourceRowsByRequestID.end();
    const bool available = snapshot != m_attributeUndoSourceRowsByRequestID.end() && !snapshot->second.empty();
    auto status = m_operationStatus;
    status.undoEligible = available;
    status.redoEligible = false;
    setOperationStatus(std::move(status));
    return available;
}

} // namespace LQBatchRename

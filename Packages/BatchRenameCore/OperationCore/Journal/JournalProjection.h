#pragma once

#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace BatchRenameCore {

// What replaying a journal's records yields.
struct ProjectedJournalState {
    std::map<std::string, JournalItemStateV1, std::less<>> itemStates;
    std::optional<std::string> activeItemID;
    bool cancellationRequested = false;
    std::set<std::string, std::less<>> allArtifactIDs;
    std::map<std::string, JournalOwnedArtifactV1, std::less<>> activeArtifacts;
    std::optional<JournalTerminalStateV1> terminalState;

    friend bool operator==(const ProjectedJournalState&, const ProjectedJournalState&) = default;
};

// The replay rules, applied one record at a time. A full replay applies every record in order; the
// journal session keeps one projection alive and applies each new event before it is stored, so
// that a durable journal always replays and no per-item work grows with the journal.
// Each step costs O(log n) in the number of items and artifacts.
class JournalProjection {
public:
    JournalProjection(const UUID& journalID, std::int64_t createdAtMilliseconds);

    // Applies the event of the record at position `index`. Throws the replay rule's
    // OperationJournalError and leaves the projection unchanged.
    void apply(const JournalEventV1& event, std::int64_t index);

    // Reverts the most recent successful apply. Only one step can be undone; a second call, or a
    // call before any apply, does nothing.
    void undoLast();

    const ProjectedJournalState& state() const { return m_state; }

private:
    struct Undo {
        JournalEventKindV1 kind;
        std::string key; // item or artifact identifier
        std::optional<JournalItemStateV1> previousItemState;
        std::optional<std::string> previousActiveItemID;
        std::optional<JournalOwnedArtifactV1> reclaimedArtifact;
    };

    UUID m_journalID;
    std::int64_t m_createdAtMilliseconds;
    ProjectedJournalState m_state;
    std::optional<Undo> m_undo;
};

} // namespace BatchRenameCore

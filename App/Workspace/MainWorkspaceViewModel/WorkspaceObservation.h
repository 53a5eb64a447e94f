#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

namespace LQBatchRename {

// The published properties of the workbench's view model, one case each.
enum class WorkspacePublishedProperty : std::uint8_t {
    selectedFeature,
    isHomeVisible,
    ruleDraft,
    creationCount,
    creationPattern,
    creationSequenceWidth,
    creationSequenceStart,
    creationSequenceIncrement,
    creationSequenceMode,
    creationSequenceRandomRule,
    creationSequenceRandomLength,
    creationSequenceDateSource,
    creationSequenceDateFormat,
    creationSequencePosition,
    creationSequencePositionOffset,
    creationTab,
    creationKind,
    creationOutputPath,
    creationOutputGrantID,
    creationImportedNames,
    creationImportFileName,
    creationImportFilePath,
    creationTemplatePath,
    attributeDraft,
    extractionDraft,
    processingMode,
    processingDestinationPath,
    processingDestinationGrantID,
    rows,
    operationStatus,
    importProgress,
    extractionProgress,
    ruleImportPresentation,
    creationImportPresentation,
    importFilterCount,
    successToast,
    extractionResultPresentation,
    creationResultPresentation,
    filenameValidationNoticeVisible,
    filenameValidationNoticeMessage,
    extractionOutputPathAttentionID,
    activePlan,
    visualEvidence,
    isDropTargeted,
    listSortColumn,
    listSortDirection,
    sourceMutationAuthorizationRequest,
    // Not stored in the view model: the application settings changed under these switches.
    extractionCreatesOutputFolder,
    creationCreatesOutputFolder,
    // Not stored either: answers that follow from the state above, announced when they change.
    // isBusy(): an import, a preview, a batch, an undo or the end of one holds the workbench.
    isBusy,
    // The undo part's isUndoEnabled() or isRedoEnabled().
    undoAvailability,
};

// Which rows a change of the row list touches, so that a view updates only those: `reset` for a
// new list, otherwise `count` rows from `first` (indexes before the change for `removed`, after it
// for `inserted` and `updated`).
struct WorkspaceRowsChange {
    enum class Kind : std::uint8_t { reset, inserted, removed, updated };
    Kind kind = Kind::reset;
    std::size_t first = 0;
    std::size_t count = 0;

    friend bool operator==(const WorkspaceRowsChange&, const WorkspaceRowsChange&) = default;
};

enum class WorkspaceChangePhase : std::uint8_t { willChange, didChange };

struct WorkspacePropertyChange {
    WorkspacePublishedProperty property;
    WorkspaceChangePhase phase;
    WorkspaceRowsChange rows{}; // for `rows`: the rows concerned; `reset` otherwise

    friend bool operator==(const WorkspacePropertyChange&, const WorkspacePropertyChange&) = default;
};

using WorkspaceObserver = std::function<void(const WorkspacePropertyChange&)>;

// The observers of one view model (the one observer list), and a registration that disconnects
// when dropped, also after the view model is gone.
using WorkspaceObserverList = ObserverList<WorkspacePropertyChange>;
using WorkspaceObservationToken = ObservationToken;

// The published properties one observer hears; a registration with a set hears no other.
class WorkspacePropertySet {
public:
    constexpr WorkspacePropertySet(std::initializer_list<WorkspacePublishedProperty> properties) {
        for (const auto property : properties) m_bits |= bit(property);
    }
    constexpr bool contains(WorkspacePublishedProperty property) const { return (m_bits & bit(property)) != 0; }
    constexpr void insert(WorkspacePublishedProperty property) { m_bits |= bit(property); }

private:
    static constexpr std::uint64_t bit(WorkspacePublishedProperty property) {
        return std::uint64_t{1} << static_cast<unsigned>(property);
    }
    std::uint64_t m_bits = 0;
};
static_assert(static_cast<unsigned>(WorkspacePublishedProperty::undoAvailability) < 64,
              "a property set holds up to 64 properties");

// One part's own change notification: a view that shows the part registers here and hears the
// part's published properties only, not those of the rest of the workbench.
class WorkspacePartChanges {
public:
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_observers.add(std::move(observer));
    }
    void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) const {
        m_observers.notify(WorkspacePropertyChange{property, phase});
    }

private:
    WorkspaceObserverList m_observers;
};

// Announces a change of a part's property to the part's own observers, then through `host`
// (anything with notify(property, phase)) to the workbench.
template <class Host>
void announceThroughPart(const WorkspacePartChanges& changes, Host& host, WorkspacePublishedProperty property,
                         WorkspaceChangePhase phase) {
    changes.notify(property, phase);
    host.notify(property, phase);
}

// Stores `value` in `field` with the change announced before and after it: how a part of the view
// model publishes its state.
template <class Host, class T>
void publishThroughHost(const WorkspacePartChanges& changes, Host& host, WorkspacePublishedProperty property,
                        T& field, T value) {
    announceThroughPart(changes, host, property, WorkspaceChangePhase::willChange);
    field = std::move(value);
    announceThroughPart(changes, host, property, WorkspaceChangePhase::didChange);
}

} // namespace LQBatchRename

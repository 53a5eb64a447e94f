#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Stores `value` in `field` with the change announced through `host` (anything with
// notify(property, phase)) before and after it: how a part of the view model publishes its state.
template <class Host, class T>
void publishThroughHost(Host& host, WorkspacePublishedProperty property, T& field, T value) {
    host.notify(property, WorkspaceChangePhase::willChange);
    field = std::move(value);
    host.notify(property, WorkspaceChangePhase::didChange);
}

// The observers of one view model (the one observer list), and a registration that disconnects
// when dropped, also after the view model is gone.
using WorkspaceObserverList = ObserverList<WorkspacePropertyChange>;
using WorkspaceObservationToken = ObservationToken;

} // namespace LQBatchRename

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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

// The observers of one view model, called in registration order on the main executor. An observer
// may register or drop observers from inside its call; one dropped during a notification is not
// called again.
class WorkspaceObserverList;

struct WorkspaceObserverEntry {
    WorkspaceObserver observer;
    bool active = true;
};

// A registration: dropping (or reset()) disconnects the observer, also after the view model is gone.
class WorkspaceObservationToken {
public:
    WorkspaceObservationToken() = default;
    WorkspaceObservationToken(const WorkspaceObservationToken&) = delete;
    WorkspaceObservationToken& operator=(const WorkspaceObservationToken&) = delete;
    WorkspaceObservationToken(WorkspaceObservationToken&& other) noexcept = default;
    WorkspaceObservationToken& operator=(WorkspaceObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            m_entry = std::move(other.m_entry);
        }
        return *this;
    }
    ~WorkspaceObservationToken() { reset(); }

    void reset() {
        if (auto entry = m_entry.lock()) entry->active = false;
        m_entry.reset();
    }

private:
    friend class WorkspaceObserverList;
    explicit WorkspaceObservationToken(std::weak_ptr<WorkspaceObserverEntry> entry) : m_entry(std::move(entry)) {}
    std::weak_ptr<WorkspaceObserverEntry> m_entry;
};

class WorkspaceObserverList {
public:
    WorkspaceObservationToken add(WorkspaceObserver observer) {
        prune();
        auto entry = std::make_shared<WorkspaceObserverEntry>(WorkspaceObserverEntry{std::move(observer)});
        m_entries.push_back(entry);
        return WorkspaceObservationToken(entry);
    }
    void notify(const WorkspacePropertyChange& change) {
        const auto entries = m_entries; // observers may add or drop registrations
        for (const auto& entry : entries) {
            if (entry->active) entry->observer(change);
        }
    }
    bool empty() const {
        for (const auto& entry : m_entries) {
            if (entry->active) return false;
        }
        return true;
    }

private:
    void prune() {
        std::erase_if(m_entries, [](const std::shared_ptr<WorkspaceObserverEntry>& entry) { return !entry->active; });
    }
    std::vector<std::shared_ptr<WorkspaceObserverEntry>> m_entries;
};

} // namespace LQBatchRename

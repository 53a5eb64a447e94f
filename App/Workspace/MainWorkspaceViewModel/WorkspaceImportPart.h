#pragma once

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace ImportDetail {
struct BuiltRows;
} // namespace ImportDetail

namespace Infrastructure {
class WorkspaceSecurityScopeStore;
} // namespace Infrastructure

class WorkspacePreviewPart;

// What the import part needs of the workbench it sits in: publication to the workbench's
// observers, the open feature, its rule settings and the rows (owned by the workbench) with their
// revision, the status line, the home page, the hold a batch or an undo keeps, the bound plan,
// the rows' preview names, the store of imported items' access, and tasks on the main executor
// that do nothing once the workbench is gone.
class WorkspaceImportHost {
public:
    virtual ~WorkspaceImportHost() = default;

    virtual void notify(WorkspacePublishedProperty property, WorkspaceChangePhase phase) = 0;
    virtual WorkspaceFeature selectedFeature() const = 0;
    virtual void setIsHomeVisible(bool visible) = 0;
    virtual const WorkspaceRuleDraft& ruleDraft() const = 0;
    virtual const BatchRenameCore::RulePipelineProcessor& processor() const = 0;
    virtual const MainWorkspaceViewModelEnvironment& environment() const = 0;

    virtual const std::vector<WorkspaceFileRow>& rows() const = 0;
    virtual void editRows(const WorkspaceRowsChange& change,
                          const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) = 0;
    virtual std::int64_t sourceRevision() const = 0;
    virtual void raiseSourceRevision() = 0;

    virtual const WorkspaceOperationStatus& operationStatus() const = 0;
    virtual void setOperationStatus(WorkspaceOperationStatus status) = 0;
    virtual void replaceStatusMessage(std::string message) = 0;
    virtual void reportOperationNotice(const std::string& message) = 0;
    virtual std::string currentFilenameValidationMessage() const = 0;

    // A batch or an undo holds the workbench: import entries wait for it.
    virtual bool holdsWorkbenchForOperation() const = 0;
    // An import begins: the handed-over request it answered and the features' result dialogs go.
    virtual void dismissBeforeImport() = 0;
    // Drops the bound plan and the undo rows recorded only for it.
    virtual void clearActivePlanBinding() = 0;
    // True when the rows moved.
    virtual bool applyListNameSortIfNeeded() = 0;
    // The rows' preview names and manual names.
    virtual WorkspacePreviewPart& preview() = 0;
    // Shared with the workers that register items as they are found.
    virtual std::shared_ptr<Infrastructure::WorkspaceSecurityScopeStore> importedAccessStore() = 0;

    virtual void postToMain(std::function<void()> task) = 0;
    virtual MainTaskHandle postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The workbench's import part: the import entries (picked, handed over or dropped items) and the
// queue they wait in, the run that walks folders and builds rows on worker threads, the preview
// names computed after an import, the overlay's progress and the count of items left out. One
// import runs at a time; its rows join the workbench's list in one change. Used on the main
// executor only; the workers build rows and names from copies and post what they made.
class WorkspaceImportPart {
public:
    // Called on the main executor once an import entry has ended (rows added or not, or stopped).
    using ImportCompletion = std::function<void()>;

    explicit WorkspaceImportPart(WorkspaceImportHost& host);
    WorkspaceImportPart(const WorkspaceImportPart&) = delete;
    WorkspaceImportPart& operator=(const WorkspaceImportPart&) = delete;
    // Drops the notice's timer and stops the workers.
    ~WorkspaceImportPart();

    // Registers an observer of this part's own published properties (and of no other change of the
    // workbench); dropping the token disconnects it.
    [[nodiscard]] WorkspaceObservationToken observe(WorkspaceObserver observer) {
        return m_changes.observe(std::move(observer));
    }

    // MARK: - Published state

    const std::optional<WorkspaceProgressPresentation>& importProgress() const { return m_importProgress; }
    void setImportProgress(std::optional<WorkspaceProgressPresentation> value);
    std::int64_t importFilterCount() const { return m_importFilterCount; }
    void setImportFilterCount(std::int64_t value);

    // MARK: - Entries

    // Items picked in an open panel or handed over from the file manager (absolute paths): the
    // file features walk given folders for their files, the folder features keep the given
    // folders, folder creation refuses them. Starts at once, or after the import that runs ends.
    void addURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion = {});
    // Items dropped on the list, after beginExternalDrop() when the drop views began one.
    void addDroppedURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion = {});
    void beginExternalDrop(std::int64_t itemCount);
    void updateExternalDropProgress(std::int64_t completed, std::int64_t total);
    void reportDropFailed(const std::string& message);
    // A drop that came while the workbench is busy: nothing is taken, and the status line and a
    // notice say that it is busy.
    void refuseDropWhileBusy();
    // Adds `count` items left out to the notice, which hides 2.2 s after the last addition.
    void reportFilteredImport(std::int64_t count);
    void importFilesWithProgress(std::vector<std::string> directoryURLs, ImportCompletion completion = {});
    // The synchronous import: walks and reads on the calling thread.
    void addURLs(const std::vector<std::string>& urls);
    void importFiles(const std::vector<std::string>& directoryURLs);
    static std::string unresolvedImportLocationsMessage(std::int64_t count);
    // What one given item is (folder or not, its dates), read with one statx through `reader`;
    // nothing when nothing can be read at `url`.
    static std::optional<WorkspaceFileImportMetadata> fileImportMetadata(const std::string& url,
                                                                         const WorkspaceFileFactsReading& reader);

    // MARK: - The import under way

    // True from the start of an import entry to its end, queued entries included.
    bool isImporting() const { return m_importInProgress; }
    // Stops the import that runs (a file walk or a folder list: nothing of it is added) and drops
    // the queued entries; their completions still run.
    void cancelImports();
    // Drops the preview names an import computes on the workers (the rows stay listed); the
    // import entry ends.
    void dropPreviewAfterImport();
    // Import entries that arrived while a batch or an undo ran start now, one after another.
    void startEntriesHeldForOperation();

private:
    // This part's own observers.
    WorkspacePartChanges m_changes;
    struct ImportRun;
    struct ImportWorkers;
    struct PreviewAfterImport;
    struct ImportedRowsCopy;
    struct ImportStaging;

    void runOrQueueImportEntry(std::function<void()> entry, ImportCompletion completion);
    // Ends the running entry: the next queued one starts on a later turn; after the last one the
    // workbench is free before `lastChange` (the entry's last published change) runs, so that
    // observers read the workbench idle with it.
    void finishImportEntry(const ImportCompletion& completion, const std::function<void()>& lastChange = {});
    void routeImportEntry(std::vector<std::string> urls, double lower, const ImportCompletion& completion,
                          std::uint64_t generation);
    void setImportMessage(std::string message);
    void addURLsWithProgress(std::vector<std::string> urls, double lower, double upper, std::function<void()> done);
    void importFileBatchesWithProgress(std::vector<std::string> urls, double lower, double upper,
                                       double enumerationWeight, bool usesIndeterminateDiscovery,
                                       std::function<void()> done);
    void appendRowsWithProgress(std::vector<std::string> urls, double lower, double upper, std::function<void()> done);
    void startNextFolderChunk(const std::shared_ptr<ImportRun>& run);
    void updateImportProgress(double value);
    std::shared_ptr<ImportRun> makeImportRun(bool isFileImport, double lower, double upper, std::function<void()> done);
    void appendImportedRows(std::vector<WorkspaceFileRow> newRows, std::shared_ptr<const ImportedRowsCopy> copy,
                            double upper, std::function<void()> done);
    void refreshRenamePreviewAfterImport(std::function<void()> done,
                                         std::shared_ptr<const ImportedRowsCopy> lastRowsCopy = nullptr);
    void appendRows(const std::vector<std::string>& urls);
    ImportWorkers& importWorkers();
    void collectKnownSources(const std::shared_ptr<ImportRun>& run, std::size_t from);
    void reserveKnownSources(const std::shared_ptr<ImportRun>& run);
    void drainFileImportEvents(const std::shared_ptr<ImportRun>& run);
    void applyNextImportStep(const std::shared_ptr<ImportRun>& run);
    // Hands the rows a worker built for step `sequence` of `run` to the main executor, where the run
    // applies its steps in order; nothing once the part or the run is gone.
    static void deliverBuiltRows(const std::shared_ptr<MainExecutor>& executor,
                                 std::weak_ptr<WorkspaceImportPart*> lifetime, std::weak_ptr<ImportRun> run,
                                 std::uint64_t sequence, ImportDetail::BuiltRows built);
    void stageImportBatch(const std::shared_ptr<ImportRun>& run, std::vector<WorkspaceFileRow> rows);
    void finishFileImport(const std::shared_ptr<ImportRun>& run);
    void dedupeCreatedFolderRows(const std::shared_ptr<ImportRun>& run, std::size_t from);
    void finishFolderImport(const std::shared_ptr<ImportRun>& run);
    void snapshotPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview, std::size_t from);
    void indexPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview);
    void applyPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview);

    WorkspaceImportHost& m_host;
    std::optional<WorkspaceProgressPresentation> m_importProgress{};
    std::int64_t m_importFilterCount = 0;
    MainTaskHandle m_importFilterNoticeTask;
    std::shared_ptr<ImportRun> m_importRun;
    std::shared_ptr<PreviewAfterImport> m_previewAfterImport;
    // Entries that arrived while an import ran: how each starts, and its caller's completion.
    std::vector<std::pair<std::function<void()>, ImportCompletion>> m_queuedImportEntries;
    bool m_importInProgress = false;
    std::uint64_t m_importCancelGeneration = 0;
    std::shared_ptr<ImportWorkers> m_importWorkers;
    // Held by every task the workers post; the tasks hold it weakly.
    std::shared_ptr<WorkspaceImportPart*> m_lifetime;
};

} // namespace LQBatchRename

/*
 * Adds paths to the selected feature's list while disk reads and row building stay on workers.
 * Entries take turns; each one registers access, then follows the file route, fed by a folder
 * walk's events, or the folder route, which builds rows chunk by chunk. Workers post their results
 * as numbered steps, and the main executor applies them in start order, so the list does not
 * depend on which worker is faster. Posted results check a weak reference, run, generation or
 * revision before they touch anything. Rename features then compute preview names in a second
 * staged pass before the import ends.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportWorkers.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePatternTimeOuts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_set>
#include <utility>
#include <variant>

namespace LQBatchRename {

namespace {

namespace Paths = Infrastructure::ProcessingPaths;

// Files arrive from the walk in batches of this size; rows are built in chunks of it.
constexpr int kImportBatchSize = 256;
// Also the stride that maps a list index to a preview chunk: index 600 lies in chunk 600 / 256 = 2
// at offset 88.
constexpr std::size_t kRowChunkSize = 256;
// The folder import yields after every this many rows while it drops duplicates.
constexpr std::size_t kFolderDedupeYieldInterval = 32;
// Rows copied for the preview worker per main-executor task.
constexpr std::size_t kPreviewSnapshotRowsPerTask = 4096;
// Listed rows whose paths are read per main-executor task when an import starts.
constexpr std::size_t kKnownRowsPerTask = 8192;
// The de-duplication set is sized for this many new entries at once, so that it seldom grows
// (a growth rehashes every entry in one task).
constexpr std::size_t kKnownReserve = 131072;
constexpr std::chrono::milliseconds kFilterNoticeDuration{2200};

bool isRenameFeature(WorkspaceFeature feature) {
    return feature == WorkspaceFeature::fileRename || feature == WorkspaceFeature::folderRename;
}

std::string countedMessage(std::string_view before, std::int64_t count, std::string_view after) {
    std::string text(before);
    text += std::to_string(count);
    text += after;
    return text;
}

std::string addedMessage(std::size_t count) {
    return countedMessage("已添加 ", static_cast<std::int64_t>(count), " 项");
}

std::string discoveredMessage(std::int64_t discovered) {
    // Past the threshold a running count gives way to a request to wait.
    if (discovered > WorkspaceProgressPresentation::largeBatchItemThreshold) return "文件数量过多，请稍等一会";
    return countedMessage("正在导入…已发现 ", discovered, " 个文件");
}

// Starts at fraction 0, so the first updateImportProgress call with a larger value turns it into a
// bar with a fraction.
WorkspaceProgressPresentation indeterminateImport(std::optional<std::string> detail = std::nullopt) {
    return WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, std::move(detail));
}

// Rows a worker built for one batch or chunk, each with the standardized path that identifies it.
struct BuiltRows {
    // Parallel lists: keys[i] identifies rows[i]. A worker that runs out of memory leaves both
    // empty, and the result still counts as a step.
    std::vector<WorkspaceFileRow> rows;
    std::vector<std::string> keys;
};
// Closes a file import. It takes a sequence number like any other step, so finishing waits until
// each batch read before it has been applied.
struct EndOfStream {};
using ImportStep = std::variant<BuiltRows, FileImportRootFinished, FileImportFinished, EndOfStream>;

} // namespace

struct MainWorkspaceViewModel::ImportWorkers : WorkspaceImportWorkers {
    using WorkspaceImportWorkers::WorkspaceImportWorkers;
};

// One running import: the file walk's stream or the folder list, the rows found so far and the
// steps that workers finished, applied on the main executor in the order they were started.
struct MainWorkspaceViewModel::ImportRun {
    bool isFileImport = true;
    // The share of the whole bar this import fills. A drop runs from 0.2 to 1, because receiving
    // its items used the first fifth.
    double lower = 0;
    double upper = 1;
    // Where the bar stands once the rows are listed. It lies below `upper` in a rename feature,
    // whose preview names are computed afterwards.
    double ceiling = 1;
    // The part of the bar that finished roots fill together, in equal shares.
    double enumerationWeight = 0;
    bool usesIndeterminateDiscovery = false;
    std::int64_t rootCount = 1;

    // The standardized paths of the rows listed when the import started, then of every new row.
    // A long list is read a few thousand rows per task and standardized on the workers; steps
    // wait until it is complete.
    std::unordered_set<std::string> known;
    // No step is applied before this is set; otherwise a path that is already listed could be
    // taken for a new one.
    bool knownReady = false;
    // The last slice of the list has been handed to a worker. Together with knownPending at 0 it
    // makes the set complete.
    bool knownCopied = false;
    std::size_t knownPending = 0;
    // Raised whenever the reading starts over, so that keys from an abandoned reading are
    // recognised and ignored.
    std::uint64_t knownEpoch = 0;
    // The source revision at which the reading began; a different value in a later slice makes it
    // start again.
    std::int64_t knownRevision = 0;
    std::vector<WorkspaceFileRow> pending; // folder import: the created rows
    // File import: the new rows of each batch, then all of them in one list, ready to append.
    std::vector<std::vector<WorkspaceFileRow>> pendingBatches;
    // The rows across all pending batches, so that the joined list can be reserved once.
    std::size_t pendingCount = 0;
    // A value above 0 also tells finishFileImport that it is being called for the second time.
    std::size_t stagedBatches = 0; // the batches handed over to become `staged`
    std::vector<WorkspaceFileRow> staged;
    // A copy of `staged` made on the worker, for the preview names that follow in a rename feature.
    std::shared_ptr<const std::vector<WorkspaceFileRow>> stagedCopy;
    // Parallel to `pending`; a key is moved out when its row is checked for a duplicate.
    std::vector<std::string> createdKeys;  // folder import: the key of each created row
    std::vector<WorkspaceFileRow> newRows; // folder import: the created rows not listed yet
    std::int64_t duplicates = 0;
    // Counts duplicates as well, until the walk's closing event replaces it with its own total.
    std::int64_t discovered = 0;
    std::int64_t skippedFolders = 0;
    // Set by the first batch that keeps a row, and cleared again if joining the batches on a
    // worker leaves nothing.
    bool hasNew = false;
    bool searched = false;

    // Folder import: the items, the next chunk to start and how many items became rows.
    std::vector<std::string> folderURLs;
    std::size_t nextChunk = 0;
    std::size_t processed = 0;

    // Steps in the order they were started; the finished ones wait in `ready` for their turn.
    std::uint64_t nextSequence = 0;
    // Numbers are given out without gaps, so once this equals nextSequence each started step has
    // been applied.
    std::uint64_t nextToApply = 0;
    std::map<std::uint64_t, ImportStep> ready;
    // Steps that were started but not applied, whether finished or not. This is the count that
    // holds the walk back.
    std::size_t unapplied = 0;
    // The next step is already scheduled. Results that arrive meanwhile only enter `ready`;
    // without this flag each of them would start a chain of its own.
    bool applyPosted = false;
    bool streamDrained = false;

    // Moved out before it is called, so that one import cannot end twice.
    std::function<void()> done;

    // The walk's reader outlives the stream, which stops and joins its producer first.
    std::shared_ptr<WorkspaceFolderReading> reader;
    // Set by the walk's callback and cleared by the drain. The callback shares ownership, so the
    // flag stays valid for it even after the run is gone.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FileImportEventStream> stream;
};

// The preview names after an import, computed off the main executor from a copy of the rows.
struct MainWorkspaceViewModel::PreviewAfterImport {
    struct Inputs {
        WorkspaceRuleDraft draft;
        BatchRenameCore::RulePipelineProcessor processor;
        std::unordered_map<std::string, std::string> manualNames;
        BatchRenameCore::RuleDate date;
    };
    // What a worker computed for one chunk of rows: their ids, their names before, their new names.
    struct Chunk {
        std::vector<std::string> ids;
        std::vector<std::string> previous;
        std::vector<std::optional<std::string>> names;
    };
    std::shared_ptr<const Inputs> inputs;
    // The revision and the row count are compared again before each slice is copied and before the
    // names are written; a difference voids the result.
    std::int64_t revision = 0;
    std::size_t rowCount = 0;
    // Chunks may return in any order, since each one goes into its own slot; only their number
    // decides when the next stage starts.
    std::size_t chunksDone = 0;
    bool snapshotDone = false;
    std::vector<Chunk> chunks; // one per kRowChunkSize rows, in list order
    // The last rows of the list as copied before they were listed (from `tailFirst` on), so that
    // only the rows before them are copied on the main executor.
    std::shared_ptr<const std::vector<WorkspaceFileRow>> tail;
    std::size_t tailFirst = 0;
    std::unordered_map<std::string, std::string> previousByID;
    std::function<void()> done;
};

namespace {

// The preview names of `rows`, the first of which stands at `firstIndex` in the list: the draft's
// pipeline with the sequence numbered by position, imported names by position, dates in names in
// UTC, and a manual name winning except on the imported-names tab. No value where the numbering
// leaves the 64-bit range (the row keeps its name).
std::vector<std::optional<std::string>> previewNamesAfterImport(
    const std::vector<WorkspaceFileRow>& rows, std::size_t firstIndex, const WorkspaceRuleDraft& draft,
    const BatchRenameCore::RulePipelineProcessor& processor,
    const std::unordered_map<std::string, std::string>& manualNames, BatchRenameCore::RuleDate date) {
    static const BatchRenameCore::RuleTimeZone utc{"GMT"};
    const bool importTab = draft.selectedTab == WorkspaceRuleTab::importRule;
    BatchRenameCore::RulePatternTimeOuts timeOuts;
    std::vector<std::optional<std::string>> names;
    names.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const WorkspaceFileRow& row = rows[k];
        // Numbering follows the place in the list, not in the chunk: k = 3 in the chunk that
        // starts at 512 gives index 515.
        const std::size_t index = firstIndex + k;
        std::string importedBaseName;
        if (importTab) {
            // Fewer imported names than rows: with three names, index 3 is the first row that
            // shows its original name, and no pipeline runs for it.
            if (index >= draft.importedNames.size()) {
                names.emplace_back(row.originalName);
                continue;
            }
            importedBaseName = draft.importedNames[index].value;
        }
        const auto pipeline = draft.makePipeline(static_cast<std::int64_t>(index));
        if (!pipeline) {
            // An entry is added even without a name, because names[k] must keep belonging to
            // rows[k].
            names.emplace_back(std::nullopt);
            continue;
        }
        auto result = processor.process(row.ruleInput(std::move(importedBaseName)), *pipeline, date, utc, timeOuts);
        if (!importTab) {
            if (const auto manual = manualNames.find(row.id()); manual != manualNames.end()) {
                names.emplace_back(manual->second);
                continue;
            }
        }
        names.emplace_back(result.finalName());
    }
    return names;
}

} // namespace

// MARK: - Entries

void MainWorkspaceViewModel::addURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion) {
    // Kept as a callable because it may have to wait behind a running import. The selected feature
    // is therefore looked at when the entry starts, not when it was queued.
    auto start = [this, urls = std::move(urls), completion]() mutable {
        m_pendingFinderHandoffRequestID.reset();
        setExtractionResultPresentation(std::nullopt);
        setCreationResultPresentation(std::nullopt);
        if (m_selectedFeature == WorkspaceFeature::createFolders) {
            setImportMessage("批量新建文件夹请在工作台选择创建目录，不接收已有文件夹");
            // A refusal ends here too; leaving without this call would keep m_importInProgress
            // set, and later imports would only queue.
            finishImportEntry(completion);
            return;
        }
        setIsHomeVisible(false);
        setImportProgress(indeterminateImport());
        setImportMessage("正在导入…");
        // Taken before the yield. If cancelImports raises the counter in between, the posted part
        // ends at once through `done`.
        const auto generation = m_importCancelGeneration;
        postToMain([this, urls = std::move(urls), completion, generation]() mutable {
            auto done = [this, completion] {
                setImportProgress(std::nullopt);
                finishImportEntry(completion);
            };
            if (generation != m_importCancelGeneration) {
                done();
                return;
            }
            addURLsWithProgress(std::move(urls), 0.0, 1.0, std::move(done));
        });
    };
    runOrQueueImportEntry(std::move(start), std::move(completion));
}

// Carries on a drop that beginExternalDrop may have announced. Progress that is already showing
// means the entry can go on directly; otherwise it is shown first and the work starts one main
// task later.
void MainWorkspaceViewModel::addDroppedURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion) {
    auto start = [this, urls = std::move(urls), completion]() mutable {
        const auto generation = m_importCancelGeneration;
        auto route = [this, completion, generation](std::vector<std::string> items) {
            auto done = [this, completion] {
                setImportProgress(std::nullopt);
                finishImportEntry(completion);
            };
            if (generation != m_importCancelGeneration) {
                done();
                return;
            }
            // Starts at 0.2 because updateExternalDropProgress filled the bar up to there while
            // the items were received.
            addURLsWithProgress(std::move(items), 0.2, 1.0, std::move(done));
        };
        if (m_importProgress) {
            route(std::move(urls));
            return;
        }
        // No drop was begun: the overlay is shown here (the items are registered on the way).
        setImportProgress(indeterminateImport());
        setImportMessage("正在导入…");
        postToMain([route = std::move(route), urls = std::move(urls)]() mutable { route(std::move(urls)); });
    };
    runOrQueueImportEntry(std::move(start), std::move(completion));
}

void MainWorkspaceViewModel::beginExternalDrop(std::int64_t itemCount) {
    // While an import runs the overlay is its own; the drop is queued behind it when it arrives.
    if (m_importInProgress) return;
    setImportProgress(indeterminateImport());
    setImportMessage(countedMessage("正在接收 ", itemCount, " 个拖入项目…"));
}

void MainWorkspaceViewModel::updateExternalDropProgress(std::int64_t completed, std::int64_t total) {
    if (m_importInProgress) return;
    // Receiving takes the first fifth of the bar: 3 of 4 items give 0.75 * 0.2 = 0.15. A total of
    // 0 counts as no progress, which avoids the division.
    updateImportProgress(total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total) * 0.2);
}

void MainWorkspaceViewModel::reportDropFailed(const std::string& message) {
    // While an import runs the progress belongs to it, so a failed drop changes only the message.
    if (!m_importInProgress) setImportProgress(std::nullopt);
    setImportMessage(message);
}

// Counts add up while the notice is showing, and each report replaces the waiting reset. A report
// of 3 and then of 2 within 2200 ms shows 5, which goes 2200 ms after the second. A count below 1
// leaves both the number and the timer alone.
void MainWorkspaceViewModel::reportFilteredImport(std::int64_t count) {
    if (count < 1) return;
    setImportFilterCount(m_importFilterCount + count);
    m_importFilterNoticeTask = postToMainAfter(kFilterNoticeDuration, [this] { setImportFilterCount(0); });
}

// Remembered until an import through addURLsWithProgress or addURLs starts, which clears it.
void MainWorkspaceViewModel::registerFinderHandoff(std::optional<UUID> requestID) {
    m_pendingFinderHandoffRequestID = std::move(requestID);
}

void MainWorkspaceViewModel::importFilesWithProgress(std::vector<std::string> directoryURLs,
                                                     ImportCompletion completion) {
    addURLsWithProgress(std::move(directoryURLs), std::move(completion));
}

void MainWorkspaceViewModel::importFiles(const std::vector<std::string>& directoryURLs) { addURLs(directoryURLs); }

std::string MainWorkspaceViewModel::unresolvedImportLocationsMessage(std::int64_t count) {
    return countedMessage("有 ", count, " 个项目的位置或权限已变化，请重新添加后再试");
}

std::optional<WorkspaceFileImportMetadata> MainWorkspaceViewModel::fileImportMetadata(
    const std::string& url, const WorkspaceFileFactsReading& reader) {
    // Linux has no packages: a folder is what the item itself (never a link's target) reports.
    return WorkspaceFileImportMetadata::discover(url, reader);
}

// Ends a running file import and empties the queue, yet still calls the completions so that nobody
// is left waiting. An entry that has not reached its route sees the raised generation and ends
// itself. A folder import that is already building rows is not stopped here and runs to its end.
void MainWorkspaceViewModel::cancelImports() {
    ++m_importCancelGeneration;
    // The queue has to be empty before `done` runs, because finishImportEntry would otherwise
    // start the next entry of it.
    auto queued = std::move(m_queuedImportEntries);
    m_queuedImportEntries.clear();
    if (m_importRun && m_importRun->isFileImport) {
        auto run = std::move(m_importRun);
        m_importRun.reset();
        if (run->stream) run->stream->cancel(); // the walk stops within one entry; its thread is joined
        auto done = std::move(run->done);
        run.reset(); // steps still queued for it find it gone
        if (done) done();
    }
    for (auto& entry : queued) {
        // The queued entry itself is dropped; its completion is all that runs.
        if (entry.second) entry.second();
    }
}

// MARK: - One import at a time

void MainWorkspaceViewModel::runOrQueueImportEntry(std::function<void()> entry, ImportCompletion completion) {
    if (m_importInProgress) {
        // Rows of two imports never interleave: the later one starts when the earlier has ended,
        // and de-duplicates against what that one added.
        m_queuedImportEntries.emplace_back(std::move(entry), std::move(completion));
        return;
    }
    // Set before the entry runs and released in finishImportEntry, so each path through an entry
    // has to end there, refusals and cancellations included.
    m_importInProgress = true;
    entry();
}

// Passes the turn to the oldest waiting entry, or lets new imports start directly when none is
// waiting.
void MainWorkspaceViewModel::finishImportEntry(const ImportCompletion& completion) {
    if (!m_queuedImportEntries.empty()) {
        auto next = std::move(m_queuedImportEntries.front().first);
        m_queuedImportEntries.erase(m_queuedImportEntries.begin());
        // Still in progress: whatever arrives meanwhile queues behind `next`.
        postToMain(std::move(next));
    } else {
        m_importInProgress = false;
    }
    // Called last, so that an import started from the completion queues behind `next`, or begins
    // at once when nothing was waiting.
    if (completion) completion();
}

// Changes the text alone; phase, total and retry ids carry over from the current status.
void MainWorkspaceViewModel::setImportMessage(std::string message) {
    auto status = m_operationStatus;
    status.message = std::move(message);
    setOperationStatus(std::move(status));
}

// The pool is created at the first import and kept for later ones, preview naming included.
MainWorkspaceViewModel::ImportWorkers& MainWorkspaceViewModel::importWorkers() {
    if (!m_importWorkers) {
        m_importWorkers =
            std::make_shared<ImportWorkers>(m_environment.workerThreads, WorkspaceImportWorkers::defaultThreadCount());
    }
    return *m_importWorkers;
}

// MARK: - Routing

void MainWorkspaceViewModel::addURLsWithProgress(std::vector<std::string> urls, double lower, double upper,
                                                 std::function<void()> done) {
    // Registering the items and looking at what they are reads the disk for each of them: a
    // worker does it, and the import goes on here once they are known.
    const bool fileFeature = importsFilesFromFolders(m_selectedFeature);
    // The worker gets copies of what it needs and does not touch the view model. Its answer
    // returns through the main executor, where the weak lifetime shows whether the view model
    // still exists.
    importWorkers().submit([urls = std::move(urls), fileFeature, store = m_importedAccess,
                            reader = m_environment.folderReader, executor = m_environment.mainExecutor,
                            lifetime = std::weak_ptr(m_lifetime), generation = m_importCancelGeneration, lower, upper,
                            done = std::move(done)]() mutable {
        bool usesIndeterminateDiscovery = false;
        std::vector<std::string> folders;
        try {
            // Registration comes before the folder checks, which read the very paths it covers.
            store->retain(urls);
            if (fileFeature) {
                // One folder among the items is enough: the number of files inside is not known
                // beforehand, so no fraction can be shown while it is searched.
                usesIndeterminateDiscovery = std::any_of(urls.begin(), urls.end(), [&](const std::string& url) {
                    return WorkspaceFolderWalk::isFileWorkbenchDirectory(url, reader.get());
                });
            } else {
                for (const auto& url : urls) {
                    if (WorkspaceFolderWalk::isDirectoryURL(url, reader.get())) folders.push_back(url);
                }
            }
        } catch (const std::exception&) {
            folders.clear(); // out of memory: what was not looked at is not added
        }
        executor->post([lifetime, generation, fileFeature, usesIndeterminateDiscovery, lower, upper,
                        urls = std::move(urls), folders = std::move(folders), done = std::move(done)]() mutable {
            const auto self = lifetime.lock();
            // `done` holds a plain pointer to the view model, so it must not be called once that
            // is gone.
            if (!self) return;
            MainWorkspaceViewModel& viewModel = **self;
            if (generation != viewModel.m_importCancelGeneration) {
                done();
                return;
            }
            if (fileFeature) {
                // Finished roots may fill 0.3 of the span; for a drop that is 0.3 * 0.8 = 0.24 of
                // the whole bar.
                const double enumerationWeight = urls.empty() ? 0.0 : 0.3 * (upper - lower);
                viewModel.importFileBatchesWithProgress(std::move(urls), lower, upper, enumerationWeight,
                                                        usesIndeterminateDiscovery, std::move(done));
                return;
            }
            // What is not a folder counts as filtered: five paths with three folders among them
            // report 2.
            viewModel.reportFilteredImport(static_cast<std::int64_t>(urls.size() - folders.size()));
            if (!folders.empty()) {
                viewModel.appendRowsWithProgress(std::move(folders), lower, upper, std::move(done));
                return;
            }
            viewModel.updateImportProgress(upper);
            viewModel.setImportMessage(urls.empty() ? "没有可添加的文件夹" : "没有可识别的文件夹");
            done();
        });
    });
}

// MARK: - File import

void MainWorkspaceViewModel::importFileBatchesWithProgress(std::vector<std::string> urls, double lower, double upper,
                                                           double enumerationWeight, bool usesIndeterminateDiscovery,
                                                           std::function<void()> done) {
    auto run = std::make_shared<ImportRun>();
    run->isFileImport = true;
    run->lower = lower;
    run->upper = upper;
    // A rename feature keeps the last fifth of the span for its preview names: from 0.2 to 1 the
    // ceiling is 1 - 0.2 * 0.8 = 0.84.
    run->ceiling = isRenameFeature(m_selectedFeature) ? upper - 0.2 * (upper - lower) : upper;
    run->enumerationWeight = enumerationWeight;
    run->usesIndeterminateDiscovery = usesIndeterminateDiscovery;
    // At least 1, because the progress of finished roots is divided by it.
    run->rootCount = std::max<std::int64_t>(static_cast<std::int64_t>(urls.size()), 1);
    run->done = std::move(done);
    run->reader = m_environment.folderReader;
    // Makes this the current run. Later callbacks compare themselves with this member and drop
    // their work if it has been cleared or replaced.
    m_importRun = run;
    collectKnownSources(run, 0);

    if (usesIndeterminateDiscovery) setImportProgress(indeterminateImport("正在扫描文件夹"));

    FileImportWalkOptions options;
    options.reader = run->reader.get();
    options.threads = m_environment.workerThreads;
    options.onEventsAvailable = [executor = m_environment.mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                 weakRun = std::weak_ptr(run), flag = run->drainPosted] {
        // Of a burst of events only the first posts a drain; the others find the flag already set.
        if (flag->exchange(true)) return;
        executor->post([lifetime, weakRun] {
            const auto self = lifetime.lock();
            const auto current = weakRun.lock();
            if (self && current) (*self)->drainFileImportEvents(current);
        });
    };
    try {
        run->stream = WorkspaceFolderWalk::makeFileImportEventStream(std::move(urls), kImportBatchSize,
                                                                     std::move(options));
    } catch (const std::system_error&) {
        // No thread for the walk: nothing is found.
        run->streamDrained = true;
        // The end step is made by hand, so that the run finishes along the usual path once the
        // listed paths have been read.
        run->ready.emplace(run->nextSequence++, EndOfStream{});
        ++run->unapplied;
        applyNextImportStep(run);
    }
}

void MainWorkspaceViewModel::drainFileImportEvents(const std::shared_ptr<ImportRun>& run) {
    // Cleared before the stream is read: an event that arrives during the loop then posts a new
    // drain, where clearing the flag afterwards could lose it.
    run->drainPosted->store(false);
    if (run != m_importRun || !run->stream) return;
    auto& workers = importWorkers();
    // Batches in the workers' hands or waiting to be applied; beyond this the walk waits.
    const std::size_t inFlightLimit = 2 * workers.maxThreads() + 2;
    // With 4 threads the limit is 2 * 4 + 2 = 10 steps. Applying a step leads back here, so
    // reading resumes as soon as there is room.
    while (run->unapplied < inFlightLimit && !run->streamDrained) {
        auto event = run->stream->tryNext();
        if (!event) {
            // No event can also mean that none has arrived yet. In that case the loop just stops,
            // and the walk's callback brings the next drain.
            if (run->stream->ended()) {
                run->streamDrained = true;
                run->ready.emplace(run->nextSequence++, EndOfStream{});
                ++run->unapplied;
            }
            break;
        }
        // The number is taken when the event is read, not when its rows are built; this is what
        // preserves the order of the walk.
        const std::uint64_t sequence = run->nextSequence++;
        ++run->unapplied;
        auto* batch = std::get_if<FileImportBatch>(&*event);
        // Only a batch with files needs a worker. Other events and empty batches are ready at
        // once, but they still wait for their turn, so a root is not reported finished before its
        // files are applied.
        if (batch == nullptr || batch->items.empty()) {
            if (batch == nullptr) {
                std::visit(
                    [&](auto&& value) {
                        using T = std::decay_t<decltype(value)>;
                        // ImportStep has no alternative for a batch, so this statement must not be
                        // compiled for that type.
                        if constexpr (!std::is_same_v<T, FileImportBatch>) run->ready.emplace(sequence, std::move(value));
                    },
                    std::move(*event));
            } else {
                run->ready.emplace(sequence, BuiltRows{});
            }
            continue;
        }
        workers.submit([items = std::move(batch->items), store = m_importedAccess,
                        executor = m_environment.mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                        weakRun = std::weak_ptr(run), sequence]() mutable {
            BuiltRows built;
            try {
                std::vector<std::string> urls;
                urls.reserve(items.size());
                for (const auto& item : items) urls.push_back(item.url);
                store->retainDiscoveredDescendants(urls);
                built.rows.reserve(items.size());
                built.keys.reserve(items.size());
                for (const auto& item : items) {
                    built.rows.emplace_back(WorkspaceFileRow::makeID(), item);
                    // Paths are standardized here so that the main executor only has to insert the
                    // finished keys.
                    built.keys.push_back(Paths::standardized(item.url));
                }
            } catch (const std::exception&) {
                built = {}; // out of memory: the batch adds nothing
            }
            // Posted even if the batch came out empty: a missing sequence number would block each
            // step behind it.
            executor->post([lifetime, weakRun, sequence, built = std::move(built)]() mutable {
                const auto self = lifetime.lock();
                const auto current = weakRun.lock();
                if (!self || !current) return;
                current->ready.emplace(sequence, std::move(built));
                if (!current->applyPosted) (*self)->applyNextImportStep(current);
            });
        });
    }
    // Needed for steps that became ready without a worker, since no returning result would start
    // them.
    if (!run->applyPosted) applyNextImportStep(run);
}

// Fills run->known with the paths already listed. Up to 8192 rows are read in this one call. A
// longer list is copied in slices, one per main task, and standardized on workers: 20000 rows give
// slices starting at 0, 8192 and 16384.
void MainWorkspaceViewModel::collectKnownSources(const std::shared_ptr<ImportRun>& run, std::size_t from) {
    if (run != m_importRun) return;
    if (from == 0) {
        ++run->knownEpoch;
        run->knownRevision = m_sourceRevision;
        run->known = {};
        run->known.reserve(m_rows.size() + kKnownReserve);
        run->knownPending = 0;
        run->knownCopied = false;
        if (m_rows.size() <= kKnownRowsPerTask) {
            for (const auto& row : m_rows) run->known.insert(Paths::standardized(row.sourceURL));
            run->knownCopied = true;
            run->knownReady = true;
            return;
        }
    } else if (m_sourceRevision != run->knownRevision) {
        // The list changed while it was being read: read it again.
        collectKnownSources(run, 0);
        return;
    }
    const std::size_t end = std::min(m_rows.size(), from + kKnownRowsPerTask);
    std::vector<std::string> urls;
    urls.reserve(end - from);
    for (std::size_t i = from; i < end; ++i) urls.push_back(m_rows[i].sourceURL);
    // Counted before the slice leaves, so that the set is not declared complete while its keys are
    // still on the way.
    ++run->knownPending;
    importWorkers().submit([urls = std::move(urls), epoch = run->knownEpoch, executor = m_environment.mainExecutor,
                            lifetime = std::weak_ptr(m_lifetime), weakRun = std::weak_ptr(run)]() mutable {
        auto keys = std::make_shared<std::vector<std::string>>();
        try {
            keys->reserve(urls.size());
            for (const auto& url : urls) keys->push_back(Paths::standardized(url));
        } catch (const std::exception&) {
            keys.reset();
        }
        urls = {};
        executor->post([lifetime, weakRun, epoch, keys] {
            const auto self = lifetime.lock();
            const auto current = weakRun.lock();
            // Keys of an older epoch belong to a reading that was given up; counting them here
            // would lower knownPending for slices that have not returned.
            if (!self || !current || current->knownEpoch != epoch) return;
            if (!keys) {
                // Out of memory: read the list again from the start.
                (*self)->collectKnownSources(current, 0);
                return;
            }
            for (auto& key : *keys) current->known.insert(std::move(key));
            --current->knownPending;
            // knownPending can fall to 0 between two slices while rows are still unread, which is
            // why knownCopied is checked as well.
            if (current->knownCopied && current->knownPending == 0) {
                current->knownReady = true;
                if (!current->applyPosted) (*self)->applyNextImportStep(current);
            }
        });
    });
    if (end < m_rows.size()) {
        postToMain([this, run, end] { collectKnownSources(run, end); });
        return;
    }
    run->knownCopied = true;
}

// Applies at most one step per call and then yields by posting the continuation, so other main
// tasks get their turn between batches.
void MainWorkspaceViewModel::applyNextImportStep(const std::shared_ptr<ImportRun>& run) {
    run->applyPosted = false;
    if (run != m_importRun || !run->knownReady) return;
    const auto found = run->ready.find(run->nextToApply);
    // The step whose turn it is has not finished. With 5 and 6 ready but 4 missing nothing is
    // applied; the arrival of 4 calls this method again.
    if (found == run->ready.end()) return;
    ImportStep step = std::move(found->second);
    run->ready.erase(found);
    ++run->nextToApply;
    --run->unapplied;

    if (!run->isFileImport) {
        // A folder run puts only BuiltRows into `ready`, so this access cannot fail.
        auto& built = std::get<BuiltRows>(step);
        run->processed += built.rows.size();
        std::move(built.rows.begin(), built.rows.end(), std::back_inserter(run->pending));
        std::move(built.keys.begin(), built.keys.end(), std::back_inserter(run->createdKeys));
        // Building rows fills the first quarter of the span: 512 of 1024 folders on a bar from 0
        // to 1 give 0.5 * 0.25 = 0.125.
        const double span = run->upper - run->lower;
        const double items = static_cast<double>(std::max<std::size_t>(run->folderURLs.size(), 1));
        updateImportProgress(run->lower + static_cast<double>(run->processed) / items * 0.25 * span);
        // Finished when each started chunk is applied and no items are left to start. 600 items
        // make three chunks, and 3 * 256 = 768 covers them.
        if (run->nextToApply == run->nextSequence && run->nextChunk * kRowChunkSize >= run->folderURLs.size()) {
            postToMain([this, run] { dedupeCreatedFolderRows(run, 0); });
            return;
        }
        // Start the next chunk, then yield once.
        startNextFolderChunk(run);
        // Set before posting, so that a chunk returning in the meantime does not apply a step out
        // of this rhythm.
        run->applyPosted = true;
        postToMain([this, run] { applyNextImportStep(run); });
        return;
    }

    if (auto* built = std::get_if<BuiltRows>(&step)) {
        if (!built->rows.empty()) {
            const std::size_t found = built->rows.size();
            // New rows keep their place; a duplicate is dropped where it stands.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < found; ++i) {
                // The insert both tests and records, so a file reached twice in one import, for
                // example through a folder and its parent, is caught as well.
                if (!run->known.insert(std::move(built->keys[i])).second) {
                    ++run->duplicates;
                    continue;
                }
                // If B is the duplicate in A, B, C, `kept` is 1 when i reaches 2: C moves to slot
                // 1, and the erase below removes slot 2. The test avoids moving a row onto itself.
                if (kept != i) built->rows[kept] = std::move(built->rows[i]);
                ++kept;
            }
            if (kept > 0) {
                built->rows.erase(built->rows.begin() + static_cast<std::ptrdiff_t>(kept), built->rows.end());
                run->pendingCount += kept;
                run->pendingBatches.push_back(std::move(built->rows));
                run->hasNew = true;
            }
            run->discovered += static_cast<std::int64_t>(found);
            setImportMessage(discoveredMessage(run->discovered));
            if (run->usesIndeterminateDiscovery) {
                setImportProgress(
                    indeterminateImport(WorkspaceProgressPresentation::importDiscoveryDetail(run->discovered)));
            }
        }
    } else if (const auto* root = std::get_if<FileImportRootFinished>(&step)) {
        // Left out during indeterminate discovery, where it would replace the moving bar with a
        // fraction. Otherwise, from 0.2 with a weight of 0.24 and three roots, the first one
        // brings the bar to 0.2 + 0.08 = 0.28.
        if (!run->usesIndeterminateDiscovery) {
            updateImportProgress(run->lower + run->enumerationWeight * static_cast<double>(root->index + 1) /
                                                  static_cast<double>(run->rootCount));
        }
        if (root->searchedDirectory) run->searched = true;
    } else if (const auto* finished = std::get_if<FileImportFinished>(&step)) {
        run->discovered = finished->total;
        if (finished->searchedDirectory) run->searched = true;
        run->skippedFolders = finished->skipped.unreadable + finished->skipped.tooDeep;
    } else {
        finishFileImport(run);
        return;
    }
    // Yield once, then go on with the next step and read on from the walk.
    run->applyPosted = true;
    // The flag is cleared by hand because drainFileImportEvents does not do so itself, and it
    // applies the next step only while the flag is false.
    postToMain([this, run] {
        run->applyPosted = false;
        drainFileImportEvents(run);
    });
}

// Runs twice when there are several batches: the first call sends them to a worker to be joined
// and returns, and the worker's result calls again to list the rows. A single batch is taken as it
// is, and the first call goes on to the end.
void MainWorkspaceViewModel::finishFileImport(const std::shared_ptr<ImportRun>& run) {
    if (run != m_importRun) return;
    if (run->hasNew && run->stagedBatches == 0) {
        run->stagedBatches = run->pendingBatches.size();
        if (run->pendingBatches.size() == 1) {
            run->staged = std::move(run->pendingBatches.front());
            run->pendingBatches.clear();
        } else {
            // The new rows become one list on a worker (a large fresh list is slow to fill).
            importWorkers().submit([batches = std::make_shared<std::vector<std::vector<WorkspaceFileRow>>>(
                                        std::move(run->pendingBatches)),
                                    count = run->pendingCount, copies = isRenameFeature(m_selectedFeature),
                                    executor = m_environment.mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                    weakRun = std::weak_ptr(run)] {
                auto staged = std::make_shared<std::vector<WorkspaceFileRow>>();
                std::shared_ptr<const std::vector<WorkspaceFileRow>> copy;
                try {
                    staged->reserve(count);
                    for (auto& batch : *batches) {
                        std::move(batch.begin(), batch.end(), std::back_inserter(*staged));
                        // Each batch is released once its rows have moved, rather than all of them
                        // at the end.
                        batch = {};
                    }
                    if (copies) copy = std::make_shared<const std::vector<WorkspaceFileRow>>(*staged);
                } catch (const std::exception&) {
                    staged->clear(); // out of memory: nothing is added
                    copy.reset();
                }
                executor->post([lifetime, weakRun, staged, copy] {
                    const auto self = lifetime.lock();
                    const auto current = weakRun.lock();
                    if (!self || !current) return;
                    current->staged = std::move(*staged);
                    current->stagedCopy = copy;
                    // Sends the second call into the branch that reports that nothing was added.
                    if (current->staged.empty()) current->hasNew = false;
                    (*self)->finishFileImport(current);
                });
            });
            return;
        }
    }
    // From here on, callbacks still under way for this run find that it is no longer the current
    // one.
    m_importRun.reset();
    auto done = std::move(run->done);
    // The set of a large import is freed off the main executor.
    importWorkers().submit([known = std::make_shared<std::unordered_set<std::string>>(std::move(run->known))] {});
    // Folders the walk could not read, or did not enter, are left out like duplicates.
    reportFilteredImport(run->duplicates + run->skippedFolders);
    // `searched` chooses the wording: a folder was looked through and held nothing, or there was
    // no folder to search.
    if (!run->hasNew) {
        updateImportProgress(run->upper);
        setImportMessage(run->searched ? "文件夹为空，请重新添加" : "没有可添加的文件");
        done();
        return;
    }
    // Counted before the edit, which takes the whole vector out of `staged` when the list was
    // empty.
    const std::size_t added = run->staged.size();
    const std::size_t first = m_rows.size();
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, first, added},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 if (rows.empty()) {
                     // An empty list takes over the finished vector, which spares moving the rows
                     // one by one.
                     rows = std::move(run->staged);
                 } else {
                     rows.reserve(rows.size() + added);
                     std::move(run->staged.begin(), run->staged.end(), std::back_inserter(rows));
                 }
             });
    run->staged = {};
    // Raised once the rows are in. Work that was started for the earlier list compares this number
    // and gives its result up.
    ++m_sourceRevision;
    clearActivePlanBinding();
    updateImportProgress(run->ceiling);
    const double upper = run->upper;
    // `done` travels with the preview, so the import counts as running until the names are in, and
    // a queued import keeps waiting.
    if (isRenameFeature(m_selectedFeature)) {
        setImportMessage("正在生成预览…");
        refreshRenamePreviewAfterImport(
            [this, upper, added, done = std::move(done)] {
                // The list is sorted only after the names are written, because the chunks of names
                // are laid out by the position the rows had when they were copied.
                applyListNameSortIfNeeded();
                updateImportProgress(upper);
                setImportMessage(addedMessage(added));
                done();
            },
            std::exchange(run->stagedCopy, nullptr));
        return;
    }
    refreshLocalPreview();
    applyListNameSortIfNeeded();
    updateImportProgress(upper);
    setImportMessage(addedMessage(added));
    done();
}

// MARK: - Folder import

void MainWorkspaceViewModel::appendRowsWithProgress(std::vector<std::string> urls, double lower, double upper,
                                                    std::function<void()> done) {
    // The paths are expected to be folders already. Their rows are built in chunks and then
    // checked for duplicates in a separate pass, unlike in a file import, where each batch is
    // checked as it is applied.
    auto run = std::make_shared<ImportRun>();
    run->isFileImport = false;
    run->lower = lower;
    run->upper = upper;
    run->ceiling = isRenameFeature(m_selectedFeature) ? upper - 0.2 * (upper - lower) : upper;
    run->folderURLs = std::move(urls);
    run->done = std::move(done);
    m_importRun = run;
    collectKnownSources(run, 0);
    if (run->folderURLs.empty()) {
        dedupeCreatedFolderRows(run, 0);
        return;
    }
    // A few chunks at a time on the workers, applied in order.
    const std::size_t inFlight = 2 * importWorkers().maxThreads();
    // startNextFolderChunk does nothing once the items run out, so a short list is fine here.
    // Afterwards each applied chunk starts one more, which keeps about the same number under way.
    for (std::size_t i = 0; i < inFlight; ++i) startNextFolderChunk(run);
}

void MainWorkspaceViewModel::startNextFolderChunk(const std::shared_ptr<ImportRun>& run) {
    const std::size_t total = run->folderURLs.size();
    const std::size_t first = run->nextChunk * kRowChunkSize;
    if (first >= total) return;
    ++run->nextChunk;
    // The last chunk may be shorter: of 600 items the third one takes 512 to 599.
    std::vector<std::string> chunk(run->folderURLs.begin() + static_cast<std::ptrdiff_t>(first),
                                   run->folderURLs.begin() +
                                       static_cast<std::ptrdiff_t>(std::min(total, first + kRowChunkSize)));
    const std::uint64_t sequence = run->nextSequence++;
    ++run->unapplied;
    importWorkers().submit([chunk = std::move(chunk), facts = m_environment.fileFacts,
                            executor = m_environment.mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                            weakRun = std::weak_ptr(run), sequence]() mutable {
        BuiltRows built;
        try {
            built.rows.reserve(chunk.size());
            built.keys.reserve(chunk.size());
            for (const auto& url : chunk) {
                built.rows.emplace_back(WorkspaceFileRow::makeID(), url, *facts);
                built.keys.push_back(Paths::standardized(url));
            }
        } catch (const std::exception&) {
            // Out of memory: the chunk adds no rows, but its step is still posted so that later
            // chunks are not held up.
            built = {};
        }
        executor->post([lifetime, weakRun, sequence, built = std::move(built)]() mutable {
            const auto self = lifetime.lock();
            const auto current = weakRun.lock();
            if (!self || !current) return;
            current->ready.emplace(sequence, std::move(built));
            if (!current->applyPosted) (*self)->applyNextImportStep(current);
        });
    });
}

// Moves the rows whose path is new into newRows, beginning at `from`, and continues in further
// main tasks until all are checked. Reaching this point takes knownReady, except for an empty
// list, which has nothing to check.
void MainWorkspaceViewModel::dedupeCreatedFolderRows(const std::shared_ptr<ImportRun>& run, std::size_t from) {
    if (run != m_importRun) return;
    const double span = run->upper - run->lower;
    // Takes the bar from a quarter of the span to the ceiling. From 0 to 1 in a rename feature
    // that is 0.25 to 0.8, so half of the rows give 0.25 + 0.5 * 0.55 = 0.525.
    const double start = run->lower + 0.25 * span;
    const std::size_t created = run->pending.size();
    const double denominator = static_cast<double>(std::max<std::size_t>(created, 1));
    for (std::size_t j = from; j < created; ++j) {
        if (run->known.insert(std::move(run->createdKeys[j])).second) {
            run->newRows.push_back(std::move(run->pending[j]));
        } else {
            ++run->duplicates;
        }
        updateImportProgress(start + static_cast<double>(j + 1) / denominator * (run->ceiling - start));
        // Yields after the first row and then after rows 32, 64 and so on, but not after the last
        // one, where finishing follows directly.
        if (j == 0 || (j + 1) % kFolderDedupeYieldInterval == 0) {
            if (j + 1 < created) {
                postToMain([this, run, next = j + 1] { dedupeCreatedFolderRows(run, next); });
                return;
            }
        }
    }
    finishFolderImport(run);
}

void MainWorkspaceViewModel::finishFolderImport(const std::shared_ptr<ImportRun>& run) {
    m_importRun.reset();
    auto done = std::move(run->done);
    reportFilteredImport(run->duplicates);
    if (run->newRows.empty()) {
        if (!run->folderURLs.empty()) {
            setImportMessage("这些项目已在列表中，未重复添加");
        } else {
            setImportMessage(importsFilesFromFolders(m_selectedFeature) ? "没有可添加的文件" : "没有可添加的文件夹");
        }
        done();
        return;
    }
    const std::size_t added = run->newRows.size();
    const std::size_t first = m_rows.size();
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, first, added},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 rows.reserve(rows.size() + added);
                 std::move(run->newRows.begin(), run->newRows.end(), std::back_inserter(rows));
             });
    run->newRows = {};
    // Has to come before the preview is started, which records the revision and discards its names
    // if the number changes later.
    ++m_sourceRevision;
    clearActivePlanBinding();
    if (isRenameFeature(m_selectedFeature)) {
        setImportMessage("正在生成预览…");
        // There is no copy of the new rows from a worker here, so the preview copies the whole
        // list on the main executor, slice by slice.
        refreshRenamePreviewAfterImport([this, upper = run->upper, added, done = std::move(done)] {
            updateImportProgress(upper);
            applyListNameSortIfNeeded();
            setImportMessage(addedMessage(added));
            done();
        });
        return;
    }
    refreshLocalPreview();
    applyListNameSortIfNeeded();
    setImportMessage(addedMessage(added));
    done();
}

// MARK: - Progress

void MainWorkspaceViewModel::updateImportProgress(double value) {
    // Clamping would let a NaN through, since each comparison with it is false; it counts as 0
    // instead.
    const double limited = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    // A missing bar counts as 0, and then even the value 0 creates one, because the early return
    // below needs a bar that exists. With the bar at 0.5, a value of 0.3 changes nothing.
    const double current = m_importProgress ? m_importProgress->fractionCompleted() : 0.0;
    const double next = std::max(limited, current);
    // The bar never moves back.
    if (m_importProgress && next <= current) return;
    // The detail text survives the change of fraction.
    std::optional<std::string> detail = m_importProgress ? m_importProgress->detail() : std::nullopt;
    setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, next, false, std::move(detail)));
}

// MARK: - After rows were added

void MainWorkspaceViewModel::clearActivePlanBinding() {
    if (!m_activePlan) return;
    const UUID requestID = m_activePlan->requestID();
    // Source rows kept for undo go with the plan unless something still needs them: a rename
    // request that is the current recovery request, or an attribute request that is among the
    // committed ones.
    if (!m_recoveryRequestID || *m_recoveryRequestID != requestID) m_renameUndoSourceRowsByRequestID.erase(requestID);
    if (!committedAttributeRequestIDs().contains(requestID)) m_attributeUndoSourceRowsByRequestID.erase(requestID);
    setActivePlan(std::nullopt);
}

// Names the whole list in stages: rows are copied in slices, workers name them chunk by chunk, a
// worker indexes the old names, and the main executor writes the new ones. If the list or the
// rules change on the way, the result is discarded, and `done` still runs so that the import can
// end.
void MainWorkspaceViewModel::refreshRenamePreviewAfterImport(
    std::function<void()> done, std::shared_ptr<const std::vector<WorkspaceFileRow>> lastRowsCopy) {
    // With no rows or an invalid draft there is nothing to hand to workers, so the ordinary
    // refresh runs and the import ends at once.
    if (m_rows.empty() || !m_ruleDraft.isValid()) {
        refreshLocalPreview();
        done();
        return;
    }
    auto preview = std::make_shared<PreviewAfterImport>();
    // Taken once for the whole list, so that chunks named by different workers follow the same
    // rules and the same moment, cut to whole milliseconds, even if the draft is edited meanwhile.
    preview->inputs = std::make_shared<const PreviewAfterImport::Inputs>(PreviewAfterImport::Inputs{
        m_ruleDraft, m_processor, m_manualPreviewNames,
        std::chrono::floor<std::chrono::milliseconds>(m_environment.clock->now())});
    preview->revision = m_sourceRevision;
    preview->rowCount = m_rows.size();
    // Rounded up: 600 rows give (600 + 255) / 256 = 3 chunks.
    preview->chunks.resize((preview->rowCount + kRowChunkSize - 1) / kRowChunkSize);
    // The size check keeps the unsigned subtraction from wrapping. With 1000 rows and a copy of
    // the last 300, tailFirst is 700.
    if (lastRowsCopy && lastRowsCopy->size() <= preview->rowCount) {
        preview->tail = std::move(lastRowsCopy);
        preview->tailFirst = preview->rowCount - preview->tail->size();
    }
    preview->done = std::move(done);
    m_previewAfterImport = preview;
    snapshotPreviewAfterImport(preview, 0);
}

void MainWorkspaceViewModel::snapshotPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview,
                                                        std::size_t from) {
    if (preview != m_previewAfterImport) return;
    if (m_sourceRevision != preview->revision || m_rows.size() != preview->rowCount) {
        // The list changed while it was being copied: the edit's own refresh wins.
        m_previewAfterImport.reset();
        preview->done();
        return;
    }
    // Rows before this index are copied from the list here; later ones come from the tail inside
    // the worker.
    const std::size_t copiedHere = preview->tail ? preview->tailFirst : preview->rowCount;
    std::size_t end = from;
    std::size_t copied = 0;
    std::size_t submitted = 0;
    // A slice ends after 4096 copied rows or after 4096 / 256 * 4 = 64 chunks. The second limit
    // matters when the rows come from the tail, where nothing is copied and the first would never
    // be reached.
    for (std::size_t first = from; first < preview->rowCount && copied < kPreviewSnapshotRowsPerTask &&
                                   submitted < kPreviewSnapshotRowsPerTask / kRowChunkSize * 4;
         first += kRowChunkSize, ++submitted) {
        const std::size_t last = std::min(preview->rowCount, first + kRowChunkSize);
        end = last;
        // With tailFirst at 700, the chunk from 512 to 767 copies rows 512 to 699 here and leaves
        // the rest to the worker. For the chunk that starts at 768 this equals `first`, so nothing
        // is copied.
        const std::size_t hereLast = std::min(last, std::max(first, copiedHere));
        std::vector<WorkspaceFileRow> rows(m_rows.begin() + static_cast<std::ptrdiff_t>(first),
                                           m_rows.begin() + static_cast<std::ptrdiff_t>(hereLast));
        copied += rows.size();
        importWorkers().submit([rows = std::move(rows), first, last, tail = preview->tail,
                                tailFirst = preview->tailFirst, inputs = preview->inputs,
                                executor = m_environment.mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                weakPreview = std::weak_ptr(preview)]() mutable {
            if (tail) {
                // The rest of the chunk comes from the copy made before the rows were listed.
                for (std::size_t i = std::max(first + rows.size(), tailFirst); i < last; ++i) {
                    // The tail counts from 0: with tailFirst at 700, list row 700 is its element
                    // 0.
                    rows.push_back((*tail)[i - tailFirst]);
                }
            }
            PreviewAfterImport::Chunk chunk;
            try {
                chunk.names = previewNamesAfterImport(rows, first, inputs->draft, inputs->processor,
                                                      inputs->manualNames, inputs->date);
                chunk.ids.reserve(rows.size());
                chunk.previous.reserve(rows.size());
                for (auto& row : rows) {
                    // The ids travel with the names so that a row can still be found if the list
                    // has been reordered by the time they are applied.
                    chunk.ids.push_back(row.id());
                    chunk.previous.push_back(std::move(row.previewName));
                }
            } catch (const std::exception&) {
                chunk = {}; // out of memory: these rows keep their names
            }
            rows = {};
            executor->post([lifetime, weakPreview, first, chunk = std::move(chunk)]() mutable {
                const auto self = lifetime.lock();
                const auto current = weakPreview.lock();
                if (!self || !current || current != (*self)->m_previewAfterImport) return;
                current->chunks[first / kRowChunkSize] = std::move(chunk);
                ++current->chunksDone;
                // The last chunk to return starts the next stage.
                if (current->snapshotDone && current->chunksDone == current->chunks.size()) {
                    (*self)->indexPreviewAfterImport(current);
                }
            });
        });
    }
    if (end < preview->rowCount) {
        postToMain([this, preview, end] { snapshotPreviewAfterImport(preview, end); });
        return;
    }
    preview->snapshotDone = true;
    preview->tail.reset();
    if (preview->chunksDone == preview->chunks.size()) indexPreviewAfterImport(preview);
}

void MainWorkspaceViewModel::indexPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview) {
    // The names before, by row, for the restriction check: indexed on a worker.
    importWorkers().submit([chunks = std::move(preview->chunks), executor = m_environment.mainExecutor,
                            lifetime = std::weak_ptr(m_lifetime), weakPreview = std::weak_ptr(preview)]() mutable {
        auto index = std::make_shared<std::unordered_map<std::string, std::string>>();
        try {
            std::size_t count = 0;
            for (const auto& chunk : chunks) count += chunk.ids.size();
            index->reserve(count);
            for (auto& chunk : chunks) {
                for (std::size_t k = 0; k < chunk.ids.size(); ++k) index->emplace(chunk.ids[k], std::move(chunk.previous[k]));
                chunk.previous = {};
            }
        } catch (const std::exception&) {
            // Out of memory: the new names are still applied, but the restriction check gets no
            // earlier names to compare with.
            index->clear();
        }
        auto moved = std::make_shared<std::vector<PreviewAfterImport::Chunk>>(std::move(chunks));
        executor->post([lifetime, weakPreview, moved, index] {
            const auto self = lifetime.lock();
            const auto current = weakPreview.lock();
            if (!self || !current) return;
            current->chunks = std::move(*moved);
            current->previousByID = std::move(*index);
            (*self)->applyPreviewAfterImport(current);
        });
    });
}

void MainWorkspaceViewModel::applyPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview) {
    if (preview != m_previewAfterImport) return;
    m_previewAfterImport.reset();
    auto done = std::move(preview->done);
    // What a worker allocated is freed on a worker.
    const auto release = [&] {
        importWorkers().submit([chunks = std::make_shared<std::vector<PreviewAfterImport::Chunk>>(
                                    std::move(preview->chunks)),
                                index = std::make_shared<std::unordered_map<std::string, std::string>>(
                                    std::move(preview->previousByID))] {});
    };
    // An edit of the list, or of the rules (whose own refresh has run), wins over this result.
    if (m_sourceRevision != preview->revision || m_rows.size() != preview->rowCount ||
        !(m_ruleDraft == preview->inputs->draft)) {
        release();
        done();
        return;
    }
    // Fetched before the edit, which sets each row to awaiting its preview; rows found in this map
    // get their status back there.
    const auto preserved = preservedTerminalListStatuses();
    // A chunk whose first and last rows are where they were copied from is taken as it is; a row
    // of any other chunk (the list moved without a new revision) is found by its id.
    std::vector<char> chunkInPlace(preview->chunks.size(), 0);
    for (std::size_t c = 0; c < preview->chunks.size(); ++c) {
        const auto& ids = preview->chunks[c].ids;
        const std::size_t first = c * kRowChunkSize;
        // A chunk that ran out of memory has no ids and fails this test. Its rows are then
        // searched by id, not found, and shown with their original names. The size test allows for
        // a short last chunk.
        chunkInPlace[c] = !ids.empty() && ids.size() == preview->chunks[c].names.size() &&
                          first + ids.size() <= m_rows.size() && m_rows[first].id() == ids.front() &&
                          m_rows[first + ids.size() - 1].id() == ids.back();
    }
    std::unordered_map<std::string, std::size_t> indexByID;
    // Returns a pointer so that the name can be moved out. Null means that no chunk knows the row;
    // a pointer to an empty optional means that no name could be computed. The edit below treats
    // both alike.
    const auto nameAt = [&](std::size_t i, const std::string& id) -> std::optional<std::string>* {
        const std::size_t c = i / kRowChunkSize;
        if (c < chunkInPlace.size() && chunkInPlace[c]) return &preview->chunks[c].names[i % kRowChunkSize];
        // Built at the first row that needs it, so a list whose chunks are all in place does
        // without it.
        if (indexByID.empty()) {
            for (std::size_t k = 0; k < preview->chunks.size(); ++k) {
                for (std::size_t j = 0; j < preview->chunks[k].ids.size(); ++j) {
                    indexByID.emplace(preview->chunks[k].ids[j], k * kRowChunkSize + j);
                }
            }
        }
        const auto found = indexByID.find(id);
        if (found == indexByID.end()) return nullptr;
        auto& other = preview->chunks[found->second / kRowChunkSize];
        const std::size_t at = found->second % kRowChunkSize;
        return at < other.names.size() ? &other.names[at] : nullptr;
    };
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, preview->rowCount},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 for (std::size_t i = 0; i < rows.size(); ++i) {
                     WorkspaceFileRow& row = rows[i];
                     std::optional<std::string>* name = nameAt(i, row.id());
                     if (name && *name) {
                         row.previewName = std::move(**name);
                     } else {
                         row.previewName = row.originalName;
                     }
                     row.status = WorkspaceRowStatus::awaitingPreview();
                     if (!preserved.empty()) {
                         if (const auto kept = preserved.find(row.id()); kept != preserved.end()) row.status = kept->second;
                     }
                 }
             });
    // Comes before the status is composed, since its message depends on whether restricted names
    // exist.
    reportGeneratedFilenameRestrictions(m_rows, preview->previousByID);
    release();
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(m_rows.size());
    status.message = hasRestrictedGeneratedNames() ? currentFilenameValidationMessage()
                                                   : std::string("规则预览已更新；生成操作计划后方可执行");
    setOperationStatus(std::move(status));
    // The callers in this import put the number of added items in place of the message just set.
    done();
}

// MARK: - The synchronous variant

void MainWorkspaceViewModel::addURLs(const std::vector<std::string>& urls) {
    if (m_importInProgress) {
        runOrQueueImportEntry([this, urls] {
            addURLs(urls);
            finishImportEntry({});
        }, {});
        return;
    }
    // From here the calling thread does the work itself, the folder walk and disk reads included,
    // and no progress is shown.
    m_pendingFinderHandoffRequestID.reset();
    setExtractionResultPresentation(std::nullopt);
    setCreationResultPresentation(std::nullopt);
    m_importedAccess->retain(urls);
    if (m_selectedFeature == WorkspaceFeature::createFolders) {
        setImportMessage("批量新建文件夹请在工作台选择创建目录，不接收已有文件夹");
        return;
    }
    setIsHomeVisible(false);
    FileImportWalkOptions options;
    options.reader = m_environment.folderReader.get();
    if (importsFilesFromFolders(m_selectedFeature)) {
        const auto collected = WorkspaceFolderWalk::collectFilesForFileWorkbench(urls, options);
        // The files found are registered in addition to the paths that were passed in.
        m_importedAccess->retain(collected.files);
        if (!collected.files.empty()) {
            appendRows(collected.files);
        } else {
            setImportMessage(collected.didSearchDirectory ? "文件夹为空，请重新添加" : "没有可添加的文件");
        }
        return;
    }
    std::vector<std::string> folders;
    for (const auto& url : urls) {
        if (WorkspaceFolderWalk::isDirectoryURL(url, options.reader)) folders.push_back(url);
    }
    reportFilteredImport(static_cast<std::int64_t>(urls.size() - folders.size()));
    appendRows(folders);
}

// Checks, builds and lists the rows in one go. A row is made only after its path has proved new,
// so duplicates cost no reading of file facts; the set also catches a path that occurs twice in
// `urls`.
void MainWorkspaceViewModel::appendRows(const std::vector<std::string>& urls) {
    std::unordered_set<std::string> known;
    known.reserve(m_rows.size() + urls.size());
    for (const auto& row : m_rows) known.insert(Paths::standardized(row.sourceURL));
    std::vector<WorkspaceFileRow> made;
    std::int64_t duplicates = 0;
    for (const auto& url : urls) {
        if (known.insert(Paths::standardized(url)).second) {
            made.emplace_back(WorkspaceFileRow::makeID(), url, *m_environment.fileFacts);
        } else {
            ++duplicates;
        }
    }
    reportFilteredImport(duplicates);
    if (made.empty()) {
        if (!urls.empty()) {
            setImportMessage("这些项目已在列表中，未重复添加");
        } else {
            setImportMessage(importsFilesFromFolders(m_selectedFeature) ? "没有可添加的文件" : "没有可添加的文件夹");
        }
        return;
    }
    const std::size_t added = made.size();
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, m_rows.size(), added},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 std::move(made.begin(), made.end(), std::back_inserter(rows));
             });
    // The revision is raised and the plan released before the refresh, the same order as in the
    // imports with progress.
    ++m_sourceRevision;
    clearActivePlanBinding();
    refreshLocalPreview();
    applyListNameSortIfNeeded();
    setImportMessage(addedMessage(added));
}

} // namespace LQBatchRename

/*
 * Runs a file import from the folder walk to the finished list of new rows. Walk events are
 * drained on the main executor and numbered in arrival order; worker tasks turn batches into rows,
 * and the steps are applied strictly by number once the paths of the listed rows are known. Rows
 * that survive de-duplication go to a staging job that joins them into one list, which the
 * finishing step takes when the walk has ended. Shared state lives in the run and its staging;
 * tasks hold the run and the part weakly, and results for a run that is no longer current are
 * dropped.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPartState.h"

#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace LQBatchRename {

using namespace ImportDetail;

// MARK: - File import

void WorkspaceImportPart::importFileBatchesWithProgress(std::vector<std::string> urls, double lower, double upper,
                                                        double enumerationWeight, bool usesIndeterminateDiscovery,
                                                        std::function<void()> done) {
    auto run = makeImportRun(true, lower, upper, std::move(done));
    run->enumerationWeight = enumerationWeight;
    run->usesIndeterminateDiscovery = usesIndeterminateDiscovery;
    // Later a divisor for the progress of finished roots, so an empty list counts as one.
    run->rootCount = std::max<std::int64_t>(static_cast<std::int64_t>(urls.size()), 1);
    // The walk receives a plain pointer to the reader, so the run keeps its own hold on it.
    run->reader = m_host.environment().folderReader;
    run->staging = std::make_shared<ImportStaging>();
    // Rename features also need a copy of what the preview names read from the rows; the staging
    // job fills it. For other features the pointer stays empty and that work is skipped.
    if (isRenameFeature(m_host.selectedFeature())) run->staging->copy = std::make_shared<ImportedRowsCopy>();
    // Must come before collectKnownSources, which returns at once for a run that is not the
    // current one.
    m_importRun = run;
    collectKnownSources(run, 0);

    if (usesIndeterminateDiscovery) setImportProgress(indeterminateImport("正在扫描文件夹"));

    FileImportWalkOptions options;
    options.reader = run->reader.get();
    options.threads = m_host.environment().workerThreads;
    options.onEventsAvailable = [executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                 weakRun = std::weak_ptr(run), flag = run->drainPosted] {
        // Many events share one wake-up: while a drain is posted and has not started, further
        // signals return here instead of filling the main executor's queue.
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
        // The end of the stream becomes an ordinary numbered step, so the import finishes through
        // the normal path. If the known paths are not ready yet, the step waits in the map and is
        // applied when they are.
        run->ready.emplace(run->nextSequence++, EndOfStream{});
        ++run->unapplied;
        applyNextImportStep(run);
    }
}

// Moves events from the walk into numbered steps until the walk has nothing more at hand or too
// many steps are outstanding. It runs after a signal from the walk and again after each turn of
// applied steps, which is how reading resumes once the limit had stopped it.
void WorkspaceImportPart::drainFileImportEvents(const std::shared_ptr<ImportRun>& run) {
    // Cleared before reading: an event that arrives after the last tryNext then posts a new drain.
    // Cleared afterwards, that signal could be swallowed and the import would stall.
    run->drainPosted->store(false);
    if (run != m_importRun || !run->stream) return;
    auto& workers = importWorkers();
    // Batches in the workers' hands or waiting to be applied; beyond this the walk waits.
    const std::size_t inFlightLimit = 2 * workers.maxThreads() + 2;
    // A step counts as unapplied from the moment it gets its number until it is taken for
    // applying. With 4 worker threads the limit is 10, which bounds the memory held by built rows
    // when applying is slower than walking.
    while (run->unapplied < inFlightLimit && !run->streamDrained) {
        auto event = run->stream->tryNext();
        if (!event) {
            if (run->stream->ended()) {
                run->streamDrained = true;
                run->ready.emplace(run->nextSequence++, EndOfStream{});
                ++run->unapplied;
            }
            break;
        }
        // Numbers follow the order of the walk, while workers may finish in another order; the map
        // of ready steps restores the walk's order.
        const std::uint64_t sequence = run->nextSequence++;
        ++run->unapplied;
        auto* batch = std::get_if<FileImportBatch>(&*event);
        if (batch == nullptr || batch->items.empty()) {
            if (batch == nullptr) {
                // Progress and end-of-walk events need no worker and are ready at once, yet they
                // keep their number, so they take effect after the batches found before them.
                std::visit(
                    [&](auto&& value) {
                        using T = std::decay_t<decltype(value)>;
                        if constexpr (!std::is_same_v<T, FileImportBatch>) run->ready.emplace(sequence, std::move(value));
                    },
                    std::move(*event));
            } else {
                // An empty batch still has to fill its number, since applying stops at the first
                // missing one.
                run->ready.emplace(sequence, BuiltRows{});
            }
            continue;
        }
        // The task owns the items and shares the access store, so it touches neither the part nor
        // the run while building; both are locked later, on the main executor.
        workers.submit([items = std::move(batch->items), statuses = std::move(batch->statuses), store = m_host.importedAccessStore(),
                        executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                        weakRun = std::weak_ptr(run), sequence]() mutable {
            BuiltRows built;
            try {
                std::vector<std::string> urls;
                urls.reserve(items.size());
                for (const auto& item : items) urls.push_back(item.url);
                store->retainDiscoveredDescendants(urls, statuses);
                built.rows.reserve(items.size());
                built.keys.reserve(items.size());
                for (const auto& item : items) {
                    built.rows.emplace_back(WorkspaceFileRow::makeID(), item);
                    // Keys run parallel to rows: the key at index i belongs to the row at index i,
                    // which the de-duplication relies on.
                    built.keys.push_back(Paths::standardized(item.url));
                }
            } catch (const std::exception&) {
                built = {}; // out of memory: the batch adds nothing
            }
            // Delivered after a failure too, with empty rows, so that the batches behind this one
            // are not held up.
            deliverBuiltRows(executor, lifetime, weakRun, sequence, std::move(built));
        });
    }
    // With a turn already posted, that turn will find the new steps; applying here as well would
    // defeat the yield between batches.
    if (!run->applyPosted) applyNextImportStep(run);
}

// The de-duplication set's buckets for the listed rows and the import's first entries are made on a
// worker (a set that size is a long task): what was read meanwhile moves into it when it arrives.
void WorkspaceImportPart::reserveKnownSources(const std::shared_ptr<ImportRun>& run) {
    ++run->knownPending;
    importWorkers().submit([capacity = m_host.rows().size() + kKnownReserve, epoch = run->knownEpoch,
                            executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                            weakRun = std::weak_ptr(run)] {
        auto sized = std::make_shared<std::unordered_set<std::string>>();
        try {
            sized->reserve(capacity);
        } catch (const std::exception&) {
            sized.reset(); // out of memory: the set grows as it fills
        }
        executor->post([lifetime, weakRun, epoch, sized] {
            const auto self = lifetime.lock();
            const auto current = weakRun.lock();
            // A restart of the reading raises the epoch and resets the pending count, so a result
            // from an earlier epoch must neither touch the set nor lower the count.
            if (!self || !current || current->knownEpoch != epoch || current != (*self)->m_importRun) return;
            if (sized) {
                // Keys gathered so far move over without being copied, then the swap makes the
                // larger table the run's set. Without a sized table the set stays as it is, but
                // the pending count below still has to drop.
                sized->merge(current->known);
                current->known.swap(*sized);
            }
            --current->knownPending;
            // The set is complete when the last slice has been handed out and no task is
            // outstanding. Whichever task arrives last, this one or a slice, opens the gate and
            // starts applying.
            if (current->knownCopied && current->knownPending == 0) {
                current->knownReady = true;
                if (!current->applyPosted) (*self)->applyNextImportStep(current);
            }
        });
    });
}

// Collects the standardized paths of the listed rows, against which new rows are checked. Long
// lists are read in slices: if a slice holds N rows, a list of 2.5 N is read from 0, N and 2 N, on
// separate turns. The call with 0 starts afresh and discards what was collected.
void WorkspaceImportPart::collectKnownSources(const std::shared_ptr<ImportRun>& run, std::size_t from) {
    if (run != m_importRun) return;
    if (from == 0) {
        ++run->knownEpoch;
        run->knownRevision = m_host.sourceRevision();
        run->known = {};
        run->knownPending = 0;
        run->knownCopied = false;
        reserveKnownSources(run);
        // A short list is read right here. The run still becomes ready only when the sizing task
        // comes back, as that one is still pending.
        if (m_host.rows().size() <= kKnownRowsPerTask) {
            for (const auto& row : m_host.rows()) run->known.insert(Paths::standardized(row.sourceURL()));
            run->knownCopied = true;
            return;
        }
    } else if (m_host.sourceRevision() != run->knownRevision) {
        // The list changed while it was being read: read it again.
        collectKnownSources(run, 0);
        return;
    }
    const std::size_t end = std::min(m_host.rows().size(), from + kKnownRowsPerTask);
    std::vector<std::string> urls;
    urls.reserve(end - from);
    // Paths are copied on the main executor because the rows belong to it; the standardizing is
    // left to the worker.
    for (std::size_t i = from; i < end; ++i) urls.push_back(m_host.rows()[i].sourceURL());
    ++run->knownPending;
    importWorkers().submit([urls = std::move(urls), epoch = run->knownEpoch, executor = m_host.environment().mainExecutor,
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
            if (!self || !current || current->knownEpoch != epoch) return;
            if (!keys) {
                // Out of memory: read the list again from the start.
                (*self)->collectKnownSources(current, 0);
                return;
            }
            for (auto& key : *keys) current->known.insert(std::move(key));
            --current->knownPending;
            if (current->knownCopied && current->knownPending == 0) {
                current->knownReady = true;
                if (!current->applyPosted) (*self)->applyNextImportStep(current);
            }
        });
    });
    if (end < m_host.rows().size()) {
        // The next slice waits for a later turn so that other main executor work can run in
        // between. The list may change meanwhile, hence the revision check on entry.
        m_host.postToMain([this, run, end] { collectKnownSources(run, end); });
        return;
    }
    run->knownCopied = true;
}

void WorkspaceImportPart::deliverBuiltRows(const std::shared_ptr<MainExecutor>& executor,
                                           std::weak_ptr<WorkspaceImportPart*> lifetime, std::weak_ptr<ImportRun> run,
                                           std::uint64_t sequence, BuiltRows built) {
    executor->post([lifetime = std::move(lifetime), weakRun = std::move(run), sequence,
                    built = std::move(built)]() mutable {
        const auto self = lifetime.lock();
        const auto current = weakRun.lock();
        if (!self || !current) return;
        current->ready.emplace(sequence, std::move(built));
        if (!current->applyPosted) (*self)->applyNextImportStep(current);
    });
}

// Takes the next step in order, if it has arrived. It returns quietly when the run is not current,
// the known paths are incomplete or the next number is missing; whoever supplies the missing part
// calls it again. For example, with step 2 ready and step 1 still being built, nothing happens
// until step 1 is delivered.
void WorkspaceImportPart::applyNextImportStep(const std::shared_ptr<ImportRun>& run) {
    run->applyPosted = false;
    if (run != m_importRun || !run->knownReady) return;
    const auto found = run->ready.find(run->nextToApply);
    if (found == run->ready.end()) return;
    ImportStep step = std::move(found->second);
    run->ready.erase(found);
    ++run->nextToApply;
    --run->unapplied;

    if (!run->isFileImport) {
        auto& built = std::get<BuiltRows>(step);
        run->processed += built.rows.size();
        std::move(built.rows.begin(), built.rows.end(), std::back_inserter(run->pending));
        std::move(built.keys.begin(), built.keys.end(), std::back_inserter(run->createdKeys));
        const double span = run->upper - run->lower;
        const double items = static_cast<double>(std::max<std::size_t>(run->folderURLs.size(), 1));
        // Building rows fills the first quarter of the run's range: from 0.2 to 1.0 with 50 of 100
        // folders built, progress is 0.2 + 0.5 * 0.25 * 0.8 = 0.3.
        updateImportProgress(run->lower + static_cast<double>(run->processed) / items * 0.25 * span);
        // Done when every number handed out has been applied and the chunks started cover the
        // whole list; either test alone would also hold partway through.
        if (run->nextToApply == run->nextSequence && run->nextChunk * kRowChunkSize >= run->folderURLs.size()) {
            m_host.postToMain([this, run] { dedupeCreatedFolderRows(run, 0); });
            return;
        }
        // Start the next chunk, then yield once.
        startNextFolderChunk(run);
        // While this is set, arriving deliveries just store their rows and leave applying to the
        // posted turn.
        run->applyPosted = true;
        m_host.postToMain([this, run] { applyNextImportStep(run); });
        return;
    }

    // Applies one step of a file import; false once the import has ended.
    const auto apply = [this, &run](ImportStep& current) {
        if (auto* built = std::get_if<BuiltRows>(&current)) {
            if (!built->rows.empty()) {
                const std::size_t found = built->rows.size();
                // New rows keep their place; a duplicate is dropped where it stands.
                std::size_t kept = 0;
                for (std::size_t i = 0; i < found; ++i) {
                    // The insert both tests and records, so a path found twice within this import
                    // is caught like one already listed. With B listed and the batch A, B, A, the
                    // first A is kept and two duplicates are counted.
                    if (!run->known.insert(std::move(built->keys[i])).second) {
                        ++run->duplicates;
                        continue;
                    }
                    if (kept != i) built->rows[kept] = std::move(built->rows[i]);
                    ++kept;
                }
                if (kept > 0) {
                    // Cuts off the tail, which holds dropped duplicates and rows already moved
                    // forward.
                    built->rows.erase(built->rows.begin() + static_cast<std::ptrdiff_t>(kept), built->rows.end());
                    run->pendingCount += kept;
                    stageImportBatch(run, std::move(built->rows));
                    run->hasNew = true;
                }
                // Counts what was found, duplicates included; the walk's own total replaces it at
                // the end.
                run->discovered += static_cast<std::int64_t>(found);
                setImportMessage(discoveredMessage(run->discovered));
                if (run->usesIndeterminateDiscovery) {
                    setImportProgress(
                        indeterminateImport(WorkspaceProgressPresentation::importDiscoveryDetail(run->discovered)));
                }
            }
        } else if (const auto* root = std::get_if<FileImportRootFinished>(&current)) {
            if (!run->usesIndeterminateDiscovery) {
                // With 3 roots, a weight of 0.3 and a lower bound of 0, finishing the first root
                // gives 0.1.
                updateImportProgress(run->lower + run->enumerationWeight * static_cast<double>(root->index + 1) /
                                                      static_cast<double>(run->rootCount));
            }
            if (root->searchedDirectory) run->searched = true;
        } else if (const auto* finished = std::get_if<FileImportFinished>(&current)) {
            run->discovered = finished->total;
            if (finished->searchedDirectory) run->searched = true;
            run->skippedFolders = finished->skipped.unreadable + finished->skipped.tooDeep;
        } else {
            // Finishing may release the run as the current one, so the caller must stop here and
            // post no further turn.
            finishFileImport(run);
            return false;
        }
        return true;
    };
    // One turn takes at most one batch of rows, with every step after it that only reports how
    // far the walk has come (the end of a run of given items, of a folder, of the walk) and is
    // ready: a batch of items chosen one by one costs no more turns than a batch from a folder.
    for (bool tookRows = false;;) {
        tookRows = tookRows || std::holds_alternative<BuiltRows>(step);
        // An observer of what the step published may have cancelled the import.
        if (!apply(step) || run != m_importRun) return;
        const auto next = run->ready.find(run->nextToApply);
        // Checked before the step leaves the map, so a second batch stays there for the next turn.
        // Ready steps rows, root finished, rows are thus split after the second.
        if (next == run->ready.end() || (tookRows && std::holds_alternative<BuiltRows>(next->second))) break;
        step = std::move(next->second);
        run->ready.erase(next);
        ++run->nextToApply;
        --run->unapplied;
    }
    // Yield once, then go on with the next step and read on from the walk.
    run->applyPosted = true;
    // Goes through the drain instead of straight to applying: the steps just applied made room
    // under the limit, and the drain refills it before it applies the next one.
    m_host.postToMain([this, run] {
        run->applyPosted = false;
        drainFileImportEvents(run);
    });
}

// Queues new rows for the staging job and starts that job if none is running. The mutex guards the
// queue, the working flag and the drained callback; the joined rows and their copy belong to the
// job while the flag is set, and to the main executor afterwards.
void WorkspaceImportPart::stageImportBatch(const std::shared_ptr<ImportRun>& run, std::vector<WorkspaceFileRow> rows) {
    const auto staging = run->staging;
    bool start = false;
    {
        std::scoped_lock lock(staging->mutex);
        staging->waiting.push_back(std::move(rows));
        start = !staging->working;
        // Set under the same lock as the push, so two batches in a row cannot start two jobs that
        // append at once.
        staging->working = true;
    }
    if (!start) return;
    // One job at a time appends the batches in the order they were handed over (and keeps what the
    // preview names need of them first); it ends when none waits.
    importWorkers().submit([staging] {
        for (;;) {
            std::vector<WorkspaceFileRow> batch;
            std::function<void()> drained;
            bool idle = false;
            {
                std::scoped_lock lock(staging->mutex);
                if (staging->waiting.empty()) {
                    // Finding the queue empty and clearing the flag happen under one lock. A batch
                    // pushed later sees the flag down and starts a new job, so none is left lying.
                    staging->working = false;
                    drained = std::exchange(staging->whenDrained, nullptr);
                    idle = true;
                } else {
                    batch = std::move(staging->waiting.front());
                    staging->waiting.pop_front();
                }
            }
            if (idle) {
                // Called after the lock is released; it posts the finishing step, which takes the
                // same mutex.
                if (drained) drained();
                return;
            }
            // After a failure the remaining batches are discarded, but the loop runs on until the
            // queue is empty so that the drained callback is still called.
            if (staging->failed) continue;
            try {
                ++staging->batches;
                if (staging->copy) {
                    std::vector<PreviewRow> kept;
                    kept.reserve(batch.size());
                    // The preview data has to be copied before the rows are moved into the joined
                    // list below.
                    for (const auto& row : batch) kept.push_back(PreviewRow::of(row));
                    staging->copy->batches.push_back(std::move(kept));
                    // Records the index of the batch's first row: batches of 3 and 2 rows give
                    // starts 0 and 3 and a size of 5.
                    staging->copy->starts.push_back(staging->copy->size);
                    staging->copy->size += batch.size();
                }
                if (staging->rows.empty()) {
                    staging->rows = std::move(batch);
                } else {
                    std::move(batch.begin(), batch.end(), std::back_inserter(staging->rows));
                }
            } catch (const std::exception&) {
                staging->failed = true;
                staging->rows = {};
                staging->copy.reset();
            }
        }
    });
}

// Ends the walk's part of the import. It may run twice: the first call finds the staging job busy
// and leaves a callback, the second comes from that callback and takes the rows. A run cancelled
// in between is turned away at the top.
void WorkspaceImportPart::finishFileImport(const std::shared_ptr<ImportRun>& run) {
    if (run != m_importRun) return;
    if (run->hasNew && run->stagedBatches == 0) {
        // The new rows were made one list on a worker while the walk went on; wait for its last batch.
        ImportStaging& staging = *run->staging;
        {
            std::scoped_lock lock(staging.mutex);
            if (staging.working) {
                // Set under the lock that the job takes to declare itself idle, so the job either
                // sees this callback or had already finished.
                staging.whenDrained = [executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                       weakRun = std::weak_ptr(run)] {
                    executor->post([lifetime, weakRun] {
                        const auto self = lifetime.lock();
                        const auto current = weakRun.lock();
                        if (self && current) (*self)->finishFileImport(current);
                    });
                };
                return;
            }
        }
        // No job is running any more, so the staged data can be read without the lock. There is at
        // least one batch here, and the non-zero count marks the rows as taken.
        run->stagedBatches = staging.batches;
        if (staging.failed) {
            run->hasNew = false; // out of memory: nothing is added
        } else {
            run->staged = std::move(staging.rows);
            run->stagedCopy = std::move(staging.copy);
        }
        // What the worker allocated and is not kept is freed on a worker.
        importWorkers().submit([staging = std::move(run->staging)] {});
    }
    // The run stops being current before anything is published, so tasks still posted for it
    // return without effect. The completion was not yet called and is moved out next.
    m_importRun.reset();
    auto done = std::move(run->done);
    // The set of a large import is freed off the main executor.
    importWorkers().submit([known = std::make_shared<std::unordered_set<std::string>>(std::move(run->known))] {});
    // Folders the walk could not read, or did not enter, are left out like duplicates.
    reportFilteredImport(run->duplicates + run->skippedFolders);
    // Also reached when every item was a duplicate or staging ran out of memory. The completion is
    // called directly, as there are no rows to append.
    if (!run->hasNew) {
        updateImportProgress(run->upper);
        setImportMessage(run->searched ? "文件夹为空，请重新添加" : "没有可添加的文件");
        done();
        return;
    }
    updateImportProgress(run->ceiling);
    // Rows and copy are taken out of the run, which posted tasks may still keep alive; the
    // completion travels with them and is no longer called here.
    appendImportedRows(std::exchange(run->staged, {}), std::exchange(run->stagedCopy, nullptr), run->upper,
                       std::move(done));
}

} // namespace LQBatchRename

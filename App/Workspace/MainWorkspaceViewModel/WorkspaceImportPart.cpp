#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPartState.h"

#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace LQBatchRename {

using namespace ImportDetail;

namespace {

// Dropped items are not unrecognised when the workbench is busy: they come too early.
constexpr std::string_view kBusyDropRefusal = "当前正在处理，请等处理结束后再拖入";

} // namespace

WorkspaceImportPart::WorkspaceImportPart(WorkspaceImportHost& host)
    : m_host(host), m_lifetime(std::make_shared<WorkspaceImportPart*>(this)) {}

WorkspaceImportPart::~WorkspaceImportPart() { m_importFilterNoticeTask.cancel(); }

// MARK: - Published state

void WorkspaceImportPart::setImportProgress(std::optional<WorkspaceProgressPresentation> value) {
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::importProgress, WorkspaceChangePhase::willChange);
    m_importProgress = std::move(value);
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::importProgress, WorkspaceChangePhase::didChange);
}

void WorkspaceImportPart::setImportFilterCount(std::int64_t value) {
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::importFilterCount, WorkspaceChangePhase::willChange);
    m_importFilterCount = value;
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::importFilterCount, WorkspaceChangePhase::didChange);
}

// MARK: - Entries

void WorkspaceImportPart::addURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion) {
    auto start = [this, urls = std::move(urls), completion]() mutable {
        m_host.dismissBeforeImport();
        if (m_host.selectedFeature() == WorkspaceFeature::createFolders) {
            finishImportEntry(completion,
                              [this] { setImportMessage("批量新建文件夹请在工作台选择创建目录，不接收已有文件夹"); });
            return;
        }
        m_host.setIsHomeVisible(false);
        setImportProgress(indeterminateImport());
        setImportMessage("正在导入…");
        const auto generation = m_importCancelGeneration;
        m_host.postToMain([this, urls = std::move(urls), completion, generation]() mutable {
            routeImportEntry(std::move(urls), 0.0, completion, generation);
        });
    };
    runOrQueueImportEntry(std::move(start), std::move(completion));
}

// Takes an entry's items into the import over the progress range [lower, 1]; an entry cancelled
// since `generation` adds nothing. Either way the overlay closes and the entry ends.
void WorkspaceImportPart::routeImportEntry(std::vector<std::string> urls, double lower,
                                           const ImportCompletion& completion, std::uint64_t generation) {
    auto done = [this, completion] { finishImportEntry(completion, [this] { setImportProgress(std::nullopt); }); };
    if (generation != m_importCancelGeneration) {
        done();
        return;
    }
    addURLsWithProgress(std::move(urls), lower, 1.0, std::move(done));
}

void WorkspaceImportPart::addDroppedURLsWithProgress(std::vector<std::string> urls, ImportCompletion completion) {
    auto start = [this, urls = std::move(urls), completion]() mutable {
        const auto generation = m_importCancelGeneration;
        auto route = [this, completion, generation](std::vector<std::string> items) {
            routeImportEntry(std::move(items), 0.2, completion, generation);
        };
        if (m_importProgress) {
            route(std::move(urls));
            return;
        }
        // No drop was begun: the overlay is shown here (the items are registered on the way).
        setImportProgress(indeterminateImport());
        setImportMessage("正在导入…");
        m_host.postToMain([route = std::move(route), urls = std::move(urls)]() mutable { route(std::move(urls)); });
    };
    runOrQueueImportEntry(std::move(start), std::move(completion));
}

void WorkspaceImportPart::beginExternalDrop(std::int64_t itemCount) {
    // While an import runs the overlay is its own; the drop is queued behind it when it arrives.
    if (m_importInProgress) return;
    setImportProgress(indeterminateImport());
    setImportMessage(countedMessage("正在接收 ", itemCount, " 个拖入项目…"));
}

void WorkspaceImportPart::updateExternalDropProgress(std::int64_t completed, std::int64_t total) {
    if (m_importInProgress) return;
    updateImportProgress(total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total) * 0.2);
}

void WorkspaceImportPart::reportDropFailed(const std::string& message) {
    if (!m_importInProgress) setImportProgress(std::nullopt);
    setImportMessage(message);
}

void WorkspaceImportPart::refuseDropWhileBusy() {
    const std::string message(kBusyDropRefusal);
    m_host.replaceStatusMessage(message);
    m_host.reportOperationNotice(message);
}

void WorkspaceImportPart::reportFilteredImport(std::int64_t count) {
    if (count < 1) return;
    setImportFilterCount(m_importFilterCount + count);
    m_importFilterNoticeTask = m_host.postToMainAfter(kFilterNoticeDuration, [this] { setImportFilterCount(0); });
}

void WorkspaceImportPart::importFilesWithProgress(std::vector<std::string> directoryURLs,
                                                  ImportCompletion completion) {
    addURLsWithProgress(std::move(directoryURLs), std::move(completion));
}

void WorkspaceImportPart::importFiles(const std::vector<std::string>& directoryURLs) { addURLs(directoryURLs); }

std::string WorkspaceImportPart::unresolvedImportLocationsMessage(std::int64_t count) {
    return countedMessage("有 ", count, " 个项目的位置或权限已变化，请重新添加后再试");
}

std::optional<WorkspaceFileImportMetadata> WorkspaceImportPart::fileImportMetadata(
    const std::string& url, const WorkspaceFileFactsReading& reader) {
    // Linux has no packages: a folder is what the item itself (never a link's target) reports.
    return WorkspaceFileImportMetadata::discover(url, reader);
}

void WorkspaceImportPart::cancelImports() {
    ++m_importCancelGeneration;
    auto queued = std::move(m_queuedImportEntries);
    m_queuedImportEntries.clear();
    if (m_importRun) {
        auto run = std::move(m_importRun);
        m_importRun.reset();
        if (run->stream) run->stream->cancel(); // the walk stops within one entry; its thread is joined
        auto done = std::move(run->done);
        run.reset(); // steps still queued for it find it gone
        if (done) done();
    }
    for (auto& entry : queued) {
        if (entry.second) entry.second();
    }
}

void WorkspaceImportPart::dropPreviewAfterImport() {
    // The rows are listed already; their preview names are dropped, and the import entry ends.
    if (auto preview = std::exchange(m_previewAfterImport, nullptr)) {
        if (preview->done) std::exchange(preview->done, nullptr)();
    }
}

// MARK: - One import at a time

void WorkspaceImportPart::runOrQueueImportEntry(std::function<void()> entry, ImportCompletion completion) {
    // A running batch or undo holds entries too: rows added now would rebind the list it runs on.
    if (m_importInProgress || m_host.holdsWorkbenchForOperation()) {
        // Rows of two imports never interleave: the later one starts when the earlier has ended,
        // and de-duplicates against what that one added.
        m_queuedImportEntries.emplace_back(std::move(entry), std::move(completion));
        return;
    }
    m_importInProgress = true;
    entry();
}

void WorkspaceImportPart::finishImportEntry(const ImportCompletion& completion,
                                            const std::function<void()>& lastChange) {
    if (!m_queuedImportEntries.empty()) {
        if (lastChange) lastChange();
        auto next = std::move(m_queuedImportEntries.front().first);
        m_queuedImportEntries.erase(m_queuedImportEntries.begin());
        // Still in progress: whatever arrives meanwhile queues behind `next`.
        m_host.postToMain(std::move(next));
    } else {
        // Nothing else is published when the flag drops: it drops before the last change, and an
        // entry that an observer starts from that change keeps the flag it sets.
        m_importInProgress = false;
        if (lastChange) lastChange();
    }
    if (completion) completion();
}

void WorkspaceImportPart::setImportMessage(std::string message) {
    auto status = m_host.operationStatus();
    status.message = std::move(message);
    m_host.setOperationStatus(std::move(status));
}

WorkspaceImportPart::ImportWorkers& WorkspaceImportPart::importWorkers() {
    if (!m_importWorkers) {
        m_importWorkers =
            std::make_shared<ImportWorkers>(m_host.environment().workerThreads, WorkspaceImportWorkers::defaultThreadCount());
    }
    return *m_importWorkers;
}

// MARK: - Routing

void WorkspaceImportPart::addURLsWithProgress(std::vector<std::string> urls, double lower, double upper,
                                              std::function<void()> done) {
    // Registering the items and looking at what they are reads the disk for each of them: the
    // workers do it, a slice of the items each, and the import goes on here once all are known.
    // A file feature registers only the folders now (their files inherit their access); the
    // other items are registered with their batch, on the workers that build their rows.
    struct Routing {
        std::vector<std::string> urls;
        std::vector<char> isFolder;
        std::atomic<std::size_t> remaining{0};
        std::atomic<bool> failed{false};
    };
    const bool fileFeature = importsFilesFromFolders(m_host.selectedFeature());
    auto routing = std::make_shared<Routing>();
    routing->urls = std::move(urls);
    routing->isFolder.assign(routing->urls.size(), 0);
    const std::size_t count = routing->urls.size();
    const std::size_t slices = std::max<std::size_t>(1, (count + kRoutingSliceSize - 1) / kRoutingSliceSize);
    routing->remaining = slices;
    auto finish = [routing, fileFeature, lower, upper, done = std::move(done),
                   executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                   generation = m_importCancelGeneration]() mutable {
        bool usesIndeterminateDiscovery = false;
        std::vector<std::string> folders;
        std::vector<std::string> urls = std::move(routing->urls);
        if (!routing->failed) {
            try {
                for (std::size_t i = 0; i < urls.size(); ++i) {
                    if (routing->isFolder[i] == 0) continue;
                    usesIndeterminateDiscovery = true;
                    if (!fileFeature) folders.push_back(urls[i]);
                }
            } catch (const std::exception&) {
                folders.clear(); // out of memory: what was not looked at is not added
            }
        }
        executor->post([lifetime, generation, fileFeature, usesIndeterminateDiscovery, lower, upper,
                        urls = std::move(urls), folders = std::move(folders), done = std::move(done)]() mutable {
            const auto self = lifetime.lock();
            if (!self) return;
            WorkspaceImportPart& part = **self;
            if (generation != part.m_importCancelGeneration) {
                done();
                return;
            }
            if (fileFeature) {
                const double enumerationWeight = urls.empty() ? 0.0 : 0.3 * (upper - lower);
                part.importFileBatchesWithProgress(std::move(urls), lower, upper, enumerationWeight,
                                                   usesIndeterminateDiscovery, std::move(done));
                return;
            }
            part.reportFilteredImport(static_cast<std::int64_t>(urls.size() - folders.size()));
            if (!folders.empty()) {
                part.appendRowsWithProgress(std::move(folders), lower, upper, std::move(done));
                return;
            }
            part.updateImportProgress(upper);
            part.setImportMessage(urls.empty() ? "没有可添加的文件夹" : "没有可识别的文件夹");
            done();
        });
    };
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    for (std::size_t slice = 0; slice < slices; ++slice) {
        const std::size_t first = slice * kRoutingSliceSize;
        const std::size_t last = std::min(count, first + kRoutingSliceSize);
        importWorkers().submit([routing, shared, first, last, fileFeature, store = m_host.importedAccessStore(),
                                reader = m_host.environment().folderReader] {
            try {
                std::vector<std::string> folders;
                for (std::size_t i = first; i < last; ++i) {
                    const std::string& url = routing->urls[i];
                    const bool folder = fileFeature ? WorkspaceFolderWalk::isFileWorkbenchDirectory(url, reader.get())
                                                    : WorkspaceFolderWalk::isDirectoryURL(url, reader.get());
                    routing->isFolder[i] = folder ? 1 : 0;
                    if (fileFeature && folder) folders.push_back(url);
                }
                if (fileFeature) {
                    store->retain(folders);
                } else {
                    store->retain(std::vector<std::string>(routing->urls.begin() + static_cast<std::ptrdiff_t>(first),
                                                           routing->urls.begin() + static_cast<std::ptrdiff_t>(last)));
                }
            } catch (const std::exception&) {
                routing->failed = true;
            }
            // The last slice to end goes on with the import.
            if (routing->remaining.fetch_sub(1) == 1) (*shared)();
        });
    }
}

// MARK: - Folder import

// A run over the progress range [lower, upper]; a rename keeps its last fifth for the preview.
std::shared_ptr<WorkspaceImportPart::ImportRun> WorkspaceImportPart::makeImportRun(bool isFileImport, double lower,
                                                                                  double upper,
                                                                                  std::function<void()> done) {
    auto run = std::make_shared<ImportRun>();
    run->isFileImport = isFileImport;
    run->lower = lower;
    run->upper = upper;
    run->ceiling = isRenameFeature(m_host.selectedFeature()) ? upper - 0.2 * (upper - lower) : upper;
    run->done = std::move(done);
    return run;
}

void WorkspaceImportPart::appendRowsWithProgress(std::vector<std::string> urls, double lower, double upper,
                                                 std::function<void()> done) {
    auto run = makeImportRun(false, lower, upper, std::move(done));
    run->folderURLs = std::move(urls);
    m_importRun = run;
    collectKnownSources(run, 0);
    if (run->folderURLs.empty()) {
        dedupeCreatedFolderRows(run, 0);
        return;
    }
    // A few chunks at a time on the workers, applied in order.
    const std::size_t inFlight = 2 * importWorkers().maxThreads();
    for (std::size_t i = 0; i < inFlight; ++i) startNextFolderChunk(run);
}

void WorkspaceImportPart::startNextFolderChunk(const std::shared_ptr<ImportRun>& run) {
    const std::size_t total = run->folderURLs.size();
    const std::size_t first = run->nextChunk * kRowChunkSize;
    if (first >= total) return;
    ++run->nextChunk;
    std::vector<std::string> chunk(run->folderURLs.begin() + static_cast<std::ptrdiff_t>(first),
                                   run->folderURLs.begin() +
                                       static_cast<std::ptrdiff_t>(std::min(total, first + kRowChunkSize)));
    const std::uint64_t sequence = run->nextSequence++;
    ++run->unapplied;
    importWorkers().submit([chunk = std::move(chunk), facts = m_host.environment().fileFacts,
                            executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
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
            built = {};
        }
        deliverBuiltRows(executor, lifetime, weakRun, sequence, std::move(built));
    });
}

void WorkspaceImportPart::dedupeCreatedFolderRows(const std::shared_ptr<ImportRun>& run, std::size_t from) {
    if (run != m_importRun) return;
    const double span = run->upper - run->lower;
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
        if (j == 0 || (j + 1) % kFolderDedupeYieldInterval == 0) {
            if (j + 1 < created) {
                m_host.postToMain([this, run, next = j + 1] { dedupeCreatedFolderRows(run, next); });
                return;
            }
        }
    }
    finishFolderImport(run);
}

void WorkspaceImportPart::finishFolderImport(const std::shared_ptr<ImportRun>& run) {
    m_importRun.reset();
    auto done = std::move(run->done);
    reportFilteredImport(run->duplicates);
    if (run->newRows.empty()) {
        if (!run->folderURLs.empty()) {
            setImportMessage("这些项目已在列表中，未重复添加");
        } else {
            setImportMessage(importsFilesFromFolders(m_host.selectedFeature()) ? "没有可添加的文件" : "没有可添加的文件夹");
        }
        done();
        return;
    }
    appendImportedRows(std::exchange(run->newRows, {}), nullptr, run->upper, std::move(done));
}

// The end of every import that found new items: the rows join the list in one change, the list's
// revision rises and a bound plan is dropped; then the preview, the name sort and the message.
// A rename takes its preview names on the workers (from `copy` when the import made one).
void WorkspaceImportPart::appendImportedRows(std::vector<WorkspaceFileRow> newRows,
                                             std::shared_ptr<const ImportedRowsCopy> copy, double upper,
                                             std::function<void()> done) {
    const std::size_t added = newRows.size();
    const std::size_t first = m_host.rows().size();
    m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, first, added},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 if (rows.empty()) {
                     rows = std::move(newRows);
                 } else {
                     rows.reserve(rows.size() + added);
                     std::move(newRows.begin(), newRows.end(), std::back_inserter(rows));
                 }
             });
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    // Numbering and imported names follow the rows' places: the rows take the list's sorted order
    // before they are named (the copy of the new rows then no longer lies at the list's end).
    if (m_host.applyListNameSortIfNeeded()) copy.reset();
    auto finish = [this, upper, added, done = std::move(done)] {
        // A sort by the new names may move rows once they have them: they are named again.
        if (m_host.applyListNameSortIfNeeded() && isRenameFeature(m_host.selectedFeature())) {
            m_host.preview().refreshLocalPreview();
        }
        updateImportProgress(upper);
        setImportMessage(addedMessage(added));
        done();
    };
    if (isRenameFeature(m_host.selectedFeature())) {
        setImportMessage("正在生成预览…");
        refreshRenamePreviewAfterImport(std::move(finish), std::move(copy));
        return;
    }
    m_host.preview().refreshLocalPreview();
    // The rows are published: what the import's copies and sets held goes back to the system.
    importWorkers().submit([] { Infrastructure::returnFreedMemoryToSystem(); });
    finish();
}

// MARK: - Progress

void WorkspaceImportPart::updateImportProgress(double value) {
    const double limited = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    const double current = m_importProgress ? m_importProgress->fractionCompleted() : 0.0;
    const double next = std::max(limited, current);
    // The bar never moves back.
    if (m_importProgress && next <= current) return;
    std::optional<std::string> detail = m_importProgress ? m_importProgress->detail() : std::nullopt;
    WorkspaceProgressPresentation presentation(WorkspaceProgressStage::importing, next, false, std::move(detail));
    // A step too small to show is not published: a long import shows each whole percent once (and
    // the full bar).
    if (next < 1.0 && m_importProgress && !m_importProgress->isIndeterminate() && m_importProgress->detail() == presentation.detail() &&
        m_importProgress->displayPercentage() == presentation.displayPercentage()) {
        return;
    }
    setImportProgress(std::move(presentation));
}

// MARK: - The synchronous variant

void WorkspaceImportPart::addURLs(const std::vector<std::string>& urls) {
    if (m_importInProgress || m_host.holdsWorkbenchForOperation()) {
        runOrQueueImportEntry([this, urls] {
            // Its turn has come: it runs now instead of queueing again behind itself.
            m_importInProgress = false;
            addURLs(urls);
            m_importInProgress = true;
            finishImportEntry({});
        }, {});
        return;
    }
    m_host.dismissBeforeImport();
    m_host.importedAccessStore()->retain(urls);
    if (m_host.selectedFeature() == WorkspaceFeature::createFolders) {
        setImportMessage("批量新建文件夹请在工作台选择创建目录，不接收已有文件夹");
        return;
    }
    m_host.setIsHomeVisible(false);
    FileImportWalkOptions options;
    options.reader = m_host.environment().folderReader.get();
    if (importsFilesFromFolders(m_host.selectedFeature())) {
        const auto collected = WorkspaceFolderWalk::collectFilesForFileWorkbench(urls, options);
        m_host.importedAccessStore()->retain(collected.files);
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

void WorkspaceImportPart::appendRows(const std::vector<std::string>& urls) {
    std::unordered_set<std::string> known;
    known.reserve(m_host.rows().size() + urls.size());
    for (const auto& row : m_host.rows()) known.insert(Paths::standardized(row.sourceURL()));
    std::vector<WorkspaceFileRow> made;
    std::int64_t duplicates = 0;
    for (const auto& url : urls) {
        if (known.insert(Paths::standardized(url)).second) {
            made.emplace_back(WorkspaceFileRow::makeID(), url, *m_host.environment().fileFacts);
        } else {
            ++duplicates;
        }
    }
    reportFilteredImport(duplicates);
    if (made.empty()) {
        if (!urls.empty()) {
            setImportMessage("这些项目已在列表中，未重复添加");
        } else {
            setImportMessage(importsFilesFromFolders(m_host.selectedFeature()) ? "没有可添加的文件" : "没有可添加的文件夹");
        }
        return;
    }
    const std::size_t added = made.size();
    m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::inserted, m_host.rows().size(), added},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 std::move(made.begin(), made.end(), std::back_inserter(rows));
             });
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    m_host.preview().refreshLocalPreview();
    m_host.applyListNameSortIfNeeded();
    setImportMessage(addedMessage(added));
}

// MARK: - Entries held while a batch or an undo runs

void WorkspaceImportPart::startEntriesHeldForOperation() {
    if (m_importInProgress || m_queuedImportEntries.empty() || m_host.holdsWorkbenchForOperation()) {
        return;
    }
    m_importInProgress = true;
    auto next = std::move(m_queuedImportEntries.front().first);
    m_queuedImportEntries.erase(m_queuedImportEntries.begin());
    // After the answer has been applied; the entries that follow queue behind this one.
    m_host.postToMain(std::move(next));
}

} // namespace LQBatchRename

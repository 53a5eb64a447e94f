#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/FileSystemCalling.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace Paths = Infrastructure::ProcessingPaths;

namespace {

constexpr std::string_view kCheckingLocations = "正在检查文件位置…";
constexpr std::string_view kListChangedDuringCheck = "检查文件位置时列表已更改，请重新开始";
// Rows a worker looks up at a time: a few milliseconds of file-system calls, so that a cancelled
// check stops soon and the rows share out evenly.
constexpr std::size_t kCheckChunkRows = 128;

} // namespace

struct MainWorkspaceViewModel::SourceLocationFinding {
    std::size_t index = 0;
    bool reachable = false;
    std::string located; // where a reachable item lies now
    std::optional<WorkspaceFileFacts> facts;
};

namespace {

// The folder the last lookup of a run of rows resolved: the rows of a list mostly share a few
// folders, each resolved once for a run of its rows.
struct ResolvedFolder {
    std::string path;
    std::optional<std::string> resolved;
};

// `path` (standardized) with its symbolic links resolved, as the file system's resolvePath gives
// it: an item that is no symbolic link itself lies, resolved, in its folder's resolved path, so
// only its folder is resolved (once for the rows that share it) and the item is looked at where it
// lies. Returns 0, or what resolvePath returns when the path cannot be resolved.
int resolveLocation(Infrastructure::FileSystemCalling& fileSystem, const std::string& path, ResolvedFolder* folder,
                    std::string& out) {
    const std::size_t slash = path.find_last_of('/');
    struct stat facts {};
    if (folder != nullptr && slash != std::string::npos && slash > 0 && slash + 1 < path.size() &&
        fileSystem.statAt(AT_FDCWD, path.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(facts.st_mode)) {
        const std::string_view parent(path.data(), slash);
        if (folder->path != parent) {
            folder->path = parent;
            folder->resolved.reset();
            if (std::string resolved; fileSystem.resolvePath(folder->path.c_str(), resolved) == 0) {
                folder->resolved = std::move(resolved);
            }
        }
        if (folder->resolved) {
            out = Paths::appending(*folder->resolved, std::string_view(path).substr(slash + 1));
            return 0;
        }
    }
    return fileSystem.resolvePath(path.c_str(), out);
}

// Where the item listed at `sourceURL` lies now; nothing when it lies where it was listed.
// Any thread may call it: the store guards its tables, and the readers keep no state; `folder`,
// when given, is the calling thread's own.
template <class Finding>
std::optional<Finding> locate(Infrastructure::WorkspaceSecurityScopeStore& access,
                              Infrastructure::FileSystemCalling& fileSystem, const WorkspaceFileFactsReading& fileFacts,
                              const std::string& sourceURL, std::size_t index, ResolvedFolder* folder = nullptr) {
    const auto refreshed = access.refreshedURL(sourceURL);
    if (!refreshed) return Finding{index, false, {}, std::nullopt};
    // Standardized with its symbolic links resolved (as far as they can be).
    std::string located = Paths::standardized(*refreshed);
    if (std::string resolved; resolveLocation(fileSystem, located, folder, resolved) == 0) located = std::move(resolved);
    if (located == Paths::standardized(sourceURL)) return std::nullopt;
    auto facts = fileFacts.read(located);
    return Finding{index, true, std::move(located), std::move(facts)};
}

} // namespace

// The findings of a check on the workers: each chunk adds those of its rows.
struct MainWorkspaceViewModel::SourceLocationCheck {
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    std::int64_t revision = 0;
    // The count of edits of the rows' sources the check read them at, and how many there were:
    // the answer fits the list while the count stays.
    std::uint64_t sourcesEditCount = 0;
    std::size_t rowCount = 0;
    // A check for a preview request makes the request's selections as it reads the rows, and the
    // rows' rule inputs when a long rename list is named next.
    bool preparesPreview = false;
    bool makesRuleInputs = false;
    WorkspaceOperationStatus statusBefore;
    std::shared_ptr<WorkspacePreviewWorkerPool::Cancellation> cancellation;
    // What the press goes on with once the rows are where they say; whether a list changed
    // meanwhile is checked again; the press's end when it is not.
    std::function<void()> next;
    std::function<bool()> canRecheck;
    std::function<void(const std::string&)> refused;

    // The listed rows, read in place by the workers (no copy of them is made on the main thread):
    // each chunk reads its rows under a shared hold of `rowsGate`; the main thread holds it alone
    // to set `rowsReleased` before it changes the rows, and no chunk reads them after that.
    const std::vector<WorkspaceFileRow>* rows = nullptr;
    std::shared_mutex rowsGate;
    bool rowsReleased = false; // written under rowsGate, on the main thread only

    // Made by the first chunk to run, on a worker; each chunk then fills in its own rows.
    std::once_flag madeOutputs;
    std::shared_ptr<std::vector<WorkspaceSelection>> selections;
    std::shared_ptr<std::vector<BatchRenameCore::RuleInput>> ruleInputs;

    std::mutex mutex;
    std::vector<SourceLocationFinding> findings; // under mutex until the answer is taken on the main thread

    void releaseRows() {
        std::unique_lock lock(rowsGate);
        rowsReleased = true;
    }
    // Reads rows [first, last): their locations into `urls`, and what the preview needs of them.
    bool readRows(std::size_t first, std::size_t last, std::vector<std::string>& urls) {
        std::call_once(madeOutputs, [this] {
            if (preparesPreview) selections = std::make_shared<std::vector<WorkspaceSelection>>(rowCount);
            if (makesRuleInputs) ruleInputs = std::make_shared<std::vector<BatchRenameCore::RuleInput>>(rowCount);
        });
        std::shared_lock lock(rowsGate);
        if (rowsReleased) return false;
        for (std::size_t i = first; i < last; ++i) {
            const WorkspaceFileRow& row = (*rows)[i];
            urls.push_back(row.sourceURL());
            if (selections) (*selections)[i] = {row.id(), urls.back(), row.isDirectory()};
            if (makesRuleInputs) (*ruleInputs)[i] = row.ruleInput();
        }
        return true;
    }
};

void MainWorkspaceViewModel::stopWorkersReadingRows() {
    if (m_sourceLocationCheck) m_sourceLocationCheck->releaseRows();
    if (m_preview) m_preview->stopReadingRows();
    if (m_undo) m_undo->waitForRowsCapturedAhead();
    if (m_results) m_results->stopReadingRows();
}

bool MainWorkspaceViewModel::refreshImportedSourceLocations() {
    if (isCreationFeature(m_selectedFeature) || m_rows.empty()) return true;
    std::vector<SourceLocationFinding> findings;
    ResolvedFolder folder;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (auto finding = locate<SourceLocationFinding>(*m_importedAccess, *m_environment.fileSystem,
                                                         *m_environment.fileFacts, m_rows[i].sourceURL(), i, &folder)) {
            findings.push_back(std::move(*finding));
        }
    }
    return applySourceLocationFindings(findings);
}

bool MainWorkspaceViewModel::applySourceLocationFindings(const std::vector<SourceLocationFinding>& findings) {
    if (findings.empty()) return true;
    // Only the rows between the first and the last finding change.
    const std::size_t first = findings.front().index;
    const std::size_t last = findings.back().index + 1;
    std::vector<std::size_t> unreachable;
    std::vector<std::size_t> moved;
    const std::uint64_t editCountBefore = m_rowsEditCount;
    editRows({WorkspaceRowsChange::Kind::updated, first, last - first}, [&](std::vector<WorkspaceFileRow>& rows) {
        for (const SourceLocationFinding& finding : findings) {
            auto& row = rows[finding.index];
            if (!finding.reachable) {
                row.status = WorkspaceRowStatus::blocked();
                unreachable.push_back(finding.index);
                continue;
            }
            // The item moved: the row follows it; a name the user did not change follows too.
            moved.push_back(finding.index);
            const bool showsOriginalName = row.previewName == row.originalName;
            row.setSourceURL(finding.located);
            if (showsOriginalName) row.previewName = row.originalName;
            row.createdAt = finding.facts ? finding.facts->creationDate : std::nullopt;
            row.modifiedAt = finding.facts ? finding.facts->modificationDate : std::nullopt;
        }
    });
    if (!moved.empty()) m_preview->refreshKeptRuleInputsOfRows(moved, editCountBefore);
    raiseSourceRevision();
    clearActivePlanBinding();
    if (unreachable.empty()) {
        // A long list is named again on the workers, as after an edit.
        m_preview->refreshLocalPreviewAfterEdit();
        return true;
    }
    m_preview->refreshLocalPreview();
    // The local preview rewrites the statuses: the unreachable rows are marked again.
    const std::size_t firstBlocked = unreachable.front();
    const std::size_t lastBlocked = unreachable.back() + 1;
    if (lastBlocked <= m_rows.size()) {
        editRows({WorkspaceRowsChange::Kind::updated, firstBlocked, lastBlocked - firstBlocked},
                 [&](std::vector<WorkspaceFileRow>& rows) {
                     for (const std::size_t i : unreachable) rows[i].status = WorkspaceRowStatus::blocked();
                 });
    }
    m_results->reportPermissionLimited(WorkspaceImportPart::unresolvedImportLocationsMessage(static_cast<std::int64_t>(unreachable.size())));
    return false;
}

// MARK: - The check behind a preview

void MainWorkspaceViewModel::checkSourceLocationsThenRequestPreview() {
    startSourceLocationCheck([this] { requestPreviewOfCheckedRows(); }, [this] { return canRequestPreview(); },
                             [this](const std::string& message) {
                                 m_pendingExecuteAfterPreview = false;
                                 replaceStatusMessage(message);
                                 m_notices->reportOperationNotice(message);
                             },
                             true);
}

void MainWorkspaceViewModel::checkSourceLocationsThen(std::function<void()> next, std::function<bool()> canRecheck,
                                                      std::function<void(const std::string&)> refused) {
    startSourceLocationCheck(std::move(next), std::move(canRecheck), std::move(refused), false);
}

void MainWorkspaceViewModel::startSourceLocationCheck(std::function<void()> next, std::function<bool()> canRecheck,
                                                      std::function<void(const std::string&)> refused,
                                                      bool preparesPreview) {
    if (m_sourceLocationCheck) return; // the check under way goes on with its own press when it ends
    WorkspacePreviewWorkerPool* pool = nullptr;
    if (!isCreationFeature(m_selectedFeature) && m_rows.size() >= backgroundSourceLocationCheckRowThreshold) {
        pool = m_preview->previewWorkerPool();
    }
    if (pool == nullptr) {
        if (refreshImportedSourceLocations()) next();
        return;
    }

    auto check = std::make_shared<SourceLocationCheck>();
    check->next = std::move(next);
    check->canRecheck = std::move(canRecheck);
    check->refused = std::move(refused);
    check->feature = m_selectedFeature;
    check->revision = m_sourceRevision;
    check->sourcesEditCount = m_rowSourcesEditCount;
    check->rowCount = m_rows.size();
    check->rows = &m_rows;
    check->preparesPreview = preparesPreview;
    // Rule inputs already kept for the rows as they are serve the naming as well: none are made
    // again (a copy of every row's, held from the press to the end of the batch).
    check->makesRuleInputs = preparesPreview && isRenameFeature(m_selectedFeature) &&
                             m_rows.size() >= WorkspacePreviewPart::backgroundLocalPreviewRowThreshold &&
                             m_ruleDraft.isValid() && !m_preview->keepsCurrentRuleInputs();
    check->statusBefore = m_operationStatus;

    // The workbench is busy meanwhile: the list and the settings wait, and the status line says why.
    auto status = m_operationStatus;
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::previewing);
    status.completed = 0;
    status.total = static_cast<std::int64_t>(check->rowCount);
    status.message = std::string(kCheckingLocations);
    setOperationStatus(std::move(status));

    auto access = m_importedAccess;
    auto fileSystem = m_environment.fileSystem;
    auto fileFacts = m_environment.fileFacts;
    std::weak_ptr<SourceLocationCheck> weakCheck = check;
    std::weak_ptr<MainWorkspaceViewModel*> lifetime = m_lifetime;
    auto executor = m_environment.mainExecutor;
    check->cancellation = pool->start(
        check->rowCount, kCheckChunkRows,
        [access, fileSystem, fileFacts, weakCheck](std::size_t first, std::size_t last) {
            const auto check = weakCheck.lock();
            if (!check) return;
            // The rows are read under the gate; the file system is asked after it is let go, so a
            // change of the rows waits for no lookup.
            std::vector<std::string> urls;
            urls.reserve(last - first);
            if (!check->readRows(first, last, urls)) return;
            std::vector<SourceLocationFinding> found;
            ResolvedFolder folder;
            for (std::size_t i = first; i < last; ++i) {
                if (auto finding =
                        locate<SourceLocationFinding>(*access, *fileSystem, *fileFacts, urls[i - first], i, &folder)) {
                    found.push_back(std::move(*finding));
                }
            }
            if (found.empty()) return;
            std::scoped_lock lock(check->mutex);
            std::move(found.begin(), found.end(), std::back_inserter(check->findings));
        },
        [executor, lifetime, weakCheck](bool computed) {
            // On the worker that checked the last rows: the answer is taken on the main thread.
            executor->post([lifetime, weakCheck, computed] {
                const auto self = lifetime.lock();
                const auto check = weakCheck.lock();
                if (self && check) (*self)->finishSourceLocationCheck(check, computed);
            });
        });
    m_sourceLocationCheck = std::move(check);
}

void MainWorkspaceViewModel::finishSourceLocationCheck(const std::shared_ptr<SourceLocationCheck>& check,
                                                       bool computed) {
    if (m_sourceLocationCheck != check) return; // cancelled meanwhile
    m_sourceLocationCheck.reset();
    setOperationStatus(check->statusBefore);

    // No row was set, moved or edited but for its preview name and status since the check read
    // them: the answer fits the rows without comparing them.
    const bool current = check->feature == m_selectedFeature && check->revision == m_sourceRevision &&
                         check->sourcesEditCount == m_rowSourcesEditCount && !check->rowsReleased &&
                         check->rowCount == m_rows.size();
    if (!current) {
        // The answer is for a list that is no longer listed: the list as it is now is checked
        // again, or the press is refused when the workbench cannot go on with it now.
        if (check->canRecheck()) {
            startSourceLocationCheck(std::move(check->next), std::move(check->canRecheck), std::move(check->refused),
                                     check->preparesPreview);
            return;
        }
        check->refused(std::string(kListChangedDuringCheck));
        return;
    }
    if (!computed) {
        // A worker failed: the rows are checked here.
        if (refreshImportedSourceLocations()) check->next();
        return;
    }
    std::vector<SourceLocationFinding> findings;
    {
        std::scoped_lock lock(check->mutex);
        findings = std::move(check->findings);
    }
    std::sort(findings.begin(), findings.end(),
              [](const SourceLocationFinding& a, const SourceLocationFinding& b) { return a.index < b.index; });
    if (check->ruleInputs) m_preview->adoptLongListRuleInputs(std::move(check->ruleInputs));
    if (!applySourceLocationFindings(findings)) return;
    if (auto selections = std::move(check->selections)) {
        // The moved rows' selections follow them.
        for (const SourceLocationFinding& finding : findings) (*selections)[finding.index].sourceURL = finding.located;
        m_checkedPreviewSelections = std::move(selections);
        m_checkedPreviewSelectionsEditCount = m_rowSourcesEditCount;
    }
    check->next();
}

void MainWorkspaceViewModel::cancelSourceLocationCheck() {
    const auto check = std::exchange(m_sourceLocationCheck, nullptr);
    if (!check) return;
    if (check->cancellation) check->cancellation->cancel();
    check->releaseRows();
    setOperationStatus(check->statusBefore);
}

} // namespace LQBatchRename

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceSliceRows.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace {

// Moves a worker follows at a time: the grants of a chunk are rebound in one pass, and a stopped
// check ends soon.
constexpr std::size_t kCommittedMoveChunk = 1024;

// Whether `facts` tell a date `row` does not show.
bool committedLocationsDatesDiffer(const WorkspaceFileRow& row, const WorkspaceFileFacts& facts) {
    return (facts.creationDate && facts.creationDate != row.createdAt) ||
           (facts.modificationDate && facts.modificationDate != row.modifiedAt);
}

} // namespace

// The moves being followed on the workers, then the dates they read, applied a slice at a time.
struct MainWorkspaceViewModel::CommittedLocationCheck {
    std::vector<WorkspaceCommittedMove> moves;
    // One per move, by chunk of moves: each chunk makes and writes its own on a worker.
    std::vector<std::vector<std::optional<WorkspaceFileFacts>>> facts;
    const std::optional<WorkspaceFileFacts>& factsOf(std::size_t move) const {
        return facts[move / kCommittedMoveChunk][move % kCommittedMoveChunk];
    }
    std::shared_ptr<WorkspacePreviewWorkerPool::Cancellation> cancellation;
    std::size_t next = 0; // the first move whose dates are not applied yet
    WorkspaceSliceRows slices{MainWorkspaceViewModel::committedFactsSliceRows};
};

void MainWorkspaceViewModel::followCommittedMoves(std::vector<WorkspaceCommittedMove> moves) {
    if (moves.empty()) return;
    WorkspacePreviewWorkerPool* pool =
        moves.size() >= backgroundCommittedMoveThreshold ? m_preview->previewWorkerPool() : nullptr;
    if (pool == nullptr) {
        // A short list: followed here, before the call returns.
        std::vector<std::pair<std::string, std::string>> grants;
        grants.reserve(moves.size());
        for (const auto& move : moves) grants.emplace_back(move.from, move.to);
        m_importedAccess->rebind(grants);
        std::vector<std::pair<std::size_t, WorkspaceFileFacts>> changed;
        for (const auto& move : moves) {
            if (!move.listedIndex || *move.listedIndex >= m_rows.size()) continue;
            if (!m_rows[*move.listedIndex].liesAt(move.to)) continue;
            auto facts = m_environment.fileFacts->read(move.to);
            if (facts && committedLocationsDatesDiffer(m_rows[*move.listedIndex], *facts)) {
                changed.emplace_back(*move.listedIndex, std::move(*facts));
            }
        }
        if (changed.empty()) return;
        editRows({WorkspaceRowsChange::Kind::updated, 0, m_rows.size()}, [&](std::vector<WorkspaceFileRow>& rows) {
            for (const auto& [index, facts] : changed) rows[index].applyCommittedFacts(facts);
        });
        return;
    }

    auto check = std::make_shared<CommittedLocationCheck>();
    check->moves = std::move(moves);
    check->facts.resize((check->moves.size() + kCommittedMoveChunk - 1) / kCommittedMoveChunk);
    check->slices = WorkspaceSliceRows{committedFactsSliceRows, m_environment.sliceBudget};
    auto access = m_importedAccess;
    auto fileFacts = m_environment.fileFacts;
    std::weak_ptr<CommittedLocationCheck> weakCheck = check;
    std::weak_ptr<MainWorkspaceViewModel*> lifetime = m_lifetime;
    auto executor = m_environment.mainExecutor;
    const std::size_t count = check->moves.size();
    // Held before the workers start: the workbench is busy from here until the last slice.
    m_committedLocationChecks.push_back(check);
    check->cancellation = pool->start(
        count, kCommittedMoveChunk,
        [access, fileFacts, weakCheck](std::size_t first, std::size_t last) {
            const auto check = weakCheck.lock();
            if (!check) return;
            std::vector<std::pair<std::string, std::string>> grants;
            grants.reserve(last - first);
            auto& facts = check->facts[first / kCommittedMoveChunk];
            facts.resize(last - first);
            for (std::size_t i = first; i < last; ++i) {
                const WorkspaceCommittedMove& move = check->moves[i];
                grants.emplace_back(move.from, move.to);
                if (move.listedIndex) facts[i - first] = fileFacts->read(move.to);
            }
            access->rebind(grants);
        },
        [executor, lifetime, weakCheck](bool) {
            // On the worker that followed the last moves: the dates are applied on the main thread.
            executor->post([lifetime, weakCheck] {
                const auto self = lifetime.lock();
                const auto check = weakCheck.lock();
                if (self && check) (*self)->applyCommittedFactsSlice(check);
            });
        });
}

void MainWorkspaceViewModel::applyCommittedFactsSlice(const std::shared_ptr<CommittedLocationCheck>& check) {
    const auto held = std::find(m_committedLocationChecks.begin(), m_committedLocationChecks.end(), check);
    if (held == m_committedLocationChecks.end()) return; // stopped meanwhile
    const std::size_t end = std::min(check->moves.size(), check->next + check->slices.next());
    std::size_t i = check->next;
    {
        // The moves of this slice whose rows (still where the moves left them) show other dates
        // than the disk; the slice ends early once its time is spent.
        std::vector<std::size_t> changed;
        std::size_t first = m_rows.size();
        std::size_t last = 0;
        for (; i < end && !check->slices.spent(i - check->next); ++i) {
            const WorkspaceCommittedMove& move = check->moves[i];
            const auto& facts = check->factsOf(i);
            if (!move.listedIndex || !facts || *move.listedIndex >= m_rows.size()) continue;
            const WorkspaceFileRow& row = m_rows[*move.listedIndex];
            if (!row.liesAt(move.to) || !committedLocationsDatesDiffer(row, *facts)) continue;
            changed.push_back(i);
            first = std::min(first, *move.listedIndex);
            last = std::max(last, *move.listedIndex);
        }
        if (!changed.empty()) {
            editRows({WorkspaceRowsChange::Kind::updated, first, last - first + 1},
                     [&](std::vector<WorkspaceFileRow>& rows) {
                         for (const std::size_t move : changed) {
                             rows[*check->moves[move].listedIndex].applyCommittedFacts(*check->factsOf(move));
                         }
                     });
            // Only dates changed: the rows are still the ones the moves name.
        }
    }
    check->slices.took(i - check->next);
    check->next = i;
    if (check->next < check->moves.size()) {
        postToMain([this, check] { applyCommittedFactsSlice(check); });
        return;
    }
    m_committedLocationChecks.erase(std::find(m_committedLocationChecks.begin(), m_committedLocationChecks.end(), check));
    // Every chunk has ended: the moves and the dates read are freed off the main thread (the task
    // that called here still holds the check itself).
    releaseInBackground(std::make_shared<std::pair<std::vector<WorkspaceCommittedMove>,
                                                   std::vector<std::vector<std::optional<WorkspaceFileFacts>>>>>(
        std::move(check->moves), std::move(check->facts)));
    // The workbench is no longer busy with it: whatever reads isBusy() reads it again.
    if (m_committedLocationChecks.empty()) {
        notify(Property::operationStatus, WorkspaceChangePhase::willChange);
        notify(Property::operationStatus, WorkspaceChangePhase::didChange);
    }
}

// MARK: - Work done a slice per turn

void MainWorkspaceViewModel::runInSlices(std::function<bool()> step) {
    m_slicedWork.push_back(std::make_shared<std::function<bool()>>(std::move(step)));
    postSlicedStep();
}

void MainWorkspaceViewModel::postSlicedStep() {
    if (m_slicedStepPosted || m_slicedWork.empty()) return;
    m_slicedStepPosted = true;
    postToMain([this] {
        m_slicedStepPosted = false;
        runSlicedStep();
    });
}

void MainWorkspaceViewModel::runSlicedStep() {
    if (m_slicedWork.empty() || m_runningSlicedStep) return;
    const auto work = m_slicedWork.front();
    m_runningSlicedStep = true;
    const bool done = (*work)();
    m_runningSlicedStep = false;
    if (done) std::erase(m_slicedWork, work);
    if (m_slicedWork.empty()) {
        if (done) slicedWorkEnded();
        return;
    }
    postSlicedStep();
}

void MainWorkspaceViewModel::finishSlicedWorkNow() {
    if (m_runningSlicedStep || m_slicedWork.empty()) return;
    m_runningSlicedStep = true;
    while (!m_slicedWork.empty()) {
        const auto work = m_slicedWork.front();
        while (!(*work)()) {
        }
        std::erase(m_slicedWork, work);
    }
    m_runningSlicedStep = false;
    slicedWorkEnded();
}

void MainWorkspaceViewModel::releaseInBackground(std::shared_ptr<void> held) {
    if (!held || !m_environment.workerThreads) return;
    try {
        auto thread = m_environment.workerThreads->start([held = std::move(held)]() mutable { held.reset(); });
        thread.detach();
    } catch (const std::system_error&) {
        // No thread to give: what was held is freed here.
    }
}

void MainWorkspaceViewModel::slicedWorkEnded() {
    notify(Property::operationStatus, WorkspaceChangePhase::willChange);
    notify(Property::operationStatus, WorkspaceChangePhase::didChange);
}

void MainWorkspaceViewModel::stopCommittedLocationChecks() {
    for (const auto& check : m_committedLocationChecks) {
        if (check->cancellation) check->cancellation->cancel();
    }
    m_committedLocationChecks.clear();
}

} // namespace LQBatchRename

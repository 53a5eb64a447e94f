/*
 * Drives the panel that shows batches an earlier run left unfinished and lets the user continue,
 * undo or dismiss them. start() inspects on a worker and posts the findings to the main executor,
 * where each batch becomes a notice addressed by its index. resume() and undoWholeBatch() go
 * through runBatch, which previews and executes on a worker and posts the result to finishRun. A
 * notice's phase decides which action it accepts, and its offer decides whether it can be resumed.
 * Tasks coming back from a worker check the weak lifetime before they touch the object, and
 * notify() tells observers about each change.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/RelaunchRecoveryViewModel.h"

#include "App/Operation/Runtime/RecordingAppOperationRuntimeV1.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/Logger.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;
using RecoveryClassification = BatchRenameCore::RelaunchRecoveryClassificationV1;
using RecoveryPhase = RelaunchRecoveryNoticeV1::Phase;
namespace Paths = Infrastructure::ProcessingPaths;

namespace {

// At most this many result rows are kept; the counts say how many there were.
constexpr std::size_t kRecoveryMaximumResultRows = 500;

const BatchRenameCore::Logger& recoveryViewModelLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "relaunch-recovery");
    return logger;
}

// A prepared item has not been carried out yet, so it reads as not started. One still marked
// executing may or may not have taken effect, so it reads as undetermined and not as failed.
std::string recoveryResultStateWords(ResultItemStateV1 state) {
    switch (state) {
    case ResultItemStateV1::committed: return "已完成";
    case ResultItemStateV1::failed: return "失败";
    case ResultItemStateV1::cancelled: return "已取消";
    case ResultItemStateV1::notStarted:
    case ResultItemStateV1::prepared: return "未开始";
    case ResultItemStateV1::executing: return "无法确定";
    }
    return "无法确定";
}

} // namespace

// m_lifetime owns a small cell that holds this pointer, not the object itself. Releasing it
// destroys nothing but the cell; its use is that the weak pointers held by posted tasks expire
// with it.
RelaunchRecoveryViewModel::RelaunchRecoveryViewModel(std::shared_ptr<AppOperationRuntimeV1> runtime, Inspect inspect,
                                                     RecordAnswer recordAnswer, Exists exists,
                                                     std::shared_ptr<MainExecutor> mainExecutor)
    : m_runtime(std::move(runtime)), m_inspect(std::move(inspect)), m_recordAnswer(std::move(recordAnswer)),
      m_exists(std::move(exists)), m_mainExecutor(std::move(mainExecutor)),
      m_lifetime(std::make_shared<RelaunchRecoveryViewModel*>(this)) {}

// The order matters: the lifetime expires first, so a task that a worker posts while it is being
// joined finds nothing to lock and returns. The join waits for an inspection or a batch that is
// still running, because the workers use this object's address.
RelaunchRecoveryViewModel::~RelaunchRecoveryViewModel() {
    m_lifetime.reset();
    m_workers.clear(); // joins
}

// Threads gather in m_workers and are joined by the destructor.
void RelaunchRecoveryViewModel::runOnWorker(std::function<void()> work) { m_workers.emplace_back(std::move(work)); }

// The list keeps just a weak pointer, so the caller owns the subscription: the observer is called
// as long as the returned handle lives, and dropping the handle ends it.
std::shared_ptr<void> RelaunchRecoveryViewModel::observe(std::function<void()> observer) {
    auto shared = std::make_shared<std::function<void()>>(std::move(observer));
    m_observers.push_back(shared);
    return shared;
}

// Expired observers are pruned first, then the calls run over a copy, so an observer may subscribe
// another one without invalidating the loop. Locking keeps each observer alive for the length of
// its own call.
void RelaunchRecoveryViewModel::notify() {
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
    const auto observers = m_observers;
    for (const auto& weak : observers) {
        if (const auto observer = weak.lock()) (*observer)();
    }
}

// The panel has something to show while there are repairs, a problem, or a notice that is not
// closed. Being put aside is a separate flag and does not count here.
bool RelaunchRecoveryViewModel::isVisible() const {
    if (!m_repairs.empty() || m_problem) return true;
    return std::ranges::any_of(m_notices, [](const auto& notice) { return notice.phase != RecoveryPhase::closed; });
}

// Notices that are running, finished or undone are not counted, so this can be 0 while the panel
// is still visible.
std::size_t RelaunchRecoveryViewModel::waitingCount() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(m_notices, [](const auto& notice) { return notice.phase == RecoveryPhase::waiting; }));
}

// Runs once per object; a second call would list the same batches twice. The inspection function
// is copied into the worker, so the worker does not read this object's members.
void RelaunchRecoveryViewModel::start() {
    if (m_started) return;
    m_started = true;
    // The worker reaches this object only through tasks posted with the weak lifetime, made here.
    runOnWorker([this, inspect = m_inspect, executor = m_mainExecutor, weak = std::weak_ptr<RelaunchRecoveryViewModel*>(m_lifetime)] {
        RelaunchRecoveryFindingsV1 findings;
        try {
            findings = inspect();
        } catch (const std::exception&) {
            // inspect() threw before it returned anything, so findings holds no repairs and no
            // batches, and this text is all that gets published.
            findings.problem = "检查上次未完成的批次时出错，没有做任何恢复。请重新打开程序再试。";
        }
        executor->post([this, weak, findings = std::move(findings)]() mutable {
            if (!weak.lock()) return;
            // Set after a failed inspection too: it says the inspection has ended, not that it
            // went well.
            m_inspected = true;
            m_repairs = std::move(findings.repairs);
            m_problem = std::move(findings.problem);
            // Notices are appended here and later marked closed instead of being erased. That
            // keeps an index valid for as long as a worker or a posted task holds it.
            for (auto& batch : findings.batches) {
                RelaunchRecoveryNoticeV1 notice;
                notice.batch = std::move(batch);
                m_notices.push_back(std::move(notice));
            }
            notify();
        });
    });
}

// Saves the user's answer before anything acts on it. On failure the notice keeps its phase and
// says why, so the same button can be pressed again; callers must stop when this returns false.
bool RelaunchRecoveryViewModel::recordAnswerOrSay(RelaunchRecoveryNoticeV1& notice, const std::string& answer) {
    try {
        m_recordAnswer(notice.batch.requestID, answer);
        recoveryViewModelLog().log(BatchRenameCore::LogLevel::notice,
                          "unfinished batch answered request=" + notice.batch.requestID.lowercaseString() + " answer=" + answer);
        return true;
    } catch (const std::exception&) {
        notice.outcome = "无法保存你的选择（程序数据文件夹无法写入），没有做任何改动。请检查磁盘空间和文件夹权限后再试。";
        notify();
        return false;
    }
}

// Continues the batch from the items in resumeItemIDs. The guard on phase and offer also stops a
// second click, since runBatch moves the notice out of waiting.
void RelaunchRecoveryViewModel::resume(std::size_t index) {
    if (index >= m_notices.size()) return;
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    if (notice.phase != RecoveryPhase::waiting || notice.batch.offer != UnfinishedBatchV1::Offer::resume) return;
    // The answer is recorded before the run starts; if it cannot be saved, no file is touched.
    if (!recordAnswerOrSay(notice, "resumed")) return;
    runBatch(index, notice.batch.resumeCommand(), false);
}

// Takes back a batch that has just been continued to its end. It needs a finished notice that has
// a manifest and is a batch, not itself an undo. The request is turned into a reversed manifest,
// filtered by what is on disk now, and run like any other batch.
void RelaunchRecoveryViewModel::undoWholeBatch(std::size_t index) {
    if (index >= m_notices.size()) return;
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    if (notice.phase != RecoveryPhase::finished || !notice.batch.manifest ||
        notice.batch.kind != UnfinishedBatchV1::Kind::batch) {
        return;
    }
    // Every run of the batch: a run that continued an earlier one takes back the first run's items too.
    const OperationBatchManifestV1& whole = notice.batch.wholeBatch ? *notice.batch.wholeBatch : *notice.batch.manifest;
    // Without a reversed manifest there is nothing to run, and the notice stays as it was.
    const auto undo = RecordingAppOperationRuntimeV1::undoManifest(whole, UUID::random(), 0);
    if (!undo) return;
    // The items that carry their new name now, and whose old name is free, go back; every other
    // item the batch renamed that is not back at its old name is named with why.
    UnfinishedBatchV1 back;
    back.kind = UnfinishedBatchV1::Kind::undo;
    back.manifest = *undo;
    // Rows from an earlier attempt are dropped, so trying again does not list the same items
    // twice.
    notice.notUndoneRows.clear();
    for (const auto& item : undo->items) {
        // In the reversed manifest the source is the new path and the target is the old name. For
        // a.txt renamed to b.txt, sourcePath ends in b.txt, targetName is a.txt, and oldPath is
        // a.txt in the same folder.
        const std::string oldPath = Paths::appending(Paths::parent(item.sourcePath), item.targetName);
        const bool atNew = m_exists(item.sourcePath);
        const bool atOld = m_exists(oldPath);
        // Four cases follow from the two checks. New present and old free: the item is undone.
        // Both present: the old name is taken. Neither present: the item is gone. Just the old one
        // present: it is already back, so it is neither run nor listed.
        if (atNew && !atOld) {
            back.resumeItemIDs.push_back(item.itemID);
        } else if (atNew) {
            notice.notUndoneRows.push_back({Paths::lastComponent(item.sourcePath) + " → " + item.targetName,
                                            Paths::parent(item.sourcePath), "没能恢复：原来的名称已被占用"});
        } else if (!atOld) {
            notice.notUndoneRows.push_back({Paths::lastComponent(item.sourcePath) + " → " + item.targetName,
                                            Paths::parent(item.sourcePath), "没能恢复：新名称和原来的名称下都没有这个项目"});
        }
    }
    // Nothing qualifies, so no run is started. The phase stays finished, which lets the user free
    // a name and ask for the undo again. An empty list of rows here means that no item needed
    // naming.
    if (back.resumeItemIDs.empty()) {
        notice.outcome = notice.notUndoneRows.empty()
                             ? "没有可以撤销的项目：这些项目都已不在新名称下。"
                             : "没有可以撤销的项目：" + std::to_string(notice.notUndoneRows.size()) + " 项没能恢复（见下方列表）。";
        notice.resultRows = notice.notUndoneRows;
        notify();
        return;
    }
    runBatch(index, back.resumeCommand(), true);
}

// Puts the notice into its running state, then previews and executes the command on a worker.
// Callers have already checked the index and the phase. notUndoneRows is left alone on purpose,
// because finishRun adds those rows to the result of an undo.
void RelaunchRecoveryViewModel::runBatch(std::size_t index, AppOperationPreviewCommandV1 command, bool isUndo) {
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    notice.phase = isUndo ? RecoveryPhase::undoing : RecoveryPhase::running;
    notice.progressCompleted = 0;
    // Read before the command is moved into the worker's lambda.
    notice.progressTotal = static_cast<std::int64_t>(command.sources.size());
    notice.outcome.clear();
    notice.resultRows.clear();
    notice.showsDetails = false;
    notify();
    const auto weak = std::weak_ptr<RelaunchRecoveryViewModel*>(m_lifetime);
    // The lambda carries the index and not the notice reference, since a reference into the vector
    // would break if the vector grew.
    runOnWorker([this, index, isUndo, weak, executor = m_mainExecutor, runtime = m_runtime, command = std::move(command)] {
        std::optional<ResultEnvelopeV1> result;
        std::optional<UUID> requestID;
        std::string error;
        try {
            const AppOperationPreviewProjectionV1 projection = runtime->preview(command);
            requestID = projection.request.requestID();
            // execute is given the digest of the plan that preview has just returned, so the
            // request and the plan it runs belong together.
            result = runtime->execute(projection.request.requestID(), projection.plan.planDigest(),
                                      [this, index, weak](const BatchRenameCore::BatchExecutionProgressV1& progress) {
                                          // Delivered on the main executor.
                                          if (!weak.lock() || index >= m_notices.size()) return;
                                          // The lifetime is tested before the index, because
                                          // m_notices may be read just while the object exists.
                                          m_notices[index].progressCompleted = progress.completed;
                                          m_notices[index].progressTotal = progress.total;
                                          notify();
                                      });
        } catch (const std::exception& thrown) {
            // The thrown text goes to the log; the user sees a fixed sentence from finishRun.
            error = thrown.what();
        } catch (...) {
            error = "unknown";
        }
        // Posted after success and failure alike, otherwise the notice would stay in its running
        // phase with no action open to it.
        executor->post([this, weak, index, isUndo, result = std::move(result), requestID, error = std::move(error)]() mutable {
            if (weak.lock()) finishRun(index, isUndo, std::move(result), requestID, std::move(error));
        });
    });
}

// Turns the end of a run into what the notice shows. No result sends it back to a phase the user
// can act on. With a result, the rows are rebuilt first, and then one of four endings is chosen:
// whole batch undone, stopped with items left, interrupted undo completed, or batch completed.
void RelaunchRecoveryViewModel::finishRun(std::size_t index, bool isUndo, std::optional<ResultEnvelopeV1> result,
                                          std::optional<UUID> requestID, std::string error) {
    if (index >= m_notices.size()) return;
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    if (!result) {
        recoveryViewModelLog().log(BatchRenameCore::LogLevel::error, "recovery run failed error=" + error);
        // A failed undo returns to finished, so it can be tried again. A failed resume returns to
        // waiting, but its offer becomes confirm, which resume() refuses and accept() still takes.
        notice.phase = isUndo ? RecoveryPhase::finished : RecoveryPhase::waiting;
        notice.outcome = isUndo ? "撤销没有开始：这些项目的当前状态与记录不符，没有改动任何文件。请在文件夹中查看它们。"
                                : "没能继续这个批次：剩下的项目在中断后被移动或改动过，没有改动任何文件。请在文件夹中查看它们。";
        if (!isUndo) notice.batch.offer = UnfinishedBatchV1::Offer::confirm;
        notify();
        return;
    }
    // Pointers into the two manifests of this notice, which are not changed while the map is in
    // use. emplace keeps the first entry for an ID, so the batch's own manifest wins over
    // wholeBatch when both list the item.
    std::map<std::string, const OperationBatchManifestV1::Item*> byID;
    for (const auto* manifest : {notice.batch.manifest ? &*notice.batch.manifest : nullptr,
                                 notice.batch.wholeBatch ? &*notice.batch.wholeBatch : nullptr}) {
        if (!manifest) continue;
        for (const auto& item : manifest->items) byID.emplace(item.itemID, &item);
    }
    notice.resultRows.clear();
    for (const auto& item : result->items()) {
        // Of 620 items, 500 become rows; the figures in the outcome text come from the result's
        // counts and still cover all 620.
        if (notice.resultRows.size() >= kRecoveryMaximumResultRows) break;
        RelaunchRecoveryNoticeV1::Row row;
        if (const auto found = byID.find(item.itemID()); found != byID.end()) {
            const auto& known = *found->second;
            const std::string oldName = Paths::lastComponent(known.sourcePath);
            row.folder = Paths::parent(known.sourcePath);
            // The manifest holds the direction of the original rename, so for an undo the two
            // names are swapped: the row reads from new to old.
            if (known.targetName.empty()) row.name = oldName; // a change of times keeps the name
            else row.name = isUndo ? known.targetName + " → " + oldName : oldName + " → " + known.targetName;
        } else {
            // An item that neither manifest lists is still shown, by its ID and without a folder.
            row.name = item.itemID();
        }
        row.state = recoveryResultStateWords(item.state());
        notice.resultRows.push_back(std::move(row));
    }
    const auto& counts = result->counts();
    // Kept for a continued run, not for an undo.
    if (requestID && !isUndo) notice.resumedRequestID = requestID;
    notice.progressCompleted = counts.total();
    notice.progressTotal = counts.total();
    if (isUndo) {
        notice.phase = RecoveryPhase::undone;
        // Those left out before the run (their old name taken, or gone from both names) are named too.
        const auto notUndone = counts.total() - counts.succeeded() + static_cast<std::int64_t>(notice.notUndoneRows.size());
        for (const auto& row : notice.notUndoneRows) {
            // The left-out rows come after the run's own and share the same limit.
            if (notice.resultRows.size() >= kRecoveryMaximumResultRows) break;
            notice.resultRows.push_back(row);
        }
        notice.outcome = "已撤销整个批次：" + std::to_string(counts.succeeded()) + " 项恢复了原来的名称" +
                         (notUndone > 0 ? "，" + std::to_string(notUndone) + " 项没能恢复（见下方列表）" : std::string()) + "。";
    } else if (offerLeftAgain(notice, *result)) {
        // Stopped before its end: said, and what is left stays offered.
    } else if (notice.batch.kind == UnfinishedBatchV1::Kind::undo) {
        // An interrupted undo that is now complete ends as undone and not finished, so
        // undoWholeBatch() does not apply to it.
        notice.phase = RecoveryPhase::undone;
        const bool times = notice.batch.manifest && notice.batch.manifest->family == AppOperationFamilyV1::attributes;
        notice.outcome = "已完成撤销：" + std::to_string(counts.succeeded()) + (times ? " 项恢复了原来的时间" : " 项恢复了原来的名称") +
                         (counts.failed() > 0 ? "，" + std::to_string(counts.failed()) + " 项没能恢复（见下方列表）" : std::string()) + "。";
    } else {
        // finished is the phase that opens undoWholeBatch(). batch.done has not been raised by
        // this run, since offerLeftAgain returned false before changing the batch, so the text
        // adds the earlier count separately.
        notice.phase = RecoveryPhase::finished;
        notice.outcome = "已继续完成：" + std::to_string(counts.succeeded()) + " 项成功" +
                         (counts.failed() > 0 ? "，" + std::to_string(counts.failed()) + " 项失败（见下方列表）" : std::string()) +
                         "。整个批次（包括中断前完成的 " + std::to_string(notice.batch.done) + " 项）可以撤销。";
    }
    notify();
}

// Returns false and leaves the notice untouched when nothing is left to offer. Otherwise it
// updates the batch's counts and item states, narrows the list to resume, and puts the notice back
// to waiting.
bool RelaunchRecoveryViewModel::offerLeftAgain(RelaunchRecoveryNoticeV1& notice, const ResultEnvelopeV1& result) {
    // The items the run never started (it stopped midway: the disk full, the journal not
    // writable) and those that failed for a cause that may pass (the disk full, an item busy, a
    // permission since given back) are offered again: a failure a retry may run, and one the disk
    // shows still undone and doable (a rename whose item is at its path with its new name free; a
    // time edit, which is harmless to write again). One whose new name is taken is not.
    std::map<std::string, const UnfinishedBatchV1::Item*> known;
    for (const auto& item : notice.batch.items) known.emplace(item.itemID, &item);
    // An unknown item or one without a path cannot be checked and is not offered. An empty name
    // means the item keeps its name, so its presence is enough; otherwise the new name in the same
    // folder must be free as well.
    const auto doableAgain = [&](const std::string& itemID) {
        const auto found = known.find(itemID);
        if (found == known.end() || found->second->path.empty()) return false;
        const UnfinishedBatchV1::Item& item = *found->second;
        if (!m_exists(item.path)) return false;
        return item.name.empty() || !m_exists(Paths::appending(Paths::parent(item.path), item.name));
    };
    std::set<std::string> again;
    std::int64_t notStarted = 0;
    std::int64_t failedForGood = 0;
    std::map<std::string, UnfinishedBatchV1::ItemState> states;
    for (const auto& item : result.items()) {
        switch (item.state()) {
        case ResultItemStateV1::committed: states[item.itemID()] = UnfinishedBatchV1::ItemState::done; break;
        case ResultItemStateV1::notStarted:
        case ResultItemStateV1::prepared:
        // Prepared and cancelled items changed nothing, so they are offered again just like those
        // not started.
        case ResultItemStateV1::cancelled:
            ++notStarted;
            again.insert(item.itemID());
            states[item.itemID()] = UnfinishedBatchV1::ItemState::notStarted;
            break;
        case ResultItemStateV1::failed:
            // The disk is checked just when the result does not already call the item eligible for
            // a retry.
            if (item.retryEligible() || doableAgain(item.itemID())) again.insert(item.itemID());
            else ++failedForGood;
            states[item.itemID()] = UnfinishedBatchV1::ItemState::failed;
            break;
        // An item of unknown outcome is neither offered again nor counted as failed, because
        // running it twice could act on a change already made.
        case ResultItemStateV1::executing: states[item.itemID()] = UnfinishedBatchV1::ItemState::uncertain; break;
        }
    }
    // Each unstarted item is in again as well, so from here on the set has at least one ID.
    if (notStarted == 0 && again.empty()) return false;
    UnfinishedBatchV1& batch = notice.batch;
    const auto& counts = result.counts();
    // done adds up over the runs while the other counts are replaced. With 6 succeeded, 2 not
    // started, 1 failure worth a retry and 1 for good, done grows by 6, notStarted becomes 3 and
    // failed becomes 1.
    batch.done += counts.succeeded();
    batch.notStarted = static_cast<std::int64_t>(again.size());
    batch.failed = failedForGood;
    batch.uncertain = 0;
    // Items the run did not cover keep their state. The second test overrides the first, so a
    // failure that is offered again shows as not started. Uncertain items are recounted over the
    // whole batch, which is why the count was reset above.
    for (auto& item : batch.items) {
        if (const auto found = states.find(item.itemID); found != states.end()) item.state = found->second;
        if (again.contains(item.itemID)) item.state = UnfinishedBatchV1::ItemState::notStarted;
        if (item.state == UnfinishedBatchV1::ItemState::uncertain) ++batch.uncertain;
    }
    std::vector<std::string> offered;
    // Filtering the old list keeps its order and adds no item that was not offered before.
    for (const auto& id : batch.resumeItemIDs) {
        if (again.contains(id)) offered.push_back(id);
    }
    batch.resumeItemIDs = std::move(offered);
    // Together with the waiting phase below, this is what resume() requires for another round.
    batch.offer = UnfinishedBatchV1::Offer::resume;
    notice.phase = RecoveryPhase::waiting;
    const bool undo = batch.kind == UnfinishedBatchV1::Kind::undo;
    const std::string done = std::to_string(counts.succeeded()) + (undo ? " 项恢复了原来的名称" : " 项成功") +
                             (counts.failed() > 0 ? "，" + std::to_string(counts.failed()) + " 项失败（见下方列表）" : std::string());
    const std::string left = std::to_string(batch.resumeItemIDs.size()) + " 项。";
    // Unstarted items mean the run stopped midway and the text asks the user to check disk and
    // permissions. Without them the run reached its end, and just failures that may have passed
    // are offered.
    notice.outcome = notStarted > 0
                         ? std::string(undo ? "撤销在中途停止：" : "批次在中途停止：") + done + "，" + std::to_string(notStarted) +
                               " 项未开始。请检查磁盘空间和文件夹权限，然后再次继续完成剩下的 " + left
                         : std::string(undo ? "已继续撤销：" : "已继续完成：") + done +
                               "。失败的原因可能已经消除（磁盘空间、文件占用、权限），可以再次继续完成其中的 " + left;
    return true;
}

void RelaunchRecoveryViewModel::toggleDetails(std::size_t index) {
    if (index >= m_notices.size()) return;
    m_notices[index].showsDetails = !m_notices[index].showsDetails;
    notify();
}

// Dismisses a waiting notice without running anything. The answer saved tells a batch that could
// not be handled ("acknowledged") from one the user let go ("accepted"). If saving fails the
// notice stays open, so it is not lost without a record.
void RelaunchRecoveryViewModel::accept(std::size_t index) {
    if (index >= m_notices.size() || m_notices[index].phase != RecoveryPhase::waiting) return;
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    if (!recordAnswerOrSay(notice, notice.batch.offer == UnfinishedBatchV1::Offer::blocked ? "acknowledged" : "accepted")) {
        return;
    }
    notice.phase = RecoveryPhase::closed;
    notify();
}

// Closes a notice whose run is over, without recording an answer. A waiting notice has to go
// through accept(), and one that is running cannot be closed.
void RelaunchRecoveryViewModel::close(std::size_t index) {
    if (index >= m_notices.size()) return;
    RelaunchRecoveryNoticeV1& notice = m_notices[index];
    if (notice.phase != RecoveryPhase::finished && notice.phase != RecoveryPhase::undone) return;
    notice.phase = RecoveryPhase::closed;
    notify();
}

// Clears the repairs and the problem but not the notices, so the panel stays visible while any of
// those is still open.
void RelaunchRecoveryViewModel::acknowledgeRepairs() {
    m_repairs.clear();
    m_problem.reset();
    notify();
}

// Sets the panel aside without answering anything; the notices keep their phases. Repeated calls
// return early and do not notify again.
void RelaunchRecoveryViewModel::putAside() {
    if (m_isPutAside) return;
    m_isPutAside = true;
    notify();
}

void RelaunchRecoveryViewModel::bringBack() {
    if (!m_isPutAside) return;
    m_isPutAside = false;
    notify();
}

// MARK: - Texts

std::string RelaunchRecoveryViewModel::panelTitle(std::size_t unfinishedCount) {
    // With no unfinished batch the panel can still be open for repairs or a problem, so the title
    // speaks of the last run in general.
    if (unfinishedCount == 0) return "上次运行留下的情况";
    return "上次有 " + std::to_string(unfinishedCount) + " 个批次没有完成";
}

std::string RelaunchRecoveryViewModel::putAsideLine(std::size_t unfinishedCount) {
    if (unfinishedCount == 0) return "上次运行留下的情况还没有查看";
    return "上次有 " + std::to_string(unfinishedCount) + " 个批次没有完成，可以随时查看并处理";
}

// Without a manifest the family is unknown and the general word stands in. An undo gets a prefix,
// so undoing a file rename reads "撤销文件重命名".
std::string RelaunchRecoveryViewModel::featureWords(const UnfinishedBatchV1& batch) {
    std::string feature = "批处理";
    if (batch.manifest) {
        switch (batch.manifest->family) {
        case AppOperationFamilyV1::fileRename: feature = "文件重命名"; break;
        case AppOperationFamilyV1::folderRename: feature = "文件夹重命名"; break;
        case AppOperationFamilyV1::attributes: feature = "修改时间属性"; break;
        case AppOperationFamilyV1::createFiles: feature = "批量创建文件"; break;
        case AppOperationFamilyV1::createFolders: feature = "批量创建文件夹"; break;
        }
    }
    return batch.kind == UnfinishedBatchV1::Kind::undo ? "撤销" + feature : feature;
}

namespace {

// A batch the program kept no record of, and that changed nothing: its record (and then its
// journal) could not be written, so it stopped before its first item.
bool recoveryChangedNothingUnrecorded(const UnfinishedBatchV1& batch) {
    // notStarted is left out of the test, since without a record that number is not known.
    return !batch.manifest && batch.offer != UnfinishedBatchV1::Offer::blocked && batch.done == 0 && batch.uncertain == 0 &&
           batch.failed == 0;
}

} // namespace

std::string RelaunchRecoveryViewModel::headline(const UnfinishedBatchV1& batch) {
    // An unreadable record is tested first, because nothing can be said about its feature or
    // folder.
    if (batch.offer == UnfinishedBatchV1::Offer::blocked && !batch.manifest) return "无法读取的操作记录";
    if (recoveryChangedNothingUnrecorded(batch)) return featureWords(batch) + " · 没有改动任何文件";
    std::string line = featureWords(batch);
    if (batch.manifest && !batch.manifest->folder().empty()) line += " · " + batch.manifest->folder();
    else line += " · 位置未记录";
    return line;
}

// With 3 done, 4 not started, 1 uncertain and none failed, a batch reads "已完成 3 项，未开始 4 项，无法确定 1
// 项". A negative notStarted stands for unknown. The line is empty for a blocked batch that lists
// no items.
std::string RelaunchRecoveryViewModel::countsLine(const UnfinishedBatchV1& batch) {
    if (batch.offer == UnfinishedBatchV1::Offer::blocked && batch.items.empty()) return {};
    if (recoveryChangedNothingUnrecorded(batch)) return "没有改动任何文件";
    const bool undo = batch.kind == UnfinishedBatchV1::Kind::undo;
    std::string line = (undo ? "已撤销 " : "已完成 ") + std::to_string(batch.done) + " 项，";
    // How many were not started is known only from the batch's record (a creation's record names
    // its folder, not the items it makes): without it, that part is left out.
    if (batch.notStarted >= 0) line += (undo ? "未撤销 " : "未开始 ") + std::to_string(batch.notStarted) + " 项，";
    line += "无法确定 " + std::to_string(batch.uncertain) + " 项";
    if (batch.failed > 0) line += "，失败 " + std::to_string(batch.failed) + " 项";
    return line;
}

// Resume and blocked return their text at once; confirm goes on to explain why the batch cannot
// continue by itself.
std::string RelaunchRecoveryViewModel::offerLine(const UnfinishedBatchV1& batch) {
    switch (batch.offer) {
    case UnfinishedBatchV1::Offer::resume:
        return "可以从中断处继续，完成剩下的 " + std::to_string(batch.resumeItemIDs.size()) + " 项。";
    case UnfinishedBatchV1::Offer::blocked: return batch.blockedReason;
    case UnfinishedBatchV1::Offer::confirm: break;
    }
    std::string why;
    if (recoveryChangedNothingUnrecorded(batch)) {
        return "程序数据文件夹无法写入（磁盘可能已满），这个批次在开始处理前就停止了，没有改动任何文件。请腾出磁盘空间后重新开始这个批次，然后关闭此提示。";
    }
    // The first reason that fits is given, so the order matters: a batch that is both stale and
    // uncertain is described as changed since the interruption.
    if (!batch.manifest) {
        why = "没有保存这个批次的完整内容，无法自动继续。";
    } else if (batch.classification == RecoveryClassification::stalePlan) {
        why = "中断时正在处理的项目在那之后被改动过，无法安全地继续。";
    } else if (batch.uncertain > 0) {
        why = "中断时正在处理的项目无法确定是否已经完成，无法自动继续。";
    } else if (batch.notStarted == 0 && batch.uncertain == 0) {
        why = "所有项目都已处理，没有需要继续的项目。";
    } else {
        why = "这类批次无法自动继续。";
    }
    return why + "请查看每一项的状态，确认后关闭此提示。";
}

// Words for one item of the batch's own list; a value outside the enum reads as undetermined, the
// cautious choice.
std::string RelaunchRecoveryViewModel::itemStateWords(UnfinishedBatchV1::ItemState state) {
    switch (state) {
    case UnfinishedBatchV1::ItemState::done: return "已完成";
    case UnfinishedBatchV1::ItemState::notStarted: return "未开始";
    case UnfinishedBatchV1::ItemState::uncertain: return "无法确定";
    case UnfinishedBatchV1::ItemState::failed: return "失败";
    }
    return "无法确定";
}

} // namespace LQBatchRename

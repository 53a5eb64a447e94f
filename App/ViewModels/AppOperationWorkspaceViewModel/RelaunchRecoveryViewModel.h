#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {

// One unfinished batch as the notice shows it, with what the user did about it.
struct RelaunchRecoveryNoticeV1 {
    enum class Phase {
        waiting,  // shown, not answered
        running,  // its items left (or the undo of the whole batch) are running
        finished, // the items left ran; the result is shown
        undoing,  // the whole batch is being taken back
        undone,   // the whole batch was taken back
        closed,   // answered and put away
    };
    // One row of the result or of the details.
    struct Row {
        std::string name;   // where the item is (or was), shown as its name
        std::string folder; // its folder
        std::string state;  // in words
    };

    UnfinishedBatchV1 batch;
    Phase phase = Phase::waiting;
    bool showsDetails = false;
    std::int64_t progressCompleted = 0;
    std::int64_t progressTotal = 0;
    // The outcome of the last run (resume or undo), in words.
    std::string outcome;
    std::vector<Row> resultRows;
    // The undo of the whole batch: the items it left alone, and why (their old name taken, or
    // the item under neither name).
    std::vector<Row> notUndoneRows;
    // The request the items left ran under.
    std::optional<BatchRenameCore::UUID> resumedRequestID;
};

// What the main window shows of an earlier run's unfinished batches, and the roads to answer
// them. At start it has the start's look (RelaunchRecoveryStartV1) run off the main thread, then
// lists every unfinished batch with its feature, folder and counts, every repair the look made,
// and a problem that kept it from looking. For each batch:
// - resume: the items left run through the runtime as a batch of their own (progress and result
//   rows here); afterwards the whole batch, items done before the crash included, can be taken
//   back by a rename of every item from its new name back to its old one, again through the runtime;
// - confirm: what is known is shown item by item, and the user accepts it;
// - blocked: the reason is shown, and the user acknowledges it.
// The answer is written (see `recordAnswer`) before anything runs, so a batch is announced once;
// a resumed batch that a crash cuts off in turn is announced as its own batch.
//
// Main executor only; the runtime's calls and the look run on threads of their own, joined when
// this object goes.
class RelaunchRecoveryViewModel {
public:
    using Inspect = std::function<RelaunchRecoveryFindingsV1()>;
    // Writes the user's answer for a batch durably; throws when it cannot.
    using RecordAnswer = std::function<void(const BatchRenameCore::UUID& requestID, const std::string& answer)>;
    // Whether something is at a path (not following a link).
    using Exists = std::function<bool(const std::string& path)>;

    RelaunchRecoveryViewModel(std::shared_ptr<AppOperationRuntimeV1> runtime, Inspect inspect, RecordAnswer recordAnswer,
                              Exists exists, std::shared_ptr<MainExecutor> mainExecutor);
    ~RelaunchRecoveryViewModel();
    RelaunchRecoveryViewModel(const RelaunchRecoveryViewModel&) = delete;
    RelaunchRecoveryViewModel& operator=(const RelaunchRecoveryViewModel&) = delete;

    // Looks once; later calls do nothing.
    void start();
    bool hasInspected() const { return m_inspected; }
    const std::vector<RelaunchRecoveryNoticeV1>& notices() const { return m_notices; }
    const std::vector<std::string>& repairs() const { return m_repairs; }
    const std::optional<std::string>& problem() const { return m_problem; }
    // Whether anything is left to show.
    bool isVisible() const;
    // How many batches are still unanswered.
    std::size_t waitingCount() const;

    void resume(std::size_t index);
    void toggleDetails(std::size_t index);
    // confirm and blocked: the user accepts what is known; the notice goes.
    void accept(std::size_t index);
    // After a resume: takes back every item of the batch that carries its new name.
    void undoWholeBatch(std::size_t index);
    // Puts a finished or undone notice away.
    void close(std::size_t index);
    // The repairs and the problem were read.
    void acknowledgeRepairs();
    // For now the notice shrinks to one line that brings it back; nothing is answered, so the next
    // start shows it whole again.
    void putAside();
    void bringBack();
    bool isPutAside() const { return m_isPutAside; }

    // Observers hear of every change, after it happened; dropping the token disconnects.
    [[nodiscard]] std::shared_ptr<void> observe(std::function<void()> observer);

    // MARK: - Texts

    static std::string panelTitle(std::size_t unfinishedCount);
    // The one line of a notice put aside.
    static std::string putAsideLine(std::size_t unfinishedCount);
    static std::string featureWords(const UnfinishedBatchV1& batch);
    // "文件重命名 · /folder"
    static std::string headline(const UnfinishedBatchV1& batch);
    // The counts in words.
    static std::string countsLine(const UnfinishedBatchV1& batch);
    // What the inspection proposes, in words.
    static std::string offerLine(const UnfinishedBatchV1& batch);
    static std::string itemStateWords(UnfinishedBatchV1::ItemState state);

private:
    void notify();
    void runOnWorker(std::function<void()> work);
    bool recordAnswerOrSay(RelaunchRecoveryNoticeV1& notice, const std::string& answer);
    void runBatch(std::size_t index, AppOperationPreviewCommandV1 command, bool isUndo);
    // A resume that stopped before its end: the notice waits again, offering the items left and
    // those that failed for a cause that may pass, and says so. False when nothing is left.
    bool offerLeftAgain(RelaunchRecoveryNoticeV1& notice, const BatchRenameCore::ResultEnvelopeV1& result);
    void finishRun(std::size_t index, bool isUndo, std::optional<BatchRenameCore::ResultEnvelopeV1> result,
                   std::optional<BatchRenameCore::UUID> requestID, std::string error);

    std::shared_ptr<AppOperationRuntimeV1> m_runtime;
    Inspect m_inspect;
    RecordAnswer m_recordAnswer;
    Exists m_exists;
    std::shared_ptr<MainExecutor> m_mainExecutor;

    bool m_started = false;
    bool m_inspected = false;
    std::vector<RelaunchRecoveryNoticeV1> m_notices;
    std::vector<std::string> m_repairs;
    std::optional<std::string> m_problem;
    bool m_isPutAside = false;
    std::vector<std::weak_ptr<std::function<void()>>> m_observers;
    std::vector<std::jthread> m_workers;
    std::shared_ptr<RelaunchRecoveryViewModel*> m_lifetime;
};

} // namespace LQBatchRename

#pragma once

#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace BatchRenameCore {
class WorkerThreadStarting;
}

namespace LQBatchRename {

class MainExecutor;
class WorkspaceRuleEditing;
class RuleEditorFileChoosing;
namespace Infrastructure {
class KeyValueStoring;
struct XLSXDecodedWorkbook;
} // namespace Infrastructure

// What reading one workbook gave: the workbook, or the error that stopped it.
struct WorkbookReadOutcome {
    std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook;
    std::exception_ptr error;
};

// What taking the names out of one worksheet gave: the rows as the draft keeps them, or the error
// that stopped it.
struct WorkbookNamesOutcome {
    std::string sheetName;
    std::vector<WorkspaceImportedRuleName> names;
    bool exceededRowLimit = false;
    std::exception_ptr error;
};

// Reads the workbook at `path` on the calling thread: the reader's own failures as they are, except
// that a file the reader could not read because this user may not read it becomes the system error
// EACCES (or EPERM), so that the user is told about the permission rather than a missing file. Once
// `stop` is requested the read ends as cancelled.
WorkbookReadOutcome readWorkbookForImport(const std::string& path, std::stop_token stop = {});

// Takes the names out of worksheet `sheetIndex` on the calling thread, at most
// kWorkbookImportRowLimit rows (bounded as XLSXRuleNameImporter states). Any failure, running out
// of memory included, is the outcome's error; once `stop` is requested it ends as cancelled.
WorkbookNamesOutcome importWorkbookNames(const Infrastructure::XLSXDecodedWorkbook& workbook, int sheetIndex,
                                         std::stop_token stop = {});

// Port: the work of an import away from the main thread. `done` runs later on the main thread,
// once. A stop requested through `stop` ends the work early; its answer then no longer matters.
class WorkbookReadingOnWorker {
public:
    virtual ~WorkbookReadingOnWorker() = default;
    virtual void read(std::string path, std::stop_token stop, std::function<void(WorkbookReadOutcome)> done) = 0;
    virtual void importNames(std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook, int sheetIndex,
                             std::stop_token stop, std::function<void(WorkbookNamesOutcome)> done) = 0;
};

// Reads workbooks and takes their names on worker threads, each outcome posted to the main
// executor. A task never waits for another on the calling thread: up to maximumConcurrentReads
// run at once, each on a thread of its own, and further tasks wait their turn on those threads (in
// the order asked). The destructor never waits: it asks every task to stop, drops the waiting
// ones and the answers still to come; a thread still running holds only the state it shares with
// no one but the other threads, and ends at the task's next stop check.
class ThreadedWorkbookReader final : public WorkbookReadingOnWorker {
public:
    using ReadFunction = std::function<WorkbookReadOutcome(const std::string& path, std::stop_token stop)>;
    static constexpr std::size_t maximumConcurrentReads = 2;

    // `readFile` reads one workbook on a worker (readWorkbookForImport when empty).
    ThreadedWorkbookReader(std::shared_ptr<MainExecutor> mainExecutor,
                           std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads, ReadFunction readFile = {});
    ~ThreadedWorkbookReader() override;
    ThreadedWorkbookReader(const ThreadedWorkbookReader&) = delete;
    ThreadedWorkbookReader& operator=(const ThreadedWorkbookReader&) = delete;
    void read(std::string path, std::stop_token stop, std::function<void(WorkbookReadOutcome)> done) override;
    void importNames(std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook, int sheetIndex,
                     std::stop_token stop, std::function<void(WorkbookNamesOutcome)> done) override;

private:
    struct Shared;
    // Queues one task: `work` runs on a worker and gives the answer to run on the main thread.
    void enqueue(std::stop_token stop, std::function<std::function<void()>(std::stop_token)> work,
                 std::function<void(std::exception_ptr)> failed);
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended; // set as the thread's last step
    };
    std::shared_ptr<MainExecutor> m_mainExecutor;
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> m_threads;
    std::shared_ptr<Shared> m_shared;
    // Threads started and not joined yet; the ones that ended are joined by the next read.
    std::vector<Worker> m_workers;
};

// Port: asks which worksheet to import. `answer` runs later on the main thread, once, with the
// chosen index or nothing when the user cancelled.
class WorksheetChoosing {
public:
    virtual ~WorksheetChoosing() = default;
    virtual void chooseWorksheet(QWidget* window, std::vector<std::string> sheetNames,
                                 std::function<void(std::optional<int>)> answer) = 0;
};

// The worksheet chooser overlay over the window, preselecting the index remembered in `store`.
class OverlayWorksheetChooser final : public WorksheetChoosing {
public:
    explicit OverlayWorksheetChooser(std::shared_ptr<Infrastructure::KeyValueStoring> store);
    void chooseWorksheet(QWidget* window, std::vector<std::string> sheetNames,
                         std::function<void(std::optional<int>)> answer) override;

private:
    std::shared_ptr<Infrastructure::KeyValueStoring> m_store;
};

// The import of names from a workbook into the rename rule or into batch creation: the open panel,
// the read on a worker, the worksheet chooser when the workbook holds two or more worksheets, then
// the names applied to the view model. While an import runs its controls are to be disabled
// (isRunning, onRunningChanged); while its workbook is read a reading notice shows (isReading).
// Each step's answer arrives later: when a batch runs or the import was abandoned, the answer is
// dropped and nothing changes. A read's answer that arrives while another feature is open waits
// for the import's feature to open again and lands then (a new import drops it). Cancelling the
// panel or the chooser changes nothing.
class WorkbookNameImport {
public:
    struct Ports {
        RuleEditorFileChoosing& files;
        WorkbookReadingOnWorker& reader;
        WorksheetChoosing& worksheets;
    };

    WorkbookNameImport(WorkspaceRuleEditing& viewModel, Ports ports, WorkbookNameImportTarget target);
    ~WorkbookNameImport();
    WorkbookNameImport(const WorkbookNameImport&) = delete;
    WorkbookNameImport& operator=(const WorkbookNameImport&) = delete;

    // Starts an import from the panel over `window`; nothing while one runs or a batch runs.
    void start(QWidget* window);
    // Drops the import under way and stops its work on the worker: its later answers change nothing.
    void abandon();
    bool isRunning() const { return m_running; }
    // The chosen workbook is being read on a worker (from the panel's answer to the read's).
    bool isReading() const { return m_reading; }
    // The import's controls take clicks: no import and no batch runs.
    bool controlsEnabled() const;
    // Runs whenever isRunning changes.
    std::function<void()> onRunningChanged;
    // Disables `control` while an import runs and enables it again after (a control inside a page
    // the editor disabled for a batch stays disabled with its page).
    void attachControl(QWidget* control);
    // Shows `notice` (the reading text) while the workbook is read and hides it otherwise.
    void attachReadingNotice(QWidget* notice);

private:
    struct Run;
    bool stillApplies(const Run& run) const;
    void setRunning(bool running);
    void setReading(bool reading);
    void finish(const std::shared_ptr<Run>& run);
    void fileChosen(const std::shared_ptr<Run>& run, std::string path);
    void workbookRead(const std::shared_ptr<Run>& run, WorkbookReadOutcome outcome);
    void worksheetChosen(const std::shared_ptr<Run>& run, std::optional<int> index);
    void namesTaken(const std::shared_ptr<Run>& run, WorkbookNamesOutcome outcome);
    // The answer to `run` came while another feature was open: it is kept for its feature, and
    // the import's controls are free meanwhile; true when kept.
    bool parkForItsFeature(const std::shared_ptr<Run>& run, std::optional<WorkbookReadOutcome> read,
                           std::optional<WorkbookNamesOutcome> names);
    // Goes on with a kept answer once its feature is open again.
    void resumeParked();

    WorkspaceRuleEditing& m_viewModel;
    Ports m_ports;
    WorkbookNameImportTarget m_target;
    std::shared_ptr<Run> m_run;
    struct Parked {
        std::shared_ptr<Run> run;
        std::optional<WorkbookReadOutcome> read;
        std::optional<WorkbookNamesOutcome> names;
    };
    std::optional<Parked> m_parked;
    WorkspaceObservationToken m_featureWatch;
    std::vector<QPointer<QWidget>> m_controls;
    std::vector<QPointer<QWidget>> m_readingNotices;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_running = false;
    bool m_reading = false;
};

} // namespace LQBatchRename

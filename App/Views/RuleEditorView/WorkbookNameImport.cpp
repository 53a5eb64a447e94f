/*
 * Carries a name import from the file panel to the view model: choose a file, read it on a worker,
 * choose a worksheet when there are several, take its names on a worker, apply them. One Run
 * object is handed through all the callbacks, and each step first checks that it is still the
 * current one. ThreadedWorkbookReader queues the slow work and posts the answers through the main
 * executor. An answer that arrives after the user switched to another feature is parked and taken
 * up again when its feature returns.
 */
#include "App/Views/RuleEditorView/WorkbookNameImport.h"

#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/WorkspaceRuleNameImport.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QTimer>
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace LQBatchRename {

using Infrastructure::XLSXReaderFailure;

// Runs on a worker. Failures come back in outcome.error instead of being thrown, so the reader's
// answer can carry them to the main thread.
WorkbookReadOutcome readWorkbookForImport(const std::string& path, std::stop_token stop) {
    WorkbookReadOutcome outcome;
    try {
        const Infrastructure::FoundationXLSXWorkbookReaderOpening opening{std::filesystem::path(path)};
        outcome.workbook = std::make_shared<const Infrastructure::XLSXDecodedWorkbook>(
            opening.openReader()->readWorkbookUntilStopped(std::move(stop)));
    } catch (const XLSXReaderFailure& failure) {
        outcome.error = std::current_exception();
        // The other kinds already say what went wrong; only a plain read failure is looked into
        // further.
        if (failure.kind != XLSXReaderFailure::Case::readFailed) return outcome;
        // The reader does not say why it could not read; opening the file again does. Non-blocking,
        // so a FIFO put in the file's place cannot hold the worker.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // If the file opens now, or fails for another reason than permission, the reader's own
        // error stays. EACCES and EPERM replace it, which leads excelImportFailureMessage to the
        // permission text.
        if (descriptor >= 0) {
            ::close(descriptor);
        } else if (errno == EACCES || errno == EPERM) {
            outcome.error = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "open"));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

WorkbookNamesOutcome importWorkbookNames(const Infrastructure::XLSXDecodedWorkbook& workbook, int sheetIndex,
                                         std::stop_token stop) {
    WorkbookNamesOutcome outcome;
    try {
        auto result = Infrastructure::XLSXRuleNameImporter{}.importNames(workbook, sheetIndex, kWorkbookImportRowLimit,
                                                                          std::move(stop));
        outcome.names.reserve(result.names.size());
        for (auto& row : result.names) outcome.names.push_back(workspaceImportedRuleName(std::move(row)));
        outcome.sheetName = std::move(result.sheetName);
        outcome.exceededRowLimit = result.exceededRowLimit;
    } catch (...) {
        // An exception may come after some rows were converted; starting from a blank outcome
        // keeps a partial list from travelling with an error.
        outcome = WorkbookNamesOutcome{};
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The state the reader shares with its worker threads. Each thread holds a shared_ptr to it, so it
// outlives the reader when a thread is detached. readFile and mainExecutor are set before the
// first thread starts and are read without the lock; the fields marked below need it.
struct ThreadedWorkbookReader::Shared {
    struct Job {
        std::stop_token stop;
        std::function<std::function<void()>(std::stop_token)> work; // on the worker; gives the main-thread answer
        std::function<void(std::exception_ptr)> failed;              // answers the job when it cannot run
    };

    ReadFunction readFile;
    std::shared_ptr<MainExecutor> mainExecutor;
    std::mutex mutex;
    std::deque<Job> pending;       // under mutex
    std::size_t activeWorkers = 0; // under mutex: workers that still take jobs
    bool closed = false;           // under mutex: the reader is gone; nothing more runs or answers
    std::stop_source closing;      // asked to stop when the reader goes

    // One worker: runs the waiting jobs one after another until none is left.
    void drain() {
        for (;;) {
            Job job;
            {
                std::scoped_lock lock(mutex);
                // The count drops under the same lock that found the queue empty. A job queued
                // just before is therefore still taken here, and one queued just after sees the
                // lower count and starts a new thread; otherwise a job could wait with nobody to
                // run it.
                if (pending.empty() || closed) {
                    --activeWorkers;
                    return;
                }
                job = std::move(pending.front());
                pending.pop_front();
            }
            // A stop asked by the caller or by the reader's end stops the job.
            std::stop_source stop;
            // A callback registered on a token that was already stopped runs at once, so a job
            // cancelled while it waited starts with its stop set. Both callbacks are declared
            // after stop and so are destroyed before it.
            std::stop_callback byCaller(job.stop, [&stop] { stop.request_stop(); });
            std::stop_callback byClosing(closing.get_token(), [&stop] { stop.request_stop(); });
            // The work runs without the lock, so new jobs can be queued and other workers can go
            // on meanwhile.
            std::function<void()> answer = job.work(stop.get_token());
            std::scoped_lock lock(mutex);
            // Checked and posted under the lock: once the destructor has set closed, no further
            // answer is posted.
            if (!closed) mainExecutor->post(std::move(answer));
        }
    }
};

ThreadedWorkbookReader::ThreadedWorkbookReader(std::shared_ptr<MainExecutor> mainExecutor,
                                               std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads,
                                               ReadFunction readFile)
    : m_mainExecutor(std::move(mainExecutor)), m_threads(std::move(threads)), m_shared(std::make_shared<Shared>()) {
    // Without a readFile of the caller's, files are read by readWorkbookForImport. Only reading
    // can be replaced; importNames uses importWorkbookNames in either case.
    m_shared->readFile = readFile ? std::move(readFile) : ReadFunction([](const std::string& path, std::stop_token stop) {
        return readWorkbookForImport(path, std::move(stop));
    });
    m_shared->mainExecutor = m_mainExecutor;
}

// Waiting jobs are dropped without an answer. They are swapped out under the lock but destroyed
// after it is released, so whatever their closures own is not torn down while the mutex is held.
ThreadedWorkbookReader::~ThreadedWorkbookReader() {
    std::deque<Shared::Job> dropped;
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->closed = true;
        dropped.swap(m_shared->pending);
    }
    // Asked after closed is set, so a worker whose job ends early because of this stop finds the
    // reader closed and takes no other job.
    m_shared->closing.request_stop();
    // A thread still running owns its share of the state; it ends at its task's next stop check.
    for (auto& worker : m_workers) {
        if (!worker.thread.joinable()) continue;
        // A thread that set ended has left its loop, so joining it is short. The others are
        // detached, because the destructor of a jthread would join and hold the caller until the
        // task is over.
        if (worker.ended->load()) {
            worker.thread.join();
        } else {
            worker.thread.detach();
        }
    }
}

void ThreadedWorkbookReader::read(std::string path, std::stop_token stop, std::function<void(WorkbookReadOutcome)> done) {
    // Copies done before the work closure below moves it away. enqueue calls this on the caller's
    // thread while the reader exists; the posted answer itself holds only done and the outcome.
    auto failed = [this, done](std::exception_ptr error) {
        WorkbookReadOutcome outcome;
        outcome.error = std::move(error);
        m_mainExecutor->post([done, outcome] { done(outcome); });
    };
    // The job waits in the queue inside Shared, so a strong pointer here would make the state own
    // itself.
    std::weak_ptr<Shared> weakShared = m_shared;
    enqueue(std::move(stop),
            [path = std::move(path), done = std::move(done), weakShared](std::stop_token token) -> std::function<void()> {
        // Held by pointer because a std::function must be copyable; the answer can then move the
        // result out instead of copying it.
        auto outcome = std::make_shared<WorkbookReadOutcome>();
        try {
            const auto shared = weakShared.lock();
            if (!shared) throw XLSXReaderFailure::cancelled();
            *outcome = shared->readFile(path, std::move(token));
        } catch (...) {
            outcome->workbook.reset();
            outcome->error = std::current_exception();
        }
        return [done, outcome] { done(std::move(*outcome)); };
    },
            std::move(failed));
}

void ThreadedWorkbookReader::importNames(std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook, int sheetIndex,
                                         std::stop_token stop, std::function<void(WorkbookNamesOutcome)> done) {
    auto failed = [this, done](std::exception_ptr error) {
        WorkbookNamesOutcome outcome;
        outcome.error = std::move(error);
        m_mainExecutor->post([done, outcome] { done(outcome); });
    };
    // The job holds its own share of the workbook, so the cells stay alive even if the run that
    // asked is gone.
    enqueue(std::move(stop),
            [workbook = std::move(workbook), sheetIndex, done = std::move(done)](std::stop_token token) -> std::function<void()> {
        auto outcome = std::make_shared<WorkbookNamesOutcome>();
        try {
            if (workbook) {
                *outcome = importWorkbookNames(*workbook, sheetIndex, std::move(token));
            } else {
                outcome->error = std::make_exception_ptr(XLSXReaderFailure::corrupt());
            }
        } catch (...) {
            *outcome = WorkbookNamesOutcome{};
            outcome->error = std::current_exception();
        }
        return [done, outcome] { done(std::move(*outcome)); };
    },
            std::move(failed));
}

// Queues the job and, while fewer than maximumConcurrentReads workers are active, starts a thread
// for it. The slot is counted under the lock before the thread exists: with the count one below
// the maximum, this call raises it to the maximum and starts a thread, and the next call only
// queues.
void ThreadedWorkbookReader::enqueue(std::stop_token stop, std::function<std::function<void()>(std::stop_token)> work,
                                     std::function<void(std::exception_ptr)> failed) {
    std::size_t active = 0;
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->pending.push_back({std::move(stop), std::move(work), std::move(failed)});
        active = m_shared->activeWorkers;
        if (active < maximumConcurrentReads) ++m_shared->activeWorkers;
    }
    // Threads whose loop ended are joined here; that never waits for a task.
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.ended->load()) return false;
        worker.thread.join();
        return true;
    });
    if (active >= maximumConcurrentReads) return; // a running worker takes it in turn
    try {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        // The thread captures the shared state and its flag, not the reader, so it may go on after
        // being detached. The flag is set once drain has returned.
        std::jthread thread = m_threads->start([shared = m_shared, ended] {
            shared->drain();
            ended->store(true);
        });
        m_workers.push_back(Worker{std::move(thread), std::move(ended)});
    } catch (const std::system_error&) {
        // No thread to work on. When no worker runs either, the waiting tasks end as failed,
        // still answered later.
        std::deque<Shared::Job> dropped;
        {
            std::scoped_lock lock(m_shared->mutex);
            // Gives back the slot counted above. If another worker is still active the queue is
            // left to it; at zero nobody would come for the jobs, so all of them are answered as
            // failed, outside the lock.
            --m_shared->activeWorkers;
            if (m_shared->activeWorkers == 0) dropped.swap(m_shared->pending);
        }
        const auto error = std::current_exception();
        for (auto& job : dropped) job.failed(error);
    }
}

OverlayWorksheetChooser::OverlayWorksheetChooser(std::shared_ptr<Infrastructure::KeyValueStoring> store)
    : m_store(std::move(store)) {}

void OverlayWorksheetChooser::chooseWorksheet(QWidget* window, std::vector<std::string> sheetNames,
                                              std::function<void(std::optional<int>)> answer) {
    // The overlay goes over the top-level window, whichever widget in it was given. With no window
    // or no store, or when no overlay comes up, the answer is nullopt and is given before this
    // method returns.
    QWidget* host = window ? window->window() : nullptr;
    if (!host || !m_store) {
        answer(std::nullopt);
        return;
    }
    auto* overlay = WorksheetSelectionPanelView::present(
        host, std::move(sheetNames), *m_store, [answer] { answer(std::nullopt); },
        [answer](int index) { answer(index); });
    if (!overlay) answer(std::nullopt);
}

// One import from the file panel to the applied names. Its address is its identity: callbacks keep
// it alive, and comparing it with m_run tells whether it is still the current import.
struct WorkbookNameImport::Run {
    // The feature selected at the start; results are applied only while it is selected.
    WorkspaceFeature feature;
    // Becomes null by itself if the window is destroyed while the import is under way.
    QPointer<QWidget> window;
    std::string path;
    std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook;
    std::stop_source stop; // stops the run's work on the worker
};

WorkbookNameImport::WorkbookNameImport(WorkspaceRuleEditing& viewModel, Ports ports, WorkbookNameImportTarget target)
    : m_viewModel(viewModel), m_ports(ports), m_target(target) {
    m_featureWatch = m_viewModel.observe({WorkspacePublishedProperty::selectedFeature},
                                         [this](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        // On the next turn: the switch puts the feature's own settings back after telling of it.
        if (!m_parked) return;
        // The timer may fire after this object is gone, so it holds m_alive weakly and returns
        // once that has expired, before touching this. The callbacks given to the ports do the
        // same.
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, [this, alive] {
            if (!alive.expired()) resumeParked();
        });
    });
}

WorkbookNameImport::~WorkbookNameImport() {
    *m_alive = false;
    if (m_run) m_run->stop.request_stop();
}

bool WorkbookNameImport::controlsEnabled() const { return !m_running && !m_viewModel.isBusy(); }

// Asked at each step, because the user may switch features, or other work may begin, while a panel
// is open or a worker is busy. The address check also rejects late answers of a run that was ended
// or replaced.
bool WorkbookNameImport::stillApplies(const Run& run) const {
    return m_run.get() == &run && m_viewModel.selectedFeature() == run.feature && !m_viewModel.isBusy();
}

void WorkbookNameImport::attachControl(QWidget* control) {
    if (!control) return;
    // Widgets destroyed since the last call have left null pointers; clearing them here keeps the
    // list from growing as views are rebuilt.
    std::erase_if(m_controls, [](const QPointer<QWidget>& held) { return held.isNull(); });
    m_controls.emplace_back(control);
    control->setEnabled(!m_running);
}

void WorkbookNameImport::attachReadingNotice(QWidget* notice) {
    if (!notice) return;
    std::erase_if(m_readingNotices, [](const QPointer<QWidget>& held) { return held.isNull(); });
    m_readingNotices.emplace_back(notice);
    // A notice created in the middle of a read shows at once.
    notice->setVisible(m_reading);
}

void WorkbookNameImport::setReading(bool reading) {
    if (m_reading == reading) return;
    m_reading = reading;
    for (const auto& notice : m_readingNotices) {
        if (notice) notice->setVisible(reading);
    }
}

void WorkbookNameImport::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    for (const auto& control : m_controls) {
        if (control) control->setEnabled(!running);
    }
    // Told only on a real change, and after the controls have their new state.
    if (onRunningChanged) onRunningChanged();
}

// Ends the run only if it is the current one, so a late answer of an older run cannot end a newer
// one. m_run is cleared before setRunning, so a handler of onRunningChanged already finds no
// import under way.
void WorkbookNameImport::finish(const std::shared_ptr<Run>& run) {
    if (m_run != run) return;
    run->stop.request_stop();
    m_run.reset();
    setReading(false);
    setRunning(false);
}

// Ends whichever run is current. Its late answers then differ from m_run, so they are neither
// applied nor parked.
void WorkbookNameImport::abandon() {
    if (!m_run) return;
    m_run->stop.request_stop();
    m_run.reset();
    setReading(false);
    setRunning(false);
}

void WorkbookNameImport::start(QWidget* window) {
    if (m_run || m_viewModel.isBusy()) return;
    m_parked.reset(); // a new import takes the place of an answer still kept
    auto run = std::make_shared<Run>();
    run->feature = m_viewModel.selectedFeature();
    run->window = window;
    // Set before the panel is asked, so that even an answer given at once finds its run current.
    m_run = run;
    setRunning(true);
    std::weak_ptr<bool> alive = m_alive;
    m_ports.files.chooseFile(window, workbookImportFileChoice(m_target),
                             [this, alive, run](std::optional<std::string> path) {
        if (alive.expired()) return;
        // No path means no file was chosen: the import ends without a message.
        if (!path) return finish(run);
        fileChosen(run, std::move(*path));
    });
}

void WorkbookNameImport::fileChosen(const std::shared_ptr<Run>& run, std::string path) {
    // Nothing has been read yet, so a feature switch while the panel was open simply ends the
    // import; there is no result to park.
    if (!stillApplies(*run)) return finish(run);
    run->path = std::move(path);
    setReading(true);
    std::weak_ptr<bool> alive = m_alive;
    m_ports.reader.read(run->path, run->stop.get_token(), [this, alive, run](WorkbookReadOutcome outcome) {
        if (alive.expired()) return;
        workbookRead(run, std::move(outcome));
    });
}

// Called by the reader's answer and again by resumeParked with a kept outcome.
void WorkbookNameImport::workbookRead(const std::shared_ptr<Run>& run, WorkbookReadOutcome outcome) {
    // A late answer of an older run must not hide the notice of the current one.
    if (m_run == run) setReading(false);
    if (!stillApplies(*run)) {
        // Parking comes before finish, which clears the m_run that parkForItsFeature compares
        // with.
        parkForItsFeature(run, std::move(outcome), std::nullopt);
        return finish(run);
    }
    const bool forRules = m_target == WorkbookNameImportTarget::ruleNames;
    // A missing workbook without an error counts as a failure too; its null error gives the
    // message with code 9000.
    if (outcome.error || !outcome.workbook) {
        const std::string message = excelImportFailureMessage(outcome.error);
        forRules ? m_viewModel.reportRuleImportFailure(message) : m_viewModel.creation().reportCreationImportFailure(message);
        return finish(run);
    }
    run->workbook = std::move(outcome.workbook);
    const auto& sheets = run->workbook->sheets;
    // Handled as an empty import, not as a failure: unlike the error path above, it calls
    // clearImportedRuleNames or beginCreationImportAttempt before it reports.
    if (sheets.empty()) {
        const std::string message(kWorkbookWithoutSheetsMessage);
        const std::string fileName = Infrastructure::ProcessingPaths::lastComponent(run->path);
        if (forRules) {
            m_viewModel.clearImportedRuleNames();
            m_viewModel.reportRuleImportEmpty(message, fileName, run->path);
        } else {
            m_viewModel.creation().beginCreationImportAttempt();
            m_viewModel.creation().reportCreationImportEmpty(message, fileName, run->path);
        }
        return finish(run);
    }
    // A single worksheet leaves nothing to choose, so index 0 is taken without asking.
    if (sheets.size() < 2) return worksheetChosen(run, 0);
    std::vector<std::string> names;
    names.reserve(sheets.size());
    for (const auto& sheet : sheets) names.push_back(sheet.name);
    std::weak_ptr<bool> alive = m_alive;
    m_ports.worksheets.chooseWorksheet(run->window, std::move(names), [this, alive, run](std::optional<int> index) {
        if (alive.expired()) return;
        worksheetChosen(run, index);
    });
}

void WorkbookNameImport::worksheetChosen(const std::shared_ptr<Run>& run, std::optional<int> index) {
    // No index means the choice was declined, and the import ends without a message. The same
    // happens if the feature changed while the chooser was open: the workbook is not parked.
    if (!index || !stillApplies(*run)) return finish(run);
    // Valid indexes run from 0 to one less than the number of sheets: with three sheets, 2 passes
    // and 3 ends the import.
    if (*index < 0 || static_cast<std::size_t>(*index) >= run->workbook->sheets.size()) return finish(run);
    // The names are taken on the worker: a sheet of millions of cells never holds the main thread.
    std::weak_ptr<bool> alive = m_alive;
    m_ports.reader.importNames(run->workbook, *index, run->stop.get_token(), [this, alive, run](WorkbookNamesOutcome outcome) {
        if (alive.expired()) return;
        namesTaken(run, std::move(outcome));
    });
}

void WorkbookNameImport::namesTaken(const std::shared_ptr<Run>& run, WorkbookNamesOutcome outcome) {
    if (!stillApplies(*run)) {
        parkForItsFeature(run, std::nullopt, std::move(outcome));
        return finish(run);
    }
    const bool forRules = m_target == WorkbookNameImportTarget::ruleNames;
    if (outcome.error) {
        const std::string message = excelImportFailureMessage(outcome.error);
        forRules ? m_viewModel.reportRuleImportFailure(message) : m_viewModel.creation().reportCreationImportFailure(message);
        return finish(run);
    }
    // Comes only after the names arrived without an error, so a failed import does not get this
    // far, and before the new names are applied.
    forRules ? m_viewModel.clearImportedRuleNames() : m_viewModel.creation().beginCreationImportAttempt();
    const std::string fileName = Infrastructure::ProcessingPaths::lastComponent(run->path);
    if (forRules) {
        m_viewModel.applyImportedRuleNames(fileName, run->path, outcome.sheetName, outcome.names, outcome.exceededRowLimit);
    } else {
        m_viewModel.creation().applyImportedCreationNames(fileName, run->path, outcome.names, outcome.exceededRowLimit);
    }
    finish(run);
}

// Keeps one of the two outcomes, the other being nullopt. An import started in one feature and
// answered in another is kept; one answered in its own feature while the view model is busy is
// not, and the caller then drops it.
bool WorkbookNameImport::parkForItsFeature(const std::shared_ptr<Run>& run, std::optional<WorkbookReadOutcome> read,
                                           std::optional<WorkbookNamesOutcome> names) {
    // Only the import under way, and only for a feature switch: an abandoned import stays dropped.
    if (m_run != run || m_viewModel.selectedFeature() == run->feature) return false;
    m_parked = Parked{run, std::move(read), std::move(names)};
    return true;
}

void WorkbookNameImport::resumeParked() {
    // If a condition fails the parked answer stays, to be tried again after the next feature
    // change.
    if (!m_parked || m_run || m_viewModel.isBusy() || m_viewModel.selectedFeature() != m_parked->run->feature) return;
    // Taken out of m_parked before the steps run, so the same answer cannot be resumed twice.
    Parked parked = std::move(*m_parked);
    m_parked.reset();
    // The run's work was stopped when it was kept: the steps after it get a stop of their own.
    parked.run->stop = std::stop_source();
    m_run = parked.run;
    setRunning(true);
    // Goes on at the step whose answer was kept: a read workbook may still lead to the worksheet
    // choice, while taken names are applied directly.
    if (parked.read) return workbookRead(parked.run, std::move(*parked.read));
    if (parked.names) namesTaken(parked.run, std::move(*parked.names));
}

} // namespace LQBatchRename

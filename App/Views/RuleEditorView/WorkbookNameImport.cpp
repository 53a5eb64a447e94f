#include "App/Views/RuleEditorView/WorkbookNameImport.h"

#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceRuleNameImport.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace LQBatchRename {

using Infrastructure::XLSXReaderFailure;

WorkbookReadOutcome readWorkbookForImport(const std::string& path) {
    WorkbookReadOutcome outcome;
    try {
        const Infrastructure::FoundationXLSXWorkbookReaderOpening opening{std::filesystem::path(path)};
        outcome.workbook = std::make_shared<const Infrastructure::XLSXDecodedWorkbook>(opening.openReader()->readWorkbook());
    } catch (const XLSXReaderFailure& failure) {
        outcome.error = std::current_exception();
        if (failure.kind != XLSXReaderFailure::Case::readFailed) return outcome;
        // The reader does not say why it could not read; opening the file again does. Non-blocking,
        // so a FIFO put in the file's place cannot hold the worker.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

ThreadedWorkbookReader::ThreadedWorkbookReader(std::shared_ptr<MainExecutor> mainExecutor,
                                               std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads)
    : m_mainExecutor(std::move(mainExecutor)), m_threads(std::move(threads)) {}

ThreadedWorkbookReader::~ThreadedWorkbookReader() {
    if (m_worker.joinable()) m_worker.join();
}

void ThreadedWorkbookReader::read(std::string path, std::function<void(WorkbookReadOutcome)> done) {
    if (m_worker.joinable()) m_worker.join();
    auto executor = m_mainExecutor;
    auto task = [executor, path = std::move(path), done]() mutable {
        auto outcome = std::make_shared<WorkbookReadOutcome>(readWorkbookForImport(path));
        executor->post([done, outcome] { done(std::move(*outcome)); });
    };
    try {
        m_worker = m_threads->start(std::move(task));
    } catch (const std::system_error&) {
        // No thread to read on: the import ends as a failed read, still answered later.
        WorkbookReadOutcome outcome;
        outcome.error = std::current_exception();
        m_mainExecutor->post([done, outcome] { done(outcome); });
    }
}

OverlayWorksheetChooser::OverlayWorksheetChooser(std::shared_ptr<Infrastructure::KeyValueStoring> store)
    : m_store(std::move(store)) {}

void OverlayWorksheetChooser::chooseWorksheet(QWidget* window, std::vector<std::string> sheetNames,
                                              std::function<void(std::optional<int>)> answer) {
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

struct WorkbookNameImport::Run {
    WorkspaceFeature feature;
    QPointer<QWidget> window;
    std::string path;
    std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook> workbook;
};

WorkbookNameImport::WorkbookNameImport(MainWorkspaceViewModel& viewModel, Ports ports, WorkbookNameImportTarget target)
    : m_viewModel(viewModel), m_ports(ports), m_target(target) {}

WorkbookNameImport::~WorkbookNameImport() { *m_alive = false; }

bool WorkbookNameImport::controlsEnabled() const { return !m_running && !m_viewModel.isBusy(); }

bool WorkbookNameImport::stillApplies(const Run& run) const {
    return m_run.get() == &run && m_viewModel.selectedFeature() == run.feature && !m_viewModel.isBusy();
}

void WorkbookNameImport::attachControl(QWidget* control) {
    if (!control) return;
    std::erase_if(m_controls, [](const QPointer<QWidget>& held) { return held.isNull(); });
    m_controls.emplace_back(control);
    control->setEnabled(!m_running);
}

void WorkbookNameImport::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    for (const auto& control : m_controls) {
        if (control) control->setEnabled(!running);
    }
    if (onRunningChanged) onRunningChanged();
}

void WorkbookNameImport::finish(const std::shared_ptr<Run>& run) {
    if (m_run != run) return;
    m_run.reset();
    setRunning(false);
}

void WorkbookNameImport::abandon() {
    if (!m_run) return;
    m_run.reset();
    setRunning(false);
}

void WorkbookNameImport::start(QWidget* window) {
    if (m_run || m_viewModel.isBusy()) return;
    auto run = std::make_shared<Run>();
    run->feature = m_viewModel.selectedFeature();
    run->window = window;
    m_run = run;
    setRunning(true);
    std::weak_ptr<bool> alive = m_alive;
    m_ports.files.chooseFile(window, workbookImportFileChoice(m_target),
                             [this, alive, run](std::optional<std::string> path) {
        if (alive.expired()) return;
        if (!path) return finish(run);
        fileChosen(run, std::move(*path));
    });
}

void WorkbookNameImport::fileChosen(const std::shared_ptr<Run>& run, std::string path) {
    if (!stillApplies(*run)) return finish(run);
    run->path = std::move(path);
    std::weak_ptr<bool> alive = m_alive;
    m_ports.reader.read(run->path, [this, alive, run](WorkbookReadOutcome outcome) {
        if (alive.expired()) return;
        workbookRead(run, std::move(outcome));
    });
}

void WorkbookNameImport::workbookRead(const std::shared_ptr<Run>& run, WorkbookReadOutcome outcome) {
    if (!stillApplies(*run)) return finish(run);
    const bool forRules = m_target == WorkbookNameImportTarget::ruleNames;
    if (outcome.error || !outcome.workbook) {
        const std::string message = excelImportFailureMessage(outcome.error);
        forRules ? m_viewModel.reportRuleImportFailure(message) : m_viewModel.reportCreationImportFailure(message);
        return finish(run);
    }
    run->workbook = std::move(outcome.workbook);
    const auto& sheets = run->workbook->sheets;
    if (sheets.empty()) {
        const std::string message(kWorkbookWithoutSheetsMessage);
        const std::string fileName = Infrastructure::ProcessingPaths::lastComponent(run->path);
        if (forRules) {
            m_viewModel.clearImportedRuleNames();
            m_viewModel.reportRuleImportEmpty(message, fileName, run->path);
        } else {
            m_viewModel.beginCreationImportAttempt();
            m_viewModel.reportCreationImportEmpty(message, fileName, run->path);
        }
        return finish(run);
    }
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
    if (!index || !stillApplies(*run)) return finish(run);
    const auto& workbook = *run->workbook;
    if (*index < 0 || static_cast<std::size_t>(*index) >= workbook.sheets.size()) return finish(run);
    const bool forRules = m_target == WorkbookNameImportTarget::ruleNames;
    forRules ? m_viewModel.clearImportedRuleNames() : m_viewModel.beginCreationImportAttempt();
    const auto result = Infrastructure::XLSXRuleNameImporter{}.importNames(workbook, *index, kWorkbookImportRowLimit);
    std::vector<WorkspaceImportedRuleName> names;
    names.reserve(result.names.size());
    for (const auto& row : result.names) names.push_back(workspaceImportedRuleName(row));
    const std::string fileName = Infrastructure::ProcessingPaths::lastComponent(run->path);
    if (forRules) {
        m_viewModel.applyImportedRuleNames(fileName, run->path, result.sheetName, names, result.exceededRowLimit);
    } else {
        m_viewModel.applyImportedCreationNames(fileName, run->path, names, result.exceededRowLimit);
    }
    finish(run);
}

} // namespace LQBatchRename

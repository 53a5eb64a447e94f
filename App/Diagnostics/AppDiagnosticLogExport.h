#pragma once

#include "App/Diagnostics/AppDiagnosticLogExporterV1.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace LQBatchRename {

class AppUserMessageCenter;
class MainExecutor;

// Port: asks the user where to save a file. `completion` runs once, on the main thread, never
// inside the call: with the chosen path, or none when the user cancelled.
class DiagnosticLogSaveLocationChoosing {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~DiagnosticLogSaveLocationChoosing() = default;
    virtual void chooseSaveLocation(const std::string& proposedFileName, Completion completion) = 0;
};

// Port: writes the log export to `destination` away from the main thread. `completion` runs once,
// on the main executor, never inside the call: true when the file was written.
class DiagnosticLogExporting {
public:
    using Completion = std::function<void(bool succeeded)>;

    virtual ~DiagnosticLogExporting() = default;
    virtual void exportLog(const std::filesystem::path& destination, Clock::TimePoint now, Completion completion) = 0;
};

// Runs AppDiagnosticLogExporterV1 on a worker thread of its own: the current run's entries of
// the last 24 hours under the application's subsystem. One export at a time (a new one waits for
// the one before). The worker is joined before the exporter goes; a completion whose exporter is
// gone does not run.
class BackgroundDiagnosticLogExporter final : public DiagnosticLogExporting {
public:
    static constexpr double lookBack = 86'400;

    // `source` none: every export fails (there is no log folder to read).
    BackgroundDiagnosticLogExporter(MainExecutor& mainExecutor, std::optional<AppDiagnosticLogSource> source,
                                    std::string subsystem);
    ~BackgroundDiagnosticLogExporter() override;
    BackgroundDiagnosticLogExporter(const BackgroundDiagnosticLogExporter&) = delete;
    BackgroundDiagnosticLogExporter& operator=(const BackgroundDiagnosticLogExporter&) = delete;

    void exportLog(const std::filesystem::path& destination, Clock::TimePoint now, Completion completion) override;
    // Waits for the export in progress, if any (its completion is posted, not run).
    void waitUntilIdle();

private:
    MainExecutor& m_mainExecutor;
    const std::optional<AppDiagnosticLogSource> m_source;
    const std::string m_subsystem;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::jthread m_worker;
};

// The consent view's "export local log" action: proposes the file name for the current time,
// and once the user chose a place, exports there and posts diagnosticsExported or
// diagnosticsExportFailed at the time the export ended. A cancelled choice posts nothing. While
// one export runs (choosing included), another request is ignored. Main executor only.
class AppDiagnosticLogExportFlow {
public:
    AppDiagnosticLogExportFlow(const Clock& clock, DiagnosticLogSaveLocationChoosing& chooser, DiagnosticLogExporting& exporter,
                               std::shared_ptr<AppUserMessageCenter> messages);
    ~AppDiagnosticLogExportFlow();
    AppDiagnosticLogExportFlow(const AppDiagnosticLogExportFlow&) = delete;
    AppDiagnosticLogExportFlow& operator=(const AppDiagnosticLogExportFlow&) = delete;

    void start();
    bool isRunning() const { return m_running; }

private:
    void finish(bool succeeded);

    const Clock& m_clock;
    DiagnosticLogSaveLocationChoosing& m_chooser;
    DiagnosticLogExporting& m_exporter;
    std::shared_ptr<AppUserMessageCenter> m_messages;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace LQBatchRename

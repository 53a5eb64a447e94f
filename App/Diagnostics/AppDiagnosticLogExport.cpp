/*
 * Carries a log export from choosing a destination to the notice the user sees: the flow asks for
 * a path, hands it to the exporter, and the result comes back through the main executor to
 * finish(). Reading and writing happen on a worker thread, which touches the exporter only to post
 * that result. Both classes give their callbacks a weak reference to an alive flag, so one that
 * arrives after its owner is destroyed does nothing.
 */
#include "App/Diagnostics/AppDiagnosticLogExport.h"

#include "App/Diagnostics/UserMessageCenter.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <utility>

namespace LQBatchRename {

BackgroundDiagnosticLogExporter::BackgroundDiagnosticLogExporter(MainExecutor& mainExecutor,
                                                                 std::optional<AppDiagnosticLogSource> source,
                                                                 std::string subsystem)
    : m_mainExecutor(mainExecutor), m_source(std::move(source)), m_subsystem(std::move(subsystem)) {}

// The join has to come before the members are destroyed, because the worker still reaches
// m_mainExecutor through this.
BackgroundDiagnosticLogExporter::~BackgroundDiagnosticLogExporter() { waitUntilIdle(); }

void BackgroundDiagnosticLogExporter::waitUntilIdle() {
    if (m_worker.joinable()) m_worker.join();
}

void BackgroundDiagnosticLogExporter::exportLog(const std::filesystem::path& destination, Clock::TimePoint now,
                                                Completion completion) {
    waitUntilIdle();
    const std::weak_ptr<bool> alive = m_alive;
    auto report = [this, alive, completion = std::move(completion)](bool succeeded) mutable {
        m_mainExecutor.post([alive, completion = std::move(completion), succeeded] {
            if (alive.lock() && completion) completion(succeeded);
        });
    };
    if (!m_source) {
        report(false);
        return;
    }
    // The worker owns copies of everything it reads: destination is a reference that may be gone
    // once this call returns.
    m_worker = std::jthread([source = *m_source, subsystem = m_subsystem, destination, now,
                             report = std::move(report)]() mutable {
        bool succeeded = false;
        try {
            AppDiagnosticLogExporterV1::exportLog(destination, lookBack, now, subsystem, source);
            succeeded = true;
        } catch (...) {
            // Logged by the exporter; the user sees the failure notice.
        }
        report(succeeded);
    });
}

AppDiagnosticLogExportFlow::AppDiagnosticLogExportFlow(const Clock& clock, DiagnosticLogSaveLocationChoosing& chooser,
                                                       DiagnosticLogExporting& exporter,
                                                       std::shared_ptr<AppUserMessageCenter> messages)
    : m_clock(clock), m_chooser(chooser), m_exporter(exporter), m_messages(std::move(messages)) {}

AppDiagnosticLogExportFlow::~AppDiagnosticLogExportFlow() = default;

void AppDiagnosticLogExportFlow::start() {
    if (m_running) return;
    // Set before asking, so a second request is turned away while the choice is still pending. A
    // cancelled choice or finish() clears it.
    m_running = true;
    const std::weak_ptr<bool> alive = m_alive;
    m_chooser.chooseSaveLocation(
        AppDiagnosticLogExporterV1::defaultFilename(m_clock.now()),
        [this, alive](std::optional<std::filesystem::path> destination) {
            if (!alive.lock()) return;
            if (!destination) {
                m_running = false;
                return;
            }
            // The clock is read again so that time spent choosing counts: a name proposed at 10:00
            // and accepted at 10:05 gives an export that ends at 10:05.
            m_exporter.exportLog(*destination, m_clock.now(), [this, alive](bool succeeded) {
                if (alive.lock()) finish(succeeded);
            });
        });
}

void AppDiagnosticLogExportFlow::finish(bool succeeded) {
    m_running = false;
    m_messages->post(succeeded ? AppUserMessageKind::diagnosticsExported() : AppUserMessageKind::diagnosticsExportFailed(),
                     m_clock.now());
}

} // namespace LQBatchRename

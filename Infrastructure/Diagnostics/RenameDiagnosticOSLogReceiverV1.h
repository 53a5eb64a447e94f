#pragma once

#include "Infrastructure/Diagnostics/DiagnosticLogSink.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <memory>
#include <string>
#include <string_view>

namespace BatchRenameCore {
class RenameDiagnosticSuccessSamplerV1;
}

namespace LQBatchRename::Infrastructure {

// The application's receiver of diagnostic events: writes each event as one log line of
// key=value fields (preceded by a failure-summary line when it carries failure reasons), with
// item identifiers only in hashed form, and thins out per-item successes through its sampler.
//
// Takes no lock of its own: the sampler guards its counts, the sink its output, so receive() may
// run on several threads at once.
class RenameDiagnosticOSLogReceiverV1 final : public BatchRenameCore::RenameDiagnosticReceivingV1 {
public:
    static constexpr std::string_view defaultSubsystem = "com.qm.lqbatchrename";
    static constexpr std::string_view renameDiagnosticsCategory = "rename-diagnostics";

    // `sampler` must not be null; a null sink drops every line (the sampler is still consulted).
    RenameDiagnosticOSLogReceiverV1(std::string subsystem, std::string category,
                                    std::shared_ptr<BatchRenameCore::RenameDiagnosticSuccessSamplerV1> sampler,
                                    std::shared_ptr<DiagnosticLogSink> sink);

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& logCategory() const { return m_category; }

    // Writes zero, one or two lines. Never throws.
    void receive(const BatchRenameCore::RenameDiagnosticEventV1& event) override;

    // The opaque form of an item identifier in log lines: the first 8 bytes of the SHA-256 of its
    // UTF-8 text, as 16 lower-case hexadecimal digits. Stable across runs.
    static std::string opaqueItemID(std::string_view itemID);

private:
    const std::string m_subsystem;
    const std::string m_category;
    const std::shared_ptr<BatchRenameCore::RenameDiagnosticSuccessSamplerV1> m_sampler;
    const std::shared_ptr<DiagnosticLogSink> m_sink;
};

// The facade the application reports through: a new receiver under "com.qm.lqbatchrename" and
// "rename-diagnostics" with a sampler of its own (first 20 successes per request, then every
// 100th), writing to `sink`. Every call builds a new, independent facade and sampler.
BatchRenameCore::RenameDiagnosticsV1 makeProductionRenameDiagnosticsV1(std::shared_ptr<DiagnosticLogSink> sink);

} // namespace LQBatchRename::Infrastructure

#pragma once

// Helpers of the creation feature tests: a recorder installed as the log sink and a
// diagnostics facade that keeps its events.

#include "Features/Creation/CreationOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "fakes/RecordingLogSink.h"

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::CreationFeatureTesting {

// Keeps every log line while installed; `enabled` false answers no to every level.
class ScopedCreationLog {
public:
    explicit ScopedCreationLog(bool enabled = true) {
        if (!enabled) m_sink->setEnabledLevels({});
    }
    ScopedCreationLog(const ScopedCreationLog&) = delete;
    ScopedCreationLog& operator=(const ScopedCreationLog&) = delete;

    Fakes::RecordingLogSink& sink() { return *m_sink; }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : m_sink->lines()) out.push_back(line.message);
        return out;
    }

private:
    std::shared_ptr<Fakes::RecordingLogSink> m_sink = std::make_shared<Fakes::RecordingLogSink>();
    Fakes::ScopedLogSink m_installed{m_sink};
};

struct RecordedDiagnostics {
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    BatchRenameCore::RenameDiagnosticsV1 facade{receiver};

    std::vector<BatchRenameCore::RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
};

} // namespace LQBatchRename::CreationFeatureTesting

#pragma once

// Helpers of the creation feature tests: a recorder installed as the log sink and a
// diagnostics facade that keeps its events.

#include "Features/Creation/CreationOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "support/RecordingLogSink.h"

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::CreationFeatureTesting {

// Keeps every log line while installed; `enabled` false answers no to every level.
using ScopedCreationLog = Fakes::ScopedRecordingLog;

struct RecordedDiagnostics {
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    BatchRenameCore::RenameDiagnosticsV1 facade{receiver};

    std::vector<BatchRenameCore::RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
};

} // namespace LQBatchRename::CreationFeatureTesting

#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"

namespace BatchRenameCore {

// Port: receives every progress snapshot of the engine. The engine waits for each call to return
// before it goes on, so a slow reporter slows the run. Called from the engine's worker threads,
// possibly for several requests at once. Must not throw.
class BatchExecutionProgressReportingV1 {
public:
    virtual ~BatchExecutionProgressReportingV1() = default;

    virtual void report(const BatchExecutionProgressV1& progress) = 0;
};

// For callers that do not watch progress: drops every snapshot.
class DiscardingBatchExecutionProgressReporterV1 final : public BatchExecutionProgressReportingV1 {
public:
    DiscardingBatchExecutionProgressReporterV1() = default;

    void report(const BatchExecutionProgressV1&) override {}
};

} // namespace BatchRenameCore

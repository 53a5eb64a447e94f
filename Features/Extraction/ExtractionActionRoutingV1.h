#pragma once

#include "Features/Extraction/ExtractionDomainV1.h"
#include "Infrastructure/Documents/Contracts/DocumentResult.h"

#include <exception>
#include <functional>
#include <optional>

namespace LQBatchRename {

// How one export ended: the document result, or the error the export threw.
struct ExtractionExportOutcomeV1 {
    std::optional<Infrastructure::DocumentResult> result;
    std::exception_ptr error; // set exactly when `result` is absent
};

// Port: exports a validated plan as one document. The completion is called exactly once, on the
// thread that owns the caller (the main thread for view models), either before exportPlan returns
// or later; the extraction document router completes at once, on the calling thread.
class ExtractionActionRoutingV1 {
public:
    using Completion = std::function<void(ExtractionExportOutcomeV1)>;
    virtual ~ExtractionActionRoutingV1() = default;
    virtual void exportPlan(const ExtractionPlanV1& plan, Completion completion) = 0;
};

} // namespace LQBatchRename

#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemResultV1.h"

#include <string>
#include <variant>
#include <vector>

namespace BatchRenameCore {

// What one run of the engine ends with: the versioned result envelope, the engine's own item
// results (same order as the envelope's items) and the final progress snapshot.
struct BatchExecutionReportV1 {
    ResultEnvelopeV1 envelope;
    std::vector<BatchExecutionItemResultV1> items;
    BatchExecutionProgressV1 progress;

    // {"envelope": <envelope's own snake_case form>, "items": [...], "progress": {...}}.
    JSONValue toJSON() const;
    // All three keys required; the envelope is read with its own strict rules.
    static BatchExecutionReportV1 fromJSON(const JSONValue& json);

    friend bool operator==(const BatchExecutionReportV1&, const BatchExecutionReportV1&) = default;
};

// The engine's answer to a submission. Compares by case and payload (handles by identifier).
class BatchExecutionSubmissionV1 {
public:
    enum class Case {
        accepted, // handle: a new request was registered and its run started
        attached, // handle: the same request and plan are running; share that run
        replayed, // report: the same request and plan finished; their report
        rejected, // rejection: the identifier is taken by another request or plan
    };

    static BatchExecutionSubmissionV1 accepted(CoordinatorHandleV1 handle) { return {Case::accepted, handle}; }
    static BatchExecutionSubmissionV1 attached(CoordinatorHandleV1 handle) { return {Case::attached, handle}; }
    static BatchExecutionSubmissionV1 replayed(BatchExecutionReportV1 report) {
        return {Case::replayed, std::move(report)};
    }
    static BatchExecutionSubmissionV1 rejected(CoordinatorRequestRejectionV1 rejection) {
        return {Case::rejected, rejection};
    }

    Case kind() const { return m_kind; }
    // The payload of the case; nullptr for the other cases.
    const CoordinatorHandleV1* handle() const { return std::get_if<CoordinatorHandleV1>(&m_payload); }
    const BatchExecutionReportV1* report() const { return std::get_if<BatchExecutionReportV1>(&m_payload); }
    const CoordinatorRequestRejectionV1* rejection() const {
        return std::get_if<CoordinatorRequestRejectionV1>(&m_payload);
    }

    friend bool operator==(const BatchExecutionSubmissionV1&, const BatchExecutionSubmissionV1&) = default;

private:
    using Payload = std::variant<CoordinatorHandleV1, BatchExecutionReportV1, CoordinatorRequestRejectionV1>;
    BatchExecutionSubmissionV1(Case kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Case m_kind;
    Payload m_payload;
};

} // namespace BatchRenameCore

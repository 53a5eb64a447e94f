#pragma once

#include "Packages/BatchRenameCore/OperationContracts/UUID.h"

#include <cstdint>

namespace BatchRenameCore {

// The progress snapshot of one request that the execution engine reports while it runs a plan.
// JSON keys are camel case, as the field names.
struct BatchExecutionProgressV1 {
    UUID requestID;
    std::int64_t total = 0;
    std::int64_t completed = 0;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    std::int64_t cancelled = 0;
    std::int64_t skipped = 0;
    std::int64_t notStarted = 0;

    friend bool operator==(const BatchExecutionProgressV1&, const BatchExecutionProgressV1&) = default;
};

} // namespace BatchRenameCore

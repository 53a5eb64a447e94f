#pragma once

#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <string>

namespace BatchRenameCore {

// The progress snapshot of one request that the execution engine reports while it runs a plan.
// completed = succeeded + failed + cancelled. `skipped` is read by the diagnostic counts; the
// engine never skips an item (it folds every item into the other counts), so it stays 0 there.
struct BatchExecutionProgressV1 {
    UUID requestID;
    std::int64_t total = 0;
    std::int64_t completed = 0;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    std::int64_t cancelled = 0;
    std::int64_t skipped = 0;
    std::int64_t notStarted = 0;

    // 1.0 for an empty batch, otherwise completed / total (not clamped).
    double fractionCompleted() const;

    // Camel-case keys as the fields: "requestID" (upper-case UUID text), "total", "completed",
    // "succeeded", "failed", "cancelled", "notStarted", every one written. `skipped` is not part of
    // the written form.
    JSONValue toJSON() const;
    // Every one of those seven keys is required; unknown keys are ignored; `skipped` reads as 0.
    static BatchExecutionProgressV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const BatchExecutionProgressV1&, const BatchExecutionProgressV1&) = default;
};

} // namespace BatchRenameCore

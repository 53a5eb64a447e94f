/*
 * Turns a progress snapshot into a fraction, and into JSON and back. The two JSON functions must
 * use the same key names, because reading requires each key that writing emits. `skipped` is in
 * neither, so a snapshot where it is not 0 no longer compares equal after a round trip.
 */
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"

#include "Packages/Support/JSONObjectReader.h"

namespace BatchRenameCore {

double BatchExecutionProgressV1::fractionCompleted() const {
    // Avoids 0 / 0, which would give NaN.
    if (total == 0) return 1.0;
    // The casts come before the division: 3 of 4 gives 0.75, where integer division would give 0.
    return static_cast<double>(completed) / static_cast<double>(total);
}

JSONValue BatchExecutionProgressV1::toJSON() const {
    return JSONObject{
        {"requestID", requestID.uuidString()},
        {"total", total},
        {"completed", completed},
        {"succeeded", succeeded},
        {"failed", failed},
        {"cancelled", cancelled},
        {"notStarted", notStarted},
    };
}

BatchExecutionProgressV1 BatchExecutionProgressV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    BatchExecutionProgressV1 progress;
    progress.requestID = reader.requiredUUID("requestID");
    progress.total = reader.requiredInt64("total");
    progress.completed = reader.requiredInt64("completed");
    progress.succeeded = reader.requiredInt64("succeeded");
    progress.failed = reader.requiredInt64("failed");
    progress.cancelled = reader.requiredInt64("cancelled");
    progress.notStarted = reader.requiredInt64("notStarted");
    return progress;
}

} // namespace BatchRenameCore

/*
 * Turns one item's result into a JSON object and back: absent optional texts leave out their keys,
 * and absent eligibility flags are filled in on reading.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemResultV1.h"

#include "Packages/Support/JSONObjectReader.h"

namespace BatchRenameCore {

JSONValue BatchExecutionItemResultV1::toJSON() const {
    // State and outcome go out as their raw texts, which requiredEnum matches again in fromJSON,
    // so renumbering the enumerators leaves the JSON unchanged.
    JSONObject object{
        {"itemID", itemID},
        {"state", std::string(rawValue(state))},
        {"outcomeID", std::string(rawValue(outcomeID))},
        {"retryEligible", retryEligible},
        {"undoEligible", undoEligible},
        {"redoEligible", redoEligible},
    };
    setIfPresent(object, "finalName", finalName, [](const std::string& s) { return JSONValue(s); });
    setIfPresent(object, "errorCode", errorCode, [](const std::string& s) { return JSONValue(s); });
    return object;
}

BatchExecutionItemResultV1 BatchExecutionItemResultV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    BatchExecutionItemResultV1 result;
    result.itemID = reader.requiredString("itemID");
    result.state = reader.requiredEnum<BatchExecutionItemStateV1>("state");
    result.outcomeID = reader.requiredEnum<StableOutcomeIDV1>("outcomeID");
    result.finalName = reader.optionalString("finalName");
    result.errorCode = reader.optionalString("errorCode");
    // Only an absent flag takes a default: a succeeded item without flags reads as eligible for
    // undo and redo but not for retry, while an explicit undoEligible of false stays false.
    const bool succeeded = result.state == BatchExecutionItemStateV1::succeeded;
    result.retryEligible = reader.optionalBool("retryEligible").value_or(false);
    result.undoEligible = reader.optionalBool("undoEligible").value_or(succeeded);
    result.redoEligible = reader.optionalBool("redoEligible").value_or(succeeded);
    return result;
}

} // namespace BatchRenameCore

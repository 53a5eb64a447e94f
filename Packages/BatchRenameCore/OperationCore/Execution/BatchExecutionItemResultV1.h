#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// How the engine reports one item's ending.
enum class BatchExecutionItemStateV1 { succeeded, failed, cancelled, notStarted };

inline constexpr std::array kBatchExecutionItemStateV1Raw{
    std::pair{BatchExecutionItemStateV1::succeeded, std::string_view{"succeeded"}},
    std::pair{BatchExecutionItemStateV1::failed, std::string_view{"failed"}},
    std::pair{BatchExecutionItemStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{BatchExecutionItemStateV1::notStarted, std::string_view{"not-started"}},
};
template <>
struct RawValueTable<BatchExecutionItemStateV1> {
    static constexpr const auto& entries = kBatchExecutionItemStateV1Raw;
};

// The engine's result for one plan item. Aggregate in field order; nothing is checked.
// JSON keys are camel case, as the fields.
struct BatchExecutionItemResultV1 {
    std::string itemID;
    BatchExecutionItemStateV1 state = BatchExecutionItemStateV1::notStarted;
    StableOutcomeIDV1 outcomeID = StableOutcomeIDV1::out001;
    std::optional<std::string> finalName;
    std::optional<std::string> errorCode;
    bool retryEligible = false;
    bool undoEligible = false;
    bool redoEligible = false;

    // Writes every key but absent "finalName" / "errorCode".
    JSONValue toJSON() const;
    // Requires "itemID", "state" (one of the four raw values) and "outcomeID"; ignores unknown
    // keys. Absent flags default: retryEligible false, undoEligible and redoEligible true exactly
    // when the state is succeeded.
    static BatchExecutionItemResultV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const BatchExecutionItemResultV1&, const BatchExecutionItemResultV1&) = default;
};

} // namespace BatchRenameCore

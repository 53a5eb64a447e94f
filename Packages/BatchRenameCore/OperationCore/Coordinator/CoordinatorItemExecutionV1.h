#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <optional>
#include <string>

namespace BatchRenameCore {

// What an item adapter (or the coordinator's item executor) reports after acting on one plan
// item. A well-formed value is exactly one of three endings:
//   committed  finalIdentity non-empty, finalName absent or non-empty, no errorCode;
//   failed     errorCode non-empty, no finalIdentity, no finalName;
//   cancelled  no finalIdentity, no finalName, errorCode absent or non-empty.
// The flags are never examined. prepared, executing and notStarted are never valid endings.
//
// The fields are public so that the layer calling an adapter can be shown, and must itself guard
// against, a value that breaks these rules: the validating constructor refuses such values, but a
// default-constructed value assigned field by field is not checked. Callers check isValid().
struct CoordinatorItemExecutionV1 {
    ResultItemStateV1 state = ResultItemStateV1::notStarted;
    std::optional<std::string> finalIdentity;
    std::optional<std::string> finalName;
    std::optional<std::string> errorCode;
    bool retryEligible = false;
    bool undoEligible = false;
    bool redoEligible = false;

    // Unchecked; state notStarted, which isValid() refuses.
    CoordinatorItemExecutionV1() = default;

    // Throws OperationCoordinatorError::invalidExecutorResult unless the value is well formed.
    // An empty error code is refused on every state, so a valid execution always turns into a
    // valid result item.
    CoordinatorItemExecutionV1(ResultItemStateV1 state, std::optional<std::string> finalIdentity,
                               std::optional<std::string> finalName, std::optional<std::string> errorCode,
                               bool retryEligible, bool undoEligible, bool redoEligible);

    // Convenience forms of the constructor for the three endings.
    static CoordinatorItemExecutionV1 committed(std::string finalIdentity, std::optional<std::string> finalName,
                                                bool undoEligible = true, bool redoEligible = true);
    static CoordinatorItemExecutionV1 failed(std::string errorCode, bool retryEligible);
    static CoordinatorItemExecutionV1 cancelled(std::optional<std::string> errorCode = std::nullopt);

    // The rule the constructor enforces.
    bool isValid() const noexcept;

    friend bool operator==(const CoordinatorItemExecutionV1&, const CoordinatorItemExecutionV1&) = default;
};

} // namespace BatchRenameCore

#pragma once

#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <string>

namespace BatchRenameCore {

// Refusal of a kind of work that nothing here can carry out. The router throws it with the
// request's operation key; other layers name the work they refuse.
struct BatchExecutionErrorV1 : LQError {
    enum class Case { unsupportedOperation };

    Case kind = Case::unsupportedOperation;
    std::string operation;

    static BatchExecutionErrorV1 unsupportedOperation(std::string operation) {
        BatchExecutionErrorV1 e;
        e.operation = std::move(operation);
        return e;
    }

    const char* what() const noexcept override { return "unsupportedOperation"; }
    friend bool operator==(const BatchExecutionErrorV1&, const BatchExecutionErrorV1&) = default;
};

} // namespace BatchRenameCore

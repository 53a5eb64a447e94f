#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace BatchRenameCore {

// The execution's own refusals.
//   unsupportedOperation  work that nothing here can carry out; the router throws it with the
//                         request's operation key, other layers name the work they refuse.
//   batchResourceFailed   an item adapter could not use something every item of the batch needs
//                         (the store of relaunch evidence), before it changed anything: the item
//                         fails with `code` and the engine starts no further item, since each would
//                         fail the same way. `rawErrno` is the system's error number, when known.
struct BatchExecutionErrorV1 : LQError {
    enum class Case { unsupportedOperation, batchResourceFailed };

    Case kind = Case::unsupportedOperation;
    std::string operation;               // unsupportedOperation
    std::string code;                    // batchResourceFailed: a stable item code
    std::optional<std::int32_t> rawErrno; // batchResourceFailed

    static BatchExecutionErrorV1 unsupportedOperation(std::string operation) {
        BatchExecutionErrorV1 e;
        e.operation = std::move(operation);
        return e;
    }
    static BatchExecutionErrorV1 batchResourceFailed(std::string code, std::optional<std::int32_t> rawErrno) {
        BatchExecutionErrorV1 e;
        e.kind = Case::batchResourceFailed;
        e.code = std::move(code);
        e.rawErrno = rawErrno;
        return e;
    }

    const char* what() const noexcept override {
        return kind == Case::batchResourceFailed ? "batchResourceFailed" : "unsupportedOperation";
    }
    friend bool operator==(const BatchExecutionErrorV1&, const BatchExecutionErrorV1&) = default;
};

} // namespace BatchRenameCore

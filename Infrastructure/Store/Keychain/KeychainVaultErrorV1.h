#pragma once

#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <cstddef>
#include <functional>

namespace LQBatchRename {

// The failures of the credential vault and of its store effect.
struct KeychainVaultErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        invalidConfiguration,  // an empty service or account
        invalidStoredEnvelope, // the stored item is not a decodable envelope of schema version 1
        effectFailure,         // the secret store refused an operation, or the envelope failed to encode
    };

    explicit KeychainVaultErrorV1(Case kind) : kind(kind) {}

    Case kind;

    const char* what() const noexcept override;
    friend bool operator==(const KeychainVaultErrorV1&, const KeychainVaultErrorV1&) = default;
};

} // namespace LQBatchRename

template <>
struct std::hash<LQBatchRename::KeychainVaultErrorV1> {
    std::size_t operator()(const LQBatchRename::KeychainVaultErrorV1& error) const noexcept {
        return static_cast<std::size_t>(error.kind);
    }
};

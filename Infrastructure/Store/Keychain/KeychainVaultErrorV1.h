#pragma once

#include "Packages/Support/LQError.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace LQBatchRename {

// The failures of the credential vault and of its store effect.
struct KeychainVaultErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        invalidConfiguration,  // an empty service or account
        invalidStoredEnvelope, // the stored item is not a decodable envelope of schema version 1
        effectFailure,         // the secret store refused an operation, or the envelope failed to encode
        timedOut,              // the secret store did not finish an operation in time (e.g. an unanswered unlock)
    };

    explicit KeychainVaultErrorV1(Case kind) : kind(kind) {}

    Case kind;

    const char* what() const noexcept override;
    // The Chinese text a user reads for this failure: what happened and what to do.
    std::string_view userText() const noexcept;
    friend bool operator==(const KeychainVaultErrorV1&, const KeychainVaultErrorV1&) = default;
};

} // namespace LQBatchRename

template <>
struct std::hash<LQBatchRename::KeychainVaultErrorV1> {
    std::size_t operator()(const LQBatchRename::KeychainVaultErrorV1& error) const noexcept {
        return static_cast<std::size_t>(error.kind);
    }
};

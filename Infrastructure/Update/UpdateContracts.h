#pragma once

#include "Packages/BatchRenameCore/OperationContracts/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// Why an update check failed or its offer was refused. A closed set: it is thrown by checkers,
// carried by a failed check result and shown to the user as an update message. The raw values
// are the case names and are the JSON form; what() answers the same name.
struct UpdateFailure : BatchRenameCore::LQError {
    enum class Case {
        offline,              // the network is unavailable
        unavailable,          // the update service is not available
        invalidSignature,     // the update's signature did not verify; refused
        rollbackRejected,     // the offered version would be a rollback; refused
        untrustedOrigin,      // the update's source is not trusted; refused
        invalidConfiguration, // the update configuration is invalid
        adapterFailure,       // the update component failed to complete the check
    };

    Case kind = Case::offline;

    UpdateFailure() = default;
    explicit UpdateFailure(Case k) : kind(k) {}

    static UpdateFailure offline() { return UpdateFailure(Case::offline); }
    static UpdateFailure unavailable() { return UpdateFailure(Case::unavailable); }
    static UpdateFailure invalidSignature() { return UpdateFailure(Case::invalidSignature); }
    static UpdateFailure rollbackRejected() { return UpdateFailure(Case::rollbackRejected); }
    static UpdateFailure untrustedOrigin() { return UpdateFailure(Case::untrustedOrigin); }
    static UpdateFailure invalidConfiguration() { return UpdateFailure(Case::invalidConfiguration); }
    static UpdateFailure adapterFailure() { return UpdateFailure(Case::adapterFailure); }

    // The case name ("rollbackRejected").
    std::string_view rawValue() const;
    // Exact, case-sensitive match of a raw value; anything else yields no failure.
    static std::optional<UpdateFailure> fromRawValue(std::string_view text);

    const char* what() const noexcept override;

    friend bool operator==(const UpdateFailure& a, const UpdateFailure& b) noexcept { return a.kind == b.kind; }
};

inline constexpr std::array kUpdateFailureRaw{
    std::pair{UpdateFailure::Case::offline, std::string_view{"offline"}},
    std::pair{UpdateFailure::Case::unavailable, std::string_view{"unavailable"}},
    std::pair{UpdateFailure::Case::invalidSignature, std::string_view{"invalidSignature"}},
    std::pair{UpdateFailure::Case::rollbackRejected, std::string_view{"rollbackRejected"}},
    std::pair{UpdateFailure::Case::untrustedOrigin, std::string_view{"untrustedOrigin"}},
    std::pair{UpdateFailure::Case::invalidConfiguration, std::string_view{"invalidConfiguration"}},
    std::pair{UpdateFailure::Case::adapterFailure, std::string_view{"adapterFailure"}},
};

// JSON form: the raw value as a JSON string.
BatchRenameCore::JSONValue encodeUpdateFailure(const UpdateFailure& failure);
// Throws BatchRenameCore::DecodingError: typeMismatch for a value that is not a string,
// dataCorrupted for a string that is no raw value of the table.
UpdateFailure decodeUpdateFailure(const BatchRenameCore::JSONValue& json);

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::UpdateFailure::Case> {
    static constexpr const auto& entries = LQBatchRename::kUpdateFailureRaw;
};

template <>
struct std::hash<LQBatchRename::UpdateFailure> {
    std::size_t operator()(const LQBatchRename::UpdateFailure& failure) const noexcept {
        return std::hash<int>{}(static_cast<int>(failure.kind));
    }
};

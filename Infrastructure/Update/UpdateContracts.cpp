#include "Infrastructure/Update/UpdateContracts.h"

#include "Packages/BatchRenameCore/OperationContracts/JSONErrors.h"

#include <string>

namespace LQBatchRename {

std::string_view UpdateFailure::rawValue() const {
    return BatchRenameCore::rawValue(kind);
}

std::optional<UpdateFailure> UpdateFailure::fromRawValue(std::string_view text) {
    if (const auto kind = BatchRenameCore::fromRawValue<Case>(text)) return UpdateFailure(*kind);
    return std::nullopt;
}

const char* UpdateFailure::what() const noexcept {
    // Every raw value is a string literal, so data() ends in a NUL.
    return rawValue().data();
}

BatchRenameCore::JSONValue encodeUpdateFailure(const UpdateFailure& failure) {
    return BatchRenameCore::JSONValue(std::string(failure.rawValue()));
}

UpdateFailure decodeUpdateFailure(const BatchRenameCore::JSONValue& json) {
    using BatchRenameCore::DecodingError;
    const std::string* text = json.ifString();
    if (!text) throw DecodingError(DecodingError::Case::typeMismatch, "", "an update failure is a string");
    if (const auto failure = UpdateFailure::fromRawValue(*text)) return *failure;
    throw DecodingError(DecodingError::Case::dataCorrupted, "", "not an update failure");
}

} // namespace LQBatchRename

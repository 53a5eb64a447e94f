/*
 * Reads a JSON member as a signed 64-bit integer and narrows it to the caller's type, throwing
 * dataCorrupted with the member's path when the value would not survive the cast.
 */
#pragma once

// Readers shared by the attribute types' JSON decoding: integers that must fit a narrower field.

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONObjectReader.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace LQBatchRename::AttributeJSON {

template <class Int>
Int requiredInteger(const BatchRenameCore::JSONObjectReader& reader, std::string_view key) {
    const std::int64_t value = reader.requiredInt64(key);
    if constexpr (std::is_signed_v<Int>) {
        if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
            throw BatchRenameCore::DecodingError(BatchRenameCore::DecodingError::Case::dataCorrupted,
                                                 reader.memberPath(key), "number does not fit");
    } else {
        // The sign is tested first because the cast turns -1 into 2^64-1, which would pass the
        // upper bound of a 64-bit unsigned type. For uint8_t, 255 passes and 256 throws.
        if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<Int>::max())
            throw BatchRenameCore::DecodingError(BatchRenameCore::DecodingError::Case::dataCorrupted,
                                                 reader.memberPath(key), "number does not fit");
    }
    return static_cast<Int>(value);
}

} // namespace LQBatchRename::AttributeJSON

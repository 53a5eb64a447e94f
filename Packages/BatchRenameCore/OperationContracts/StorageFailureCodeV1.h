#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The item code of a write that failed because the storage holding it is exhausted. Such a failure
// says more to the user than the step that met it: the next write on that storage fails the same
// way until space is made.
namespace BatchRenameCore::StorageFailureCodeV1 {

inline constexpr std::string_view diskFull = "disk-full";

// Whether the errno says the storage is exhausted: no free blocks or inodes (ENOSPC) or no quota
// left (EDQUOT).
bool isStorageExhausted(std::optional<std::int32_t> rawErrno);

// "disk-full" when the errno says the storage is exhausted, else `stepCode` unchanged.
std::string code(std::string_view stepCode, std::optional<std::int32_t> rawErrno);

} // namespace BatchRenameCore::StorageFailureCodeV1

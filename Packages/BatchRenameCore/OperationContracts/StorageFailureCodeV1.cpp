/*
 * Chooses the item code for a failed write, letting exhausted storage override the step's own
 * code.
 */
#include "Packages/BatchRenameCore/OperationContracts/StorageFailureCodeV1.h"

#include <cerrno>

namespace BatchRenameCore::StorageFailureCodeV1 {

bool isStorageExhausted(std::optional<std::int32_t> rawErrno) {
    // An absent errno never counts as exhausted.
    return rawErrno && (*rawErrno == ENOSPC || *rawErrno == EDQUOT);
}

std::string code(std::string_view stepCode, std::optional<std::int32_t> rawErrno) {
    return std::string(isStorageExhausted(rawErrno) ? diskFull : stepCode);
}

} // namespace BatchRenameCore::StorageFailureCodeV1

#include "Infrastructure/FileSystem/ErrorChain.h"

#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cerrno>

namespace LQBatchRename::Infrastructure::ErrorChain {

bool isPermissionError(const std::exception& error) {
    std::optional<std::int32_t> value = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
    return value && (*value == EACCES || *value == EPERM);
}

} // namespace LQBatchRename::Infrastructure::ErrorChain

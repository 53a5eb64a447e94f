#include "App/Operation/Runtime/AppOperationContractsV1.h"

namespace LQBatchRename {

std::string_view operationKey(AppOperationFamilyV1 family) {
    switch (family) {
    case AppOperationFamilyV1::fileRename: return "rename-file";
    case AppOperationFamilyV1::folderRename: return "rename-folder";
    case AppOperationFamilyV1::attributes: return "attributes";
    case AppOperationFamilyV1::createFiles:
    case AppOperationFamilyV1::createFolders: return "create";
    }
    return "rename-file";
}

} // namespace LQBatchRename

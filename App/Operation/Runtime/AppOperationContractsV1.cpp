/*
 * Maps an operation family to two labels, a routing key and a diagnostic operation, through pure
 * switches that hold no state.
 */
#include "App/Operation/Runtime/AppOperationContractsV1.h"

namespace LQBatchRename {

std::string_view operationKey(AppOperationFamilyV1 family) {
    switch (family) {
    case AppOperationFamilyV1::fileRename: return "rename-file";
    case AppOperationFamilyV1::folderRename: return "rename-folder";
    case AppOperationFamilyV1::attributes: return "attributes";
    // Both creation families give "create", so the key alone cannot tell them apart;
    // diagnosticOperation can.
    case AppOperationFamilyV1::createFiles:
    case AppOperationFamilyV1::createFolders: return "create";
    }
    // Reached only by a value outside the enumerators, which is then keyed as a file rename.
    return "rename-file";
}

BatchRenameCore::RenameDiagnosticOperationV1 diagnosticOperation(AppOperationFamilyV1 family) {
    switch (family) {
    case AppOperationFamilyV1::fileRename: return BatchRenameCore::RenameDiagnosticOperationV1::fileRename;
    case AppOperationFamilyV1::folderRename: return BatchRenameCore::RenameDiagnosticOperationV1::folderRename;
    case AppOperationFamilyV1::attributes: return BatchRenameCore::RenameDiagnosticOperationV1::attributes;
    case AppOperationFamilyV1::createFiles: return BatchRenameCore::RenameDiagnosticOperationV1::createFiles;
    case AppOperationFamilyV1::createFolders: return BatchRenameCore::RenameDiagnosticOperationV1::createFolders;
    }
    // Unlike operationKey, an out-of-range value maps to unknown here, not to a real family.
    return BatchRenameCore::RenameDiagnosticOperationV1::unknown;
}

} // namespace LQBatchRename

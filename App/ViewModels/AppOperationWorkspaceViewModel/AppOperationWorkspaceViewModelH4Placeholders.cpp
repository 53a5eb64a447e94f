/*
 * Turns a held exception into the integration error text of the view model, and supplies a
 * diagnostic error code that does not depend on the error.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include <exception>

namespace LQBatchRename {

// The error must not be null. The runtime error is caught first, so its own description is used
// and not what().
void AppOperationWorkspaceViewModel::report(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppOperationRuntimeErrorV1& runtimeError) {
        setIntegrationError(runtimeError.errorDescription());
    } catch (const std::exception& other) {
        setIntegrationError(std::string(other.what()));
    } catch (...) {
        setIntegrationError(std::string("error"));
    }
}

BatchRenameCore::RenameDiagnosticErrorCodeV1 AppOperationWorkspaceViewModel::diagnosticErrorCode(std::exception_ptr) const {
    return BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode("unknown");
}

} // namespace LQBatchRename

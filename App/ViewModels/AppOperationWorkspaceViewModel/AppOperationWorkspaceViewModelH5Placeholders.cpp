/*
 * Decides whether a held exception means a problem with the export's destination, by rethrowing it
 * and sorting it by type.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

namespace LQBatchRename {

// A few kinds of error are answered here as cannotCreate, and other standard exceptions are passed
// to WorkspaceDestinationCapability. An exception of another type gives no issue. The error must
// not be null.
std::optional<WorkspaceDestinationIssue> AppOperationWorkspaceViewModel::extractionDestinationIssue(
    std::exception_ptr error) {
    using AdapterError = Infrastructure::DocumentAdapterErrorV1;
    try {
        std::rethrow_exception(error);
    } catch (const AdapterError& adapterError) {
        if (adapterError.kind == AdapterError::Case::invalidTargetGrantID ||
            adapterError.kind == AdapterError::Case::unauthorizedTarget ||
            adapterError.kind == AdapterError::Case::outputNotJournalOwned) {
            return WorkspaceDestinationIssue::cannotCreate;
        }
        return WorkspaceDestinationCapability::issue(adapterError);
    } catch (const AppOperationRuntimeErrorV1& runtimeError) {
        const std::string* text = runtimeError.text();
        // The kind alone is not enough: the text must also mention "processing-destination". It
        // may be null, so it is tested before the search.
        if (runtimeError.kind == AppOperationRuntimeErrorV1::Case::previewStateChanged && text != nullptr &&
            text->find("processing-destination") != std::string::npos) {
            return WorkspaceDestinationIssue::cannotCreate;
        }
        return WorkspaceDestinationCapability::issue(runtimeError);
    } catch (const std::exception& other) {
        return WorkspaceDestinationCapability::issue(other);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace LQBatchRename

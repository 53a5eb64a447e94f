#include "App/Entrypoints/FailClosedEntrypointPlaceholdersV1.h"

#include <exception>

namespace LQBatchRename {

namespace {
using Case = EntrypointTransportErrorV1::Case;
}

void FailClosedEntrypointPreviewReceiverV1::acceptForPreview(const BatchRenameCore::OperationRequestV1&) {
    throw EntrypointTransportErrorV1(Case::targetAbsent);
}

std::string UnavailableSingleInstanceByteTransportV1::send(const std::string&) {
    throw EntrypointTransportErrorV1(Case::targetAbsent);
}

bool RejectingSingleInstancePeerValidatorV1::validate(const SingleInstancePeerEvidenceV1&) { return false; }

void FailClosedFinderServiceSelectionHandlerV1::forwardOrderedSelection(std::vector<std::string> orderedPaths,
                                                                        Completion done) {
    const Case refusal = orderedPaths.empty() ? Case::invalidFinderSelection : Case::targetAbsent;
    done(std::make_exception_ptr(EntrypointTransportErrorV1(refusal)));
}

} // namespace LQBatchRename

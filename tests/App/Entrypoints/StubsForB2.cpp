// Temporary: the transport error's case name and the acknowledgement's checking constructor, until
// the transport's own source lands in InfrastructureEntrypoints. Same checks in the same order.

#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

namespace LQBatchRename {

const char* EntrypointTransportErrorV1::what() const noexcept {
    switch (kind) {
    case Case::unknownFields: return "unknownFields";
    case Case::requestDigestIntegrityConflict: return "requestDigestIntegrityConflict";
    case Case::payloadTooLarge: return "payloadTooLarge";
    case Case::protocolIncompatible: return "protocolIncompatible";
    case Case::entrypointMismatch: return "entrypointMismatch";
    case Case::executeModeForbidden: return "executeModeForbidden";
    case Case::businessOutcomeUsedAsAcknowledgement: return "businessOutcomeUsedAsAcknowledgement";
    case Case::outcomeEntrypointMismatch: return "outcomeEntrypointMismatch";
    case Case::rejectedSender: return "rejectedSender";
    case Case::targetAbsent: return "targetAbsent";
    case Case::forwardTimeout: return "forwardTimeout";
    case Case::invalidFinderSelection: return "invalidFinderSelection";
    }
    return "targetAbsent";
}

EntrypointTransportAcknowledgementV1::EntrypointTransportAcknowledgementV1(
    const BatchRenameCore::OperationRequestV1& request, BatchRenameCore::StableOutcomeIDV1 outcomeID,
    EntrypointTransportDispositionV1 disposition)
    : m_requestID(request.requestID()),
      m_requestDigest(request.payloadDigest()),
      m_outcomeID(outcomeID),
      m_disposition(disposition) {
    using Error = EntrypointTransportErrorV1;
    using BatchRenameCore::OperationEntrypointV1;
    if (!BatchRenameCore::isTransportResult(outcomeID)) throw Error(Error::Case::businessOutcomeUsedAsAcknowledgement);
    const OperationEntrypointV1 entrypoint = request.entrypoint();
    if (entrypoint != OperationEntrypointV1::finderService && entrypoint != OperationEntrypointV1::singleInstance) {
        throw Error(Error::Case::entrypointMismatch);
    }
    if (BatchRenameCore::definition(outcomeID).entrypointID != BatchRenameCore::outcomeEntrypointID(entrypoint)) {
        throw Error(Error::Case::outcomeEntrypointMismatch);
    }
}

} // namespace LQBatchRename

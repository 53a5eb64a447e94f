#include "App/Entrypoints/EntrypointOperationGatewayV1.h"

#include <utility>

namespace LQBatchRename {

using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;

EntrypointOperationGatewayV1::EntrypointOperationGatewayV1(PreviewHandler previewHandler)
    : m_previewHandler(std::move(previewHandler)) {}

void EntrypointOperationGatewayV1::acceptForPreview(const BatchRenameCore::OperationRequestV1& request) {
    if (request.mode() == OperationModeV1::execute) {
        throw EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::executeModeForbidden);
    }
    switch (request.entrypoint()) {
    case OperationEntrypointV1::finderService:
    case OperationEntrypointV1::singleInstance:
        break;
    case OperationEntrypointV1::gui:
    case OperationEntrypointV1::finderAction:
    case OperationEntrypointV1::cli:
    case OperationEntrypointV1::recovery:
        throw EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::entrypointMismatch);
    }
    m_previewHandler(request);
}

} // namespace LQBatchRename

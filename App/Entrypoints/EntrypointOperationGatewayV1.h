#pragma once

#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"

#include <functional>

namespace LQBatchRename {

// A receiver that hands transport requests to a preview handler: only preview requests that came
// from the file-manager Services entry or from a second instance pass. Stateless; calls may run
// concurrently, and the handler runs on the calling thread.
class EntrypointOperationGatewayV1 final : public EntrypointPreviewRequestReceivingV1 {
public:
    using PreviewHandler = std::function<void(const BatchRenameCore::OperationRequestV1&)>;

    explicit EntrypointOperationGatewayV1(PreviewHandler previewHandler);

    // executeModeForbidden for an execute request (checked first), entrypointMismatch for any
    // entrypoint but finderService and singleInstance; then the handler with the request
    // unchanged, whose errors pass unchanged.
    void acceptForPreview(const BatchRenameCore::OperationRequestV1& request) override;

private:
    PreviewHandler m_previewHandler;
};

} // namespace LQBatchRename

#pragma once

#include "App/Documents/DocumentPipelineV1.h"
#include "App/Documents/ExtractionDocumentBridgeV1.h"
#include "Features/Extraction/ExtractionActionRoutingV1.h"
#include "Features/Extraction/ExtractionOperationTraceV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

namespace LQBatchRename {

// Runs one export: logs its start, reports the bridge stages, builds the write request, writes
// and verifies the document through the pipeline (an unverified but written document comes back
// with its openability, not as an error), logs the result or the failure, and returns the result
// or rethrows the pipeline's error. Holds no mutable state; copies share the pipeline.
class ExtractionDocumentRouterV1 final : public ExtractionActionRoutingV1 {
public:
    ExtractionDocumentRouterV1(ExtractionDocumentBridgeV1 bridge, DocumentWriteAndReopenPipelineV1 pipeline,
                               BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    // The trace, when given, is updated by the pipeline.
    Infrastructure::DocumentResult exportPlan(const ExtractionPlanV1& plan,
                                              const ExtractionOperationTraceV1* extractionTrace) const;
    Infrastructure::DocumentResult exportPlan(const ExtractionPlanV1& plan) const {
        return exportPlan(plan, static_cast<const ExtractionOperationTraceV1*>(nullptr));
    }
    // The routing port: runs the export on the calling thread and completes before returning.
    void exportPlan(const ExtractionPlanV1& plan, Completion completion) override;

    const ExtractionDocumentBridgeV1& bridge() const { return m_bridge; }
    const DocumentWriteAndReopenPipelineV1& pipeline() const { return m_pipeline; }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const { return m_diagnostics; }

private:
    ExtractionDocumentBridgeV1 m_bridge;
    DocumentWriteAndReopenPipelineV1 m_pipeline;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
};

} // namespace LQBatchRename

#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <vector>

namespace LQBatchRename {

// Plans a redo request with the ordinary file rename planner, from the sources and the rule
// pipeline kept for the undone batch. The request's "redo_payload_digest" makes the planner seal
// its request with the redo's payload digest; any other digest is previewRequestMismatch.
class FileRenameRedoCommandBuilderV1 final : public BatchRenameCore::RedoPreviewPlanningV1 {
public:
    FileRenameRedoCommandBuilderV1(std::vector<AppOperationSourceCandidateV1> sources,
                                   BatchRenameCore::RenameRulePipeline pipeline, FileRenameOperationPlannerV1 planner)
        : sources(std::move(sources)), pipeline(std::move(pipeline)), planner(std::move(planner)) {}

    BatchRenameCore::BatchPlanV1 makePreview(const BatchRenameCore::OperationRequestV1& request) override;

    std::vector<AppOperationSourceCandidateV1> sources;
    BatchRenameCore::RenameRulePipeline pipeline;
    FileRenameOperationPlannerV1 planner;
};

} // namespace LQBatchRename

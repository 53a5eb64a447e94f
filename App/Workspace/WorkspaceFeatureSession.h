#pragma once

#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The working state one feature keeps while the user works in another: its list, status, bound
// plan, drafts, creation and processing settings and list position. A passive value: every field
// is stored on its own (none is derived from another) and setting one changes no other.
struct WorkspaceFeatureSession {
    using TimePoint = std::chrono::system_clock::time_point;

    // The name pattern batch creation offers before the user types one; "{序号}" is the
    // sequence-number placeholder.
    static constexpr std::string_view defaultCreationPattern = "{序号}新建文件";

    std::vector<WorkspaceFileRow> rows{};
    WorkspaceOperationStatus operationStatus{};
    std::optional<WorkspacePlanBinding> activePlan{};
    std::int64_t sourceRevision = 0;
    WorkspaceRuleDraft ruleDraft{};
    std::int64_t creationCount = 1;
    std::string creationPattern{defaultCreationPattern};
    std::int64_t creationSequenceWidth = 1;
    std::int64_t creationSequenceStart = 1;
    std::int64_t creationSequenceIncrement = 1;
    WorkspaceSequenceMode creationSequenceMode = WorkspaceSequenceMode::number;
    WorkspaceRandomRule creationSequenceRandomRule = WorkspaceRandomRule::digits;
    std::int64_t creationSequenceRandomLength = 1;
    BatchRenameCore::RuleDateSource creationSequenceDateSource = BatchRenameCore::RuleDateSource::current;
    BatchRenameCore::WindowsDateFormat creationSequenceDateFormat = BatchRenameCore::WindowsDateFormat::dashedDate;
    WorkspaceSequencePosition creationSequencePosition = WorkspaceSequencePosition::beginning;
    std::int64_t creationSequencePositionOffset = 0;
    WorkspaceCreationTab creationTab = WorkspaceCreationTab::importRule;
    CreationOutputKindV1 creationKind = CreationOutputKindV1::directory;
    std::string creationOutputPath{};
    std::string creationOutputGrantID{};
    std::string creationTemplatePath{};
    std::vector<std::string> creationImportedNames{};
    std::string creationImportFileName{};
    std::string creationImportFilePath{};
    std::vector<std::int64_t> creationRemovedItems{};
    WorkspaceAttributeDraft attributeDraft;
    WorkspaceExtractionDraft extractionDraft{};
    FileProcessingModeV1 processingMode = FileProcessingModeV1::inPlace;
    std::string processingDestinationPath{};
    std::string processingDestinationGrantID{};
    double listDocumentOffsetFromTop = 0;                 // points, from the top of the document
    std::optional<WorkspaceListColumn> listSortColumn{}; // none: the list's own order
    WorkspaceListSortDirection listSortDirection = WorkspaceListSortDirection::ascending;

    // The default session; the attribute draft's two times are `now` (callers with an injected
    // clock pass its time).
    explicit WorkspaceFeatureSession(TimePoint now) : attributeDraft(now) {}
    // The default session made at this moment (the system clock).
    WorkspaceFeatureSession() : WorkspaceFeatureSession(std::chrono::system_clock::now()) {}

    friend bool operator==(const WorkspaceFeatureSession&, const WorkspaceFeatureSession&) = default;
};

} // namespace LQBatchRename

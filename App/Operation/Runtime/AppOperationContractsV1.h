#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <array>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The values through which the user interface and the operation side talk about a batch of any
// family: what is asked to be planned and what planning gives back. Plain values, no state.

namespace LQBatchRename {

// The operation families. Raw values are the case names (exact, case-sensitive).
enum class AppOperationFamilyV1 { fileRename, folderRename, attributes, createFiles, createFolders };

inline constexpr std::array kAppOperationFamilyV1Raw{
    std::pair{AppOperationFamilyV1::fileRename, std::string_view{"fileRename"}},
    std::pair{AppOperationFamilyV1::folderRename, std::string_view{"folderRename"}},
    std::pair{AppOperationFamilyV1::attributes, std::string_view{"attributes"}},
    std::pair{AppOperationFamilyV1::createFiles, std::string_view{"createFiles"}},
    std::pair{AppOperationFamilyV1::createFolders, std::string_view{"createFolders"}},
};

// The `operation` key of the request that a family's planner builds: "rename-file",
// "rename-folder", "attributes", and "create" for both creation families. The execution engine
// routes plan items to item adapters by this key.
std::string_view operationKey(AppOperationFamilyV1 family);
// The diagnostic operation a family's events carry.
BatchRenameCore::RenameDiagnosticOperationV1 diagnosticOperation(AppOperationFamilyV1 family);

// One item chosen for an operation. `itemID` is unique within one command; `sourceURL` is the
// item's absolute path; all three fields take part in equality (the path compared exactly).
struct AppOperationSourceCandidateV1 {
    std::string itemID;
    std::string sourceURL;
    bool isDirectory = false;

    friend bool operator==(const AppOperationSourceCandidateV1&, const AppOperationSourceCandidateV1&) = default;
};

// What the user interface asks to be planned. Equality is field by field: the sources in order,
// an absent rule pipeline or operation spec differs from a present (even empty) one.
struct AppOperationPreviewCommandV1 {
    AppOperationFamilyV1 family = AppOperationFamilyV1::fileRename;
    // In the order the user sees them.
    std::vector<AppOperationSourceCandidateV1> sources;
    // The rename rules of the two rename families.
    std::optional<BatchRenameCore::RenameRulePipeline> rulePipeline;
    // The family's own settings (timestamp mutations; count, naming and destination of creation).
    std::optional<BatchRenameCore::JSONObject> operationSpec;
    // Names the workbench already previewed locally, by item ID; the rename planners take an
    // item's entry as its explicit new name.
    std::map<std::string, std::string> localPreviewNames;
    // The batch a crash cut off whose items left this command runs (its first run): the batch's
    // record names it, so that every run of the batch belongs to its undo.
    std::optional<BatchRenameCore::UUID> resumesBatch{};
    // Asked to stop (the program quits): the rename planners stop between items with previewStopped.
    std::stop_token stop{};
    // The batch this command takes back, when it runs as an undo of it (each item from its new name
    // back to its old one): its record then names it an undo of that batch.
    std::optional<BatchRenameCore::UUID> takesBack;

    friend bool operator==(const AppOperationPreviewCommandV1&, const AppOperationPreviewCommandV1&) = default;
};

// What planning gives back: the preview request (mode preview, the family's operation key, the
// request ID the planner was given), its sealed plan, and the names to show by item ID.
struct AppOperationPreviewProjectionV1 {
    BatchRenameCore::OperationRequestV1 request;
    BatchRenameCore::BatchPlanV1 plan;
    std::map<std::string, std::string> previewNamesByItemID;

    friend bool operator==(const AppOperationPreviewProjectionV1&, const AppOperationPreviewProjectionV1&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AppOperationFamilyV1> {
    static constexpr const auto& entries = LQBatchRename::kAppOperationFamilyV1Raw;
};

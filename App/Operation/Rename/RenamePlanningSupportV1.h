#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BatchRenameCore {
class RulePatternTimeOuts;
class RulePipelineProcessor;
} // namespace BatchRenameCore

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
class InMemoryProcessingDestinationGrantStoreV1;
} // namespace Infrastructure

// What the file and folder rename planners read from an operation spec and the file system in the
// same way.
namespace RenamePlanningSupport {

// "fileProcessingMode"; inPlace when absent, not a string or not a known mode.
Infrastructure::FileProcessingModeV1 readMode(const std::optional<BatchRenameCore::JSONObject>& spec);
// "conflictPolicy"; automaticRename only for the string "automatic-rename", otherwise noOverwrite.
Infrastructure::FileProcessingConflictPolicyV1 readPolicy(const std::optional<BatchRenameCore::JSONObject>& spec);
// "sequenceStep"; 1 unless it is an integer of at least 2.
std::int64_t readSequenceStep(const std::optional<BatchRenameCore::JSONObject>& spec);

// An absolute path in UTF-8 text without NUL: the only kind of location this system plans for.
bool isFileURL(std::string_view path);

// Throws AppOperationRuntimeErrorV1::sourceNameNotUTF8 with the number of sources whose path is
// not UTF-8 text (the item's name, or a folder above it, holds bytes no rule can read), when
// there are any.
void requireUTF8SourcePaths(const std::vector<AppOperationSourceCandidateV1>& sources);

bool isFolderOrPackage(const Infrastructure::StableFileIdentity& identity);

// Calls `body(i)` once for every i in [0, count): on the calling thread for a short list, and for a
// long one on the calling thread and a few others at once, in chunks of neighbouring indexes.
// When calls throw, the error of the lowest index is rethrown once every call begun has returned;
// indexes above a failed one may be left out. `body` must be safe to call from several threads.
void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& body);
// From this many items on, forEachIndexInParallel shares the work out.
inline constexpr std::size_t parallelPlanningItemThreshold = 512;

// Creation and content modification dates in one request; absent when the file system does not
// give them or the request fails. A symbolic link's own dates, never its target's.
using SourceDates = std::pair<std::optional<BatchRenameCore::RuleDate>, std::optional<BatchRenameCore::RuleDate>>;
SourceDates readDates(const std::string& path, Infrastructure::FileSystemCalling& calls);

// What a rename planner settles from the request and its operation spec before it looks at any
// source: the mode, the conflict policy and, for a mode that needs one, the destination folder.
struct RenamePlanningContext {
    BatchRenameCore::UUID requestID;
    Infrastructure::FileProcessingModeV1 mode = Infrastructure::FileProcessingModeV1::inPlace;
    Infrastructure::FileProcessingConflictPolicyV1 policy = Infrastructure::FileProcessingConflictPolicyV1::noOverwrite;
    std::optional<std::string> destinationURL;
    // One per request, shared by every item planned into it.
    std::shared_ptr<const Infrastructure::FileAccessGrant> destinationGrant;
};

struct ProcessingDestination {
    std::optional<std::string> url;
    std::optional<Infrastructure::FileAccessGrant> grant;
};

// The destination folder of a mode that needs one. With a grant store: the folder the operation spec's
// "processingDestinationGrantID" grants, opened once through `coordinator` (no grant:
// previewStateChanged "processing-destination-authorization-required"; not a folder or package:
// "processing-destination-identity-changed"), its canonical path, and the grant. Without a store:
// `namedURL` when it is an existing folder, else previewStateChanged "processing-destination-required".
ProcessingDestination resolveProcessingDestination(const std::optional<BatchRenameCore::JSONObject>& spec,
                                                   std::optional<std::string> namedURL,
                                                   const Infrastructure::InMemoryProcessingDestinationGrantStoreV1* grantStore,
                                                   const Infrastructure::FileAccessCoordinator& coordinator,
                                                   const BatchRenameCore::UUID& requestID,
                                                   BatchRenameCore::RenameDiagnosticOperationV1 operation,
                                                   Infrastructure::FileSystemCalling& calls);

// The name the rules give one item of a preview, or why they give it none.
struct PlannedName {
    std::string name;
    // Set when a regular expression of the rules reached the matcher's limit on this item or, in the
    // same preview, on an earlier one (and so was not run again): `name` is then the item's current
    // name, unchecked, and the item is planned `blocked` with this code as its "ineligibility_reason".
    std::optional<std::string> ineligibilityReason;
};

// The member of a plan item that says why the item is not eligible.
inline constexpr std::string_view kIneligibilityReasonField = "ineligibility_reason";

// Codes of an item whose name the rules could not compute: a "delete regular expression" rule of
// the base name (the whole name of a folder) or of the extension, or one of the pipeline's own
// expressions (trailing spaces, word case), stopped at the matcher's limit.
inline constexpr std::string_view kBaseNamePatternTimedOut = "rule-base-name-pattern-timed-out";
inline constexpr std::string_view kExtensionPatternTimedOut = "rule-extension-pattern-timed-out";
inline constexpr std::string_view kRulePatternTimedOut = "rule-pattern-timed-out";

// One item of a preview named by the rules: `timeOuts` belongs to the preview and is shared by all
// its items. `currentName` is what the item is called now.
PlannedName pipelineName(const BatchRenameCore::RulePipelineProcessor& processor, const BatchRenameCore::RuleInput& input,
                         const BatchRenameCore::RenameRulePipeline& pipeline, BatchRenameCore::RuleDate now,
                         const BatchRenameCore::RuleTimeZone& timeZone, BatchRenameCore::RulePatternTimeOuts& timeOuts,
                         std::string currentName);

// The plan item of both rename planners: `blocked` with "ineligibility_reason" when the rules
// could not name it, else `warning` when its target is occupied, else `eligible`.
BatchRenameCore::BatchPlanItemV1 planItem(std::string itemID, bool occupied, BatchRenameCore::JSONObject fields,
                                          const std::optional<std::string>& ineligibilityReason);

// Why an item of a rename plan must not be executed: the "ineligibility_reason" of an item that is
// neither `eligible` nor `warning` ("preview-state-changed" when it carries none). Absent for an
// item that may run. Both rename adapters ask before anything else.
std::optional<std::string> executionRefusal(const BatchRenameCore::BatchPlanItemV1& item);

} // namespace RenamePlanningSupport

} // namespace LQBatchRename

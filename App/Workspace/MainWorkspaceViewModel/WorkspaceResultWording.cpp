/*
 * Turns the outcome of a batch (its state, counts and error codes) into the short text and toasts
 * shown to the user. Item results are first reduced to distinct error codes, then to distinct
 * readable labels joined into one reason, which a caller can pass to the rename and attribute
 * toasts for their failure lines. Two further functions look at the error codes alone and report a
 * problem with the destination. The functions keep no state between calls, and those returning an
 * optional use an empty one to say that they have no wording for the case.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultWording.h"

#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "App/Workspace/WorkspaceRowStatus.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include <set>
#include <string_view>
#include <unordered_set>

namespace LQBatchRename::WorkspaceResultWording {

namespace {

using BatchRenameCore::ResultEnvelopeStateV1;
using Infrastructure::FileProcessingModeV1;
using BatchRenameCore::ResultItemStateV1;

// Compared as text with what taskListFailureLabel returns, so both wordings must stay equal;
// otherwise this bare word would appear as a reason.
constexpr std::string_view kGenericFailureLabel = "失败";
constexpr std::string_view kWarningSymbol = "⚠️";
constexpr std::string_view kReasonSeparator = "；";
constexpr std::string_view kFolderCreationConflictMessage =
    "命名冲突：目标目录已存在同名文件夹，请修改名称或开启「自动解决命名冲突」。";

WorkspaceSuccessToast::Line successLine(std::string message) {
    return {std::string(WorkspaceSuccessToast::successSymbol), std::move(message)};
}

WorkspaceSuccessToast::Line failureLine(std::string message) {
    return {std::string(WorkspaceSuccessToast::failureSymbol), std::move(message)};
}

// Keeps a toast without lines from being built: when every count was zero, the caller gets no
// toast.
std::optional<WorkspaceSuccessToast> toastOf(std::vector<WorkspaceSuccessToast::Line> lines) {
    if (lines.empty()) return std::nullopt;
    return WorkspaceSuccessToast(std::move(lines));
}

} // namespace

// Collects codes from failed and not-started items, each once and in order of first appearance, so
// the reason lists causes in item order. Items without a code add nothing. Cancelled items still
// pass here; the function below drops them.
std::optional<std::string> renameFailureReason(const std::vector<BatchRenameCore::ResultItemV1>& items) {
    std::vector<std::string> codes;
    std::unordered_set<std::string_view> seen;
    for (const auto& item : items) {
        if (item.state() != ResultItemStateV1::failed && item.state() != ResultItemStateV1::notStarted) continue;
        if (item.errorCode() && seen.insert(*item.errorCode()).second) codes.push_back(*item.errorCode());
    }
    return renameFailureReasonOfCodes(codes);
}

// Works on labels because different codes may share one: three codes labelled X, the generic label
// and Y give "X；Y". Returns nothing when no specific label is left, so a toast can show its count
// without a reason.
std::optional<std::string> renameFailureReasonOfCodes(const std::vector<std::string>& failureCodes) {
    std::vector<std::string> labels;
    std::set<std::string, std::less<>> seen;
    for (const auto& code : failureCodes) {
        // Not started because the user cancelled: nothing failed there.
        if (code == BatchRenameCore::BatchExecutionRulesV1::requestCancelledBeforeStart) continue;
        std::string label = WorkspaceRowStatus::taskListFailureLabel(code);
        // The insert copies the label, which is why it can still be moved into the list
        // afterwards. The set only detects repeats; the vector keeps the order.
        if (label == kGenericFailureLabel || !seen.insert(label).second) continue;
        labels.push_back(std::move(label));
    }
    if (labels.empty()) return std::nullopt;
    std::string reason;
    for (const auto& label : labels) {
        if (!reason.empty()) reason += kReasonSeparator;
        reason += label;
    }
    return reason;
}

std::optional<WorkspaceSuccessToast> transferDestinationIssueToast(
    FileProcessingModeV1 processingMode, const std::vector<std::string>& errorCodes) {
    // The empty check also protects front() in the loop below.
    if (processingMode == FileProcessingModeV1::inPlace || errorCodes.empty()) return std::nullopt;
    // Only a batch that failed on one single code speaks of its destination.
    for (const auto& code : errorCodes) {
        if (code != errorCodes.front()) return std::nullopt;
    }
    // All codes are equal here: {a, a} gets this far, while {a, b} has already returned nothing.
    const auto issue = WorkspaceDestinationCapability::issue(errorCodes);
    if (!issue) return std::nullopt;
    switch (*issue) {
    case WorkspaceDestinationIssue::insufficientSpace:
        return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol),
                                     std::string(WorkspaceSuccessToast::transferDiskSpaceMessage));
    case WorkspaceDestinationIssue::cannotCreate:
        return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol),
                                     std::string(WorkspaceSuccessToast::pathUnusableMessage));
    }
    return std::nullopt;
}

// An operation that is absent or is neither of the two rename names gives no toast. The failure
// reason is attached to the failed line alone, never to the renamed or unchanged ones.
std::optional<WorkspaceSuccessToast> renameSuccessToast(
    const std::optional<std::string>& operation, ResultEnvelopeStateV1 state, std::int64_t succeeded,
    std::int64_t failed, const std::optional<std::string>& failureReason, std::int64_t unchanged) {
    if (operation != "rename-file" && operation != "rename-folder") return std::nullopt;
    const bool folders = operation == "rename-folder";
    const std::string_view noun = folders ? "文件夹" : "文件";
    // Items left at their own names are counted apart: they were not renamed.
    const auto unchangedLine = [&] {
        return WorkspaceSuccessToast::Line{std::string(kWarningSymbol),
                                           WorkspaceSuccessToast::countMessage(unchanged, noun, "名称未变化")};
    };
    switch (state) {
    case ResultEnvelopeStateV1::succeeded:
        // Tested before the succeeded count, so a succeeded batch with both counts at zero still
        // gets the plain message without numbers.
        if (unchanged <= 0) {
            return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::successSymbol),
                                         std::string(folders ? WorkspaceSuccessToast::folderRenameMessage
                                                             : WorkspaceSuccessToast::renameMessage));
        }
        // Everything kept its name, so a warning replaces the success message. With 3 renamed and
        // 2 unchanged, the code goes on to a success line for 3 and a warning line for 2.
        if (succeeded <= 0) {
            return WorkspaceSuccessToast(std::string(kWarningSymbol),
                                         std::string("新") + std::string(noun) + "名与原" + std::string(noun) +
                                             "名相同，没有" + std::string(noun) + "被重命名");
        }
        return WorkspaceSuccessToast({successLine(WorkspaceSuccessToast::countMessage(succeeded, noun, "重命名成功")),
                                      unchangedLine()});
    case ResultEnvelopeStateV1::partial:
    // Both states share one layout: renamed, unchanged, failed, with zero counts left out. Counts
    // of 5, 0 and 2 give two lines; three zeros give no toast.
    case ResultEnvelopeStateV1::failed: {
        std::vector<WorkspaceSuccessToast::Line> lines;
        if (succeeded >= 1) lines.push_back(successLine(WorkspaceSuccessToast::countMessage(succeeded, noun, "重命名成功")));
        if (unchanged >= 1) lines.push_back(unchangedLine());
        if (failed >= 1) {
            lines.push_back(failureLine(WorkspaceSuccessToast::countMessage(failed, noun, "重命名失败", failureReason)));
        }
        return toastOf(std::move(lines));
    }
    default: return std::nullopt;
    }
}

// Applies only when both the feature and the operation concern attributes; the feature also picks
// the noun for files or folders.
std::optional<WorkspaceSuccessToast> attributeSuccessToast(
    WorkspaceFeature feature, const std::optional<std::string>& operation, std::int64_t succeeded, std::int64_t failed,
    ResultEnvelopeStateV1 state, const std::optional<std::string>& failureReason, std::int64_t notExecuted) {
    if (feature != WorkspaceFeature::fileAttributes && feature != WorkspaceFeature::folderAttributes) return std::nullopt;
    if (operation != "attributes") return std::nullopt;
    const std::string_view noun = feature == WorkspaceFeature::fileAttributes ? "文件" : "文件夹";
    const auto plainSuccess = [] {
        return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::successSymbol),
                                     std::string(WorkspaceSuccessToast::attributeMessage));
    };
    switch (state) {
    case ResultEnvelopeStateV1::succeeded: return plainSuccess();
    case ResultEnvelopeStateV1::partial: {
        // A partial state with nothing failed and nothing left unexecuted reads as a full success.
        if (failed <= 0 && notExecuted <= 0) return plainSuccess();
        std::vector<WorkspaceSuccessToast::Line> lines;
        if (succeeded >= 1) lines.push_back(successLine(WorkspaceSuccessToast::countMessage(succeeded, noun, "修改成功")));
        if (failed >= 1) {
            lines.push_back(failureLine(WorkspaceSuccessToast::countMessage(failed, noun, "修改失败", failureReason)));
        }
        if (notExecuted >= 1) {
            lines.push_back(failureLine(WorkspaceSuccessToast::countMessage(notExecuted, noun, "未执行", failureReason)));
        }
        return toastOf(std::move(lines));
    }
    case ResultEnvelopeStateV1::failed:
        // Unlike the partial case, this shows a single line and failures take precedence: 2 failed
        // and 3 not executed reports just the 2. The unexecuted count appears only when nothing
        // failed, and the succeeded count is not shown.
        if (failed >= 1) {
            return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol),
                                         WorkspaceSuccessToast::countMessage(failed, noun, "修改失败", failureReason));
        }
        if (notExecuted >= 1) {
            return WorkspaceSuccessToast(std::string(WorkspaceSuccessToast::failureSymbol),
                                         WorkspaceSuccessToast::countMessage(notExecuted, noun, "未执行", failureReason));
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

WorkspaceSuccessToast folderCreationConflictToast() {
    return WorkspaceSuccessToast("⚠️", std::string(kFolderCreationConflictMessage));
}

// Unlike transferDestinationIssueToast, this accepts only the copy mode and does not require the
// codes to be equal: the whole list goes to the capability check, which decides whether there is
// an issue.
std::optional<WorkspaceSuccessToast> copyDestinationIssueToast(
    FileProcessingModeV1 processingMode, const std::vector<std::string>& errorCodes) {
    if (processingMode != FileProcessingModeV1::copyToFolder) return std::nullopt;
    const auto issue = WorkspaceDestinationCapability::issue(errorCodes);
    if (!issue) return std::nullopt;
    return WorkspaceSuccessToast::destination(*issue);
}

} // namespace LQBatchRename::WorkspaceResultWording

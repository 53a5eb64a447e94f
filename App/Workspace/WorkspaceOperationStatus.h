#pragma once

#include "DesignSystem/Core/DesignComponentState.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace LQBatchRename {

// Where the current feature's operation stands. `failed` carries the failure text to show,
// `permissionLimited` the text shown while a folder waits to be authorised; the other cases carry
// nothing (their message is empty).
struct WorkspaceOperationPhase {
    enum class Case : std::uint8_t {
        empty,
        editing,
        previewing,
        previewReady,
        running,
        partial,
        succeeded,
        cancelling,
        cancelled,
        failed,
        permissionLimited,
    };
    Case kind = Case::empty;
    std::string message;

    static WorkspaceOperationPhase failed(std::string message) { return {Case::failed, std::move(message)}; }
    static WorkspaceOperationPhase permissionLimited(std::string message) {
        return {Case::permissionLimited, std::move(message)};
    }
    static WorkspaceOperationPhase of(Case kind) { return {kind, {}}; }

    // The shared component state that styles the status views.
    DesignComponentState designState() const;

    friend bool operator==(const WorkspaceOperationPhase&, const WorkspaceOperationPhase&) = default;
};

// The status line and counters of the current feature's last or running operation, and which
// follow-up actions are open. The type imposes no transition rules; the view model moves it.
struct WorkspaceOperationStatus {
    WorkspaceOperationPhase phase;
    std::int64_t completed = 0;
    std::int64_t total = 0;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    std::string message = "添加文件或文件夹以开始";
    std::set<std::string> retryEligibleItemIDs; // row identifiers a retry would take up
    bool undoEligible = false;
    bool redoEligible = false;

    // completed / total clamped to [0, 1]; 0 when total is 0.
    double fractionCompleted() const;
    // The status-line text of the recovery action code a result or undo answer carries
    // ("undo-guard-failed"); none for a code this table does not hold. The code itself is never
    // shown: it stays in the log.
    static std::optional<std::string_view> recoveryActionText(std::string_view code);
    bool retryEligible() const { return !retryEligibleItemIDs.empty(); }

    friend bool operator==(const WorkspaceOperationStatus&, const WorkspaceOperationStatus&) = default;
};

// The one-valued marker the main view model publishes.
enum class WorkspaceVisualEvidenceState : std::uint8_t { pendingHumanReview };

constexpr std::string_view rawValue(WorkspaceVisualEvidenceState) { return "pending-human-review"; }
constexpr std::optional<WorkspaceVisualEvidenceState> workspaceVisualEvidenceStateFromRawValue(std::string_view text) {
    if (text == "pending-human-review") return WorkspaceVisualEvidenceState::pendingHumanReview;
    return std::nullopt;
}

} // namespace LQBatchRename

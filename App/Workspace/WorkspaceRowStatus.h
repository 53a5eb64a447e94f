#pragma once

#include "DesignSystem/Core/DesignComponentState.h"
#include "App/Workspace/WorkspaceFeature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The run status of one row of the workbench list, and the one place where statuses and the
// failure and skip codes of the operation side become the list's Chinese labels. Codes are
// kebab-case ("target-occupied"), or dotted for time attributes ("attribute.write.permission-denied").
struct WorkspaceRowStatus {
    enum class Case : std::uint8_t {
        failed,
        skipped,
        awaitingPreview,
        previewReady,
        warning,
        blocked,
        executing,
        succeeded,
        cancelled,
        notStarted,
    };
    using Code = std::optional<std::string_view>;

    Case kind = Case::awaitingPreview;
    // `failed` and `skipped` carry a code, an absent code differing from an empty one. A `warning`
    // or `succeeded` time-attribute row may carry the code of a note: a time left unchanged.
    std::optional<std::string> code{};

    static WorkspaceRowStatus failed(std::optional<std::string> code) { return {Case::failed, std::move(code)}; }
    static WorkspaceRowStatus skipped(std::optional<std::string> code) { return {Case::skipped, std::move(code)}; }
    static WorkspaceRowStatus awaitingPreview() { return {Case::awaitingPreview, std::nullopt}; }
    static WorkspaceRowStatus previewReady() { return {Case::previewReady, std::nullopt}; }
    static WorkspaceRowStatus warning(std::optional<std::string> note = std::nullopt) { return {Case::warning, std::move(note)}; }
    static WorkspaceRowStatus blocked() { return {Case::blocked, std::nullopt}; }
    static WorkspaceRowStatus executing() { return {Case::executing, std::nullopt}; }
    static WorkspaceRowStatus succeeded(std::optional<std::string> note = std::nullopt) {
        return {Case::succeeded, std::move(note)};
    }
    static WorkspaceRowStatus cancelled() { return {Case::cancelled, std::nullopt}; }
    static WorkspaceRowStatus notStarted() { return {Case::notStarted, std::nullopt}; }

    friend bool operator==(const WorkspaceRowStatus&, const WorkspaceRowStatus&) = default;

    // The short label, the same in every list family.
    std::string_view label() const;
    DesignComponentState designState() const;
    bool showsStatusSymbol() const;

    // The label in the task list of `family`; without an argument, that of the rename lists.
    std::string taskListLabel(WorkspaceListKind family) const;
    std::string taskListLabel() const { return taskListLabel(WorkspaceListKind::rename); }
    // The status column: a short text for a few rename failure codes, else the task-list label.
    std::string statusColumnLabel(WorkspaceListKind family) const;
    std::string statusColumnDetail(WorkspaceListKind family) const { return taskListLabel(family); }

    // Rename lists (the general table); trims the code.
    static std::string taskListFailureLabel(Code code);
    // Creation lists; the code is used as given.
    static std::string creationTaskListFailureLabel(Code code);
    static std::string extractionTaskListFailureLabel(Code code);
    static std::string extractionTaskListSkippedLabel(Code code);
    // Time-attribute lists; trim the code.
    static std::string attributeTaskListFailureLabel(Code code);
    static std::string attributeTaskListSkippedLabel(Code code);
    // The reason result handling shows for a failed time-attribute item; none when there is nothing
    // more specific than a plain failure.
    static std::optional<std::string> attributeFailureReason(Code code);
    // The note of a time-attribute row whose item runs although one of its times cannot be set
    // ("attribute.capability.unsupported": the creation time): that time before the batch
    // ("创建时间不会修改：…") and after it ("创建时间未修改：…"); none for any other code.
    static std::optional<std::string> attributeUnchangedTimeNote(Code code, bool afterBatch);
    // "conflict", "target-occupied" or "duplicate-target".
    static bool isCreationNamingConflict(Code code);
};

} // namespace LQBatchRename

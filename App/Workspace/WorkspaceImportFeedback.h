#pragma once

#include "Packages/BatchRenameCore/OperationContracts/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

enum class WorkspaceImportFeedbackKind : std::uint8_t { success, partial, empty, blocked, failure };

inline constexpr std::array kWorkspaceImportFeedbackKindRaw{
    std::pair{WorkspaceImportFeedbackKind::success, std::string_view{"success"}},
    std::pair{WorkspaceImportFeedbackKind::partial, std::string_view{"partial"}},
    std::pair{WorkspaceImportFeedbackKind::empty, std::string_view{"empty"}},
    std::pair{WorkspaceImportFeedbackKind::blocked, std::string_view{"blocked"}},
    std::pair{WorkspaceImportFeedbackKind::failure, std::string_view{"failure"}},
};

// The outcome banner of one workbook name-table import.
struct WorkspaceImportFeedback {
    using Kind = WorkspaceImportFeedbackKind;

    Kind kind = Kind::success;
    std::string message;               // headline
    std::optional<std::string> detail; // counts or the failure reason
    std::vector<std::int64_t> problemRows;   // sheet row numbers of unusable rows, in sheet order
    std::vector<std::string> problemMessages; // one per problem row, same order

    friend bool operator==(const WorkspaceImportFeedback&, const WorkspaceImportFeedback&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceImportFeedbackKind> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceImportFeedbackKindRaw;
};

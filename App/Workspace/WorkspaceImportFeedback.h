#pragma once

#include "App/Workspace/WorkspaceRuleDraft.h"
#include "Packages/Support/EnumRawValue.h"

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

// The rows of one imported name table, split into the usable names and the rows that cannot be
// names, each in the order given. Nothing is sorted, trimmed or de-duplicated.
struct WorkspaceImportedRows {
    std::vector<WorkspaceImportedRuleName> usable;
    std::vector<WorkspaceImportedRuleName> problems;

    static WorkspaceImportedRows split(const std::vector<WorkspaceImportedRuleName>& rows);
    bool isEmpty() const { return usable.empty() && problems.empty(); }
};

// The outcome banner of one workbook name-table import, and the status-line texts that go with it.
// A plain value: the view model builds one per import and replaces it whole.
struct WorkspaceImportFeedback {
    using Kind = WorkspaceImportFeedbackKind;

    // The status line and banner headline of a sheet without rows.
    static constexpr std::string_view emptySheetMessage = "表格内容为空，请检查表格是否有误。";
    // The status line (and the head of the banner's detail) when the sheet held more rows than read.
    static constexpr std::string_view rowLimitMessage = "表格超过 10,000 行，已读取前 10,000 行，超出部分未导入。";
    static constexpr std::string_view importedMessage = "导入完成";
    static constexpr std::string_view noUsableNameMessage = "没有可导入的有效名称";
    static constexpr std::string_view failureMessage = "导入失败";

    Kind kind = Kind::success;
    std::string message;                      // headline
    std::optional<std::string> detail;        // counts or the failure reason
    std::vector<std::int64_t> problemRows;    // sheet row numbers of unusable rows, in sheet order
    std::vector<std::string> problemMessages; // one per problem row, same order

    // "第<row>行格式有误：" and the row's issue, or "空白单元格" for a row without one (an empty cell).
    static std::string problemMessage(const WorkspaceImportedRuleName& row);
    // The banner of rows that were read (at least one): success, partial, or failure when no row
    // was usable; the detail gives the counts and, when rows were left unread, says so first.
    static WorkspaceImportFeedback imported(const WorkspaceImportedRows& rows, bool exceededRowLimit);
    // The status line after rows were read: the row-limit text when rows were left unread, else
    // "导入完成" (also when no row was usable).
    static std::string_view importedStatusMessage(bool exceededRowLimit) {
        return exceededRowLimit ? rowLimitMessage : importedMessage;
    }
    // A sheet without rows or a workbook without sheets.
    static WorkspaceImportFeedback emptySheet();
    // "导入失败" with the reason as detail.
    static WorkspaceImportFeedback failure(std::string reason);
    // An import refused before reading: "导入失败" with the reason as detail.
    static WorkspaceImportFeedback blocked(std::string reason);

    friend bool operator==(const WorkspaceImportFeedback&, const WorkspaceImportFeedback&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceImportFeedbackKind> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceImportFeedbackKindRaw;
};

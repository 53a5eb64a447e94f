#pragma once

#include "App/Workspace/WorkspaceImportFeedback.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace LQBatchRename {

// ---- Texts of the rule editor's workbook imports (no Qt) ----

// The two name imports of the editor: names for the rename rule and names for batch creation.
enum class WorkbookNameImportTarget : std::uint8_t { ruleNames, creationNames };

// The file-name extensions the import panel offers, in order. The reader opens the first four; a
// chosen .xls file ends in the reader's unsupported-format failure.
inline constexpr std::array<std::string_view, 5> kExcelImportExtensions{"xlsx", "xlsm", "xltx", "xltm", "xls"};
// The panel's name filter over those extensions: "*.xlsx *.xlsm *.xltx *.xltm *.xls".
std::string excelImportNameFilter();

// The open panel of one import: its window title, accept button and the message above the lists.
struct WorkbookImportPanelTexts {
    std::string_view title;
    std::string_view prompt;
    std::string_view message;
};
WorkbookImportPanelTexts workbookImportPanelTexts(WorkbookNameImportTarget target);

// Shown under the import's controls while the chosen workbook is being read.
inline constexpr std::string_view kWorkbookReadingMessage = "正在读取表格…";
// The message of a workbook without worksheets.
inline constexpr std::string_view kWorkbookWithoutSheetsMessage = "表格没有工作表";
// At most this many names are read from one worksheet.
inline constexpr std::int64_t kWorkbookImportRowLimit = 10'000;

namespace ExcelImportFailureText {
inline constexpr std::string_view encrypted =
    "文件已加密，暂不支持读取。请在 Excel 中取消密码保护，另存为 .xlsx 后重新导入。";
inline constexpr std::string_view corrupt =
    "Excel 文件已损坏或格式不完整。请先用 Excel 打开并另存为新的 .xlsx 文件后重试。";
inline constexpr std::string_view unsupportedFeature =
    "文件格式或内部结构不受支持，也可能超出读取限制。请将旧版 .xls 转存为标准 .xlsx；较大的文件可拆分后导入。仅修改扩展名无效。";
inline constexpr std::string_view readFailed =
    "无法读取文件。请确认文件仍存在、已下载到本机且有读取权限，然后重新选择文件。";
inline constexpr std::string_view noReadPermission =
    "没有读取权限，请重新选择文件并允许访问，或复制到可访问的本地目录后重试。";
inline constexpr std::string_view unparsablePrefix =
    "无法解析所选 Excel 文件，请用 Excel 另存为 .xlsx 后重试。若仍失败，请提供诊断日志（错误编号：EXCEL-";
inline constexpr std::string_view unparsableSuffix = "）。";
} // namespace ExcelImportFailureText

// The code after "EXCEL-" for an error that carries no system error number: our own, above every
// errno value so the two never meet.
inline constexpr int kExcelImportUnclassifiedErrorCode = 9000;

// The user's text for an error of opening or reading a workbook: each reader failure its own text
// (a cancelled read the read-failure text); running out of memory the text of a file past the
// reading limits; a system error EACCES or EPERM the read-permission text; any other system error the unparsable
// text with its errno after "EXCEL-"; anything else the same with kExcelImportUnclassifiedErrorCode.
std::string excelImportFailureMessage(const std::exception& error);
// The same for a captured exception (anything not derived from std::exception is unclassified).
std::string excelImportFailureMessage(const std::exception_ptr& error);

// The path shown for an imported workbook: its path, or its file name when no path is known.
inline const std::string& displayedImportedWorkbookPath(const std::string& filePath, const std::string& fileName) {
    return filePath.empty() ? fileName : filePath;
}

// ---- The outcome banner of an import ----

// The banner's title: with no problem lines, "🎉导入完成" (success, partial), "🚫导入失败" (blocked,
// failure) or the empty-sheet title (empty); with problem lines, "⚠️部分名称未导入，请检查以下问题。"
// (success, partial) or "🚫没有可导入的有效名称，请检查以下问题。" (the others).
std::string_view importResultBannerTitle(const WorkspaceImportFeedback& feedback);
// The title's tone: success for a success or partial import without problem lines, warning for
// one with problem lines or one cut at the row limit (some names were left out), danger for the
// others.
enum class ImportResultBannerTone { success, warning, danger };
ImportResultBannerTone importResultBannerTitleTone(const WorkspaceImportFeedback& feedback);
// The success and danger tones' colours ("#35C979", "#D74747"); the warning tone takes the theme's.
inline constexpr std::string_view kImportResultSuccessColor = "#35C979";
inline constexpr std::string_view kImportResultDangerColor = "#D74747";

} // namespace LQBatchRename

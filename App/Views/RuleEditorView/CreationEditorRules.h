#pragma once

// What the creation editor shows, free of Qt: the output kinds and their titles, the template
// hint, the output folder's title, which import state is on screen and the key that rebuilds it,
// and the sequence choices by the titles the radio rows show.

#include "App/Workspace/WorkspaceImportFeedback.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Features/Creation/CreationDomainV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// Every output kind, in declaration order (the kind dropdown's options).
inline constexpr std::array kCreationOutputKinds{
    CreationOutputKindV1::directory,   CreationOutputKindV1::wordDocument,           CreationOutputKindV1::excelWorkbook,
    CreationOutputKindV1::powerPointPresentation, CreationOutputKindV1::pdfDocument, CreationOutputKindV1::textFile,
    CreationOutputKindV1::other};
// "文件夹", "Word", "Excel", "PPT", "PDF", "TXT", "其他".
std::string_view creationOutputKindTitle(CreationOutputKindV1 kind);

// The warning under the template row: none once a template is chosen; "请导入模板文件" for the kinds
// that need one (PDF, other), otherwise "未导入模板，生成的文件内容将为空".
std::optional<std::string_view> creationTemplateHint(CreationOutputKindV1 kind, std::string_view templatePath);
// The template block is shown for every kind but folders.
bool creationShowsTemplateBlock(CreationOutputKindV1 kind);

// The output-folder button's title: the chosen folder's last name when one is authorized (a
// trailing "/" ignored), else empty (the button then shows the placeholder "桌面").
std::string creationOutputFolderTitle(bool hasAuthorizedDirectory, std::string_view outputPath);
inline constexpr std::string_view creationOutputFolderPlaceholder = "桌面";

// The import area of "导入创建": the workbook's location row and "替换表格" once a workbook is
// recorded, else the import button. The result banner shows under a recorded workbook whatever
// the outcome, and under the import button only for an empty, blocked or failed attempt.
enum class CreationImportArea : std::uint8_t { importButton, recordedWorkbook };
CreationImportArea creationImportArea(std::string_view importFileName);
bool creationImportShowsBanner(std::string_view importFileName, const std::optional<WorkspaceImportFeedback>& feedback);
// The identity of the import editor: "creation-import-" + "true"/"false" (a workbook is recorded)
// + "-" + the feedback kind's name or "none". A new key builds the editor again from scratch.
std::string creationImportEditorKey(std::string_view importFileName,
                                    const std::optional<WorkspaceImportFeedback>& feedback);

// The import's texts.
inline constexpr std::string_view creationImportSampleHint = "示例图片说明 Excel 首个使用列的每行对应一个待创建项目";
inline constexpr std::string_view creationImportRowLimitNote = "最多导入 10,000 行名称，超出部分将忽略。";

// The sequence choices as the radio rows title them: the positions by their raw values, the types
// by theirs except the date, titled "当前时间". A title of neither list chooses no position; an
// unknown type title chooses digits.
inline constexpr std::string_view creationDateSequenceTitle = "当前时间";
std::vector<std::string_view> creationSequencePositionTitles();
std::optional<WorkspaceSequencePosition> creationSequencePositionForTitle(std::string_view title);
std::string_view creationSequenceModeTitle(WorkspaceSequenceMode mode);
WorkspaceSequenceMode creationSequenceModeForTitle(std::string_view title);
// The type grid: "数字", "字母" on the first line, "随机字符", "当前时间" on the second.
std::vector<std::vector<std::string_view>> creationSequenceModeGrid();

// The creation count: 1…10,000 (an import may ask for 10,000 items).
inline constexpr std::int64_t creationCountMinimum = 1;
inline constexpr std::int64_t creationCountMaximum = 10'000;

} // namespace LQBatchRename

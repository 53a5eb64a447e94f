// Stand-ins for the workbook import flow and its texts, so that the creation page builds and runs
// on its own: an import opens the workbook panel and ends when the panel answers.

#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"

namespace LQBatchRename {

RuleEditorFileChoice workbookImportFileChoice(WorkbookNameImportTarget target) {
    const bool creation = target == WorkbookNameImportTarget::creationNames;
    return {creation ? "导入文件夹名称" : "导入文件名表格", "导入",
            creation ? "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；Numbers 表格请先导出为 Excel 格式。"
                     : "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；首个使用列将按行映射到当前列表。",
            {"*.xlsx", "*.xlsm", "*.xltx", "*.xltm", "*.xls"}};
}

RuleEditorFileChoice creationTemplateFileChoice(CreationOutputKindV1 kind) {
    std::vector<std::string> globs;
    switch (kind) {
    case CreationOutputKindV1::wordDocument: globs = {"*.docx", "*.doc"}; break;
    case CreationOutputKindV1::excelWorkbook: globs = {"*.xlsx", "*.xls"}; break;
    case CreationOutputKindV1::powerPointPresentation: globs = {"*.pptx", "*.ppt"}; break;
    case CreationOutputKindV1::pdfDocument: globs = {"*.pdf"}; break;
    case CreationOutputKindV1::textFile: globs = {"*.txt"}; break;
    default: break;
    }
    return {"", "导入", "", globs};
}

std::string_view importResultBannerTitle(const WorkspaceImportFeedback& feedback) {
    switch (feedback.kind) {
    case WorkspaceImportFeedbackKind::success:
    case WorkspaceImportFeedbackKind::partial: return "🎉导入完成";
    case WorkspaceImportFeedbackKind::empty: return "表格为空";
    default: return "🚫导入失败";
    }
}

std::string_view importResultBannerTitleColor(WorkspaceImportFeedbackKind kind) {
    return kind == WorkspaceImportFeedbackKind::success || kind == WorkspaceImportFeedbackKind::partial ? "#35C979"
                                                                                                      : "#D74747";
}

struct WorkbookNameImport::Run {};

WorkbookNameImport::WorkbookNameImport(MainWorkspaceViewModel& viewModel, Ports ports, WorkbookNameImportTarget target)
    : m_viewModel(viewModel), m_ports(ports), m_target(target) {}

WorkbookNameImport::~WorkbookNameImport() { *m_alive = false; }

void WorkbookNameImport::start(QWidget* window) {
    if (m_running) return;
    setRunning(true);
    auto alive = m_alive;
    m_ports.files.chooseFile(window, workbookImportFileChoice(m_target), [this, alive](std::optional<std::string>) {
        if (*alive) setRunning(false);
    });
}

void WorkbookNameImport::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    if (onRunningChanged) onRunningChanged();
}

} // namespace LQBatchRename

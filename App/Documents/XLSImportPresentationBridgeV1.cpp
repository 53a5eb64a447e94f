#include "App/Documents/XLSImportPresentationBridgeV1.h"

#include <algorithm>

namespace LQBatchRename {

using Infrastructure::WorkbookIssue;
using Infrastructure::WorkbookIssueCode;
using Infrastructure::XLSImportStatus;

namespace {

std::string titleFor(const Infrastructure::XLSImportResult& result) {
    const bool empty = std::any_of(result.issues.begin(), result.issues.end(), [](const WorkbookIssue& issue) {
        return issue.code == WorkbookIssueCode::emptyWorkbook || issue.code == WorkbookIssueCode::emptySheet;
    });
    if (empty) return "表格内容为空，请检查表格是否有误。";
    if (result.status == XLSImportStatus::blocked || result.status == XLSImportStatus::failure) return "导入失败，请重试";
    return "导入完成";
}

} // namespace

XLSImportPresentationBridgeV1::XLSImportPresentationBridgeV1(const Infrastructure::XLSImportResult& result)
    : status(result.status),
      title(titleFor(result)),
      message(title),
      selectedSheets(result.selectedSheets),
      previewRows(result.rows),
      issues(result.issues),
      blockingReason(result.blockingReason) {
    for (const WorkbookIssue& issue : result.issues) {
        if (issue.coordinate && issue.coordinate->row >= 1) problemRows.push_back(issue.coordinate->row);
    }
}

} // namespace LQBatchRename

/*
 * Chooses the words and tones a workbook import shows, from the file panel to the outcome banner.
 * Each function works from its arguments and constants alone and keeps no state. A failure reaches
 * the user by way of the exception_ptr overload, which rethrows what was captured and hands it to
 * the overload that sorts by type. The banner's title and tone are worked out separately from the
 * same feedback.
 */
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace LQBatchRename {

std::string excelImportNameFilter() {
    std::string filter;
    for (const auto extension : kExcelImportExtensions) {
        // The space goes in front of each pattern but the first, so the filter neither starts nor
        // ends with one.
        if (!filter.empty()) filter += ' ';
        filter += "*.";
        filter += extension;
    }
    return filter;
}

WorkbookImportPanelTexts workbookImportPanelTexts(WorkbookNameImportTarget target) {
    switch (target) {
    case WorkbookNameImportTarget::ruleNames:
        return {"导入文件名表格", "导入", "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；首个使用列将按行映射到当前列表。"};
    case WorkbookNameImportTarget::creationNames:
        return {"导入文件夹名称", "导入", "请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；LibreOffice Calc、WPS 表格等的文件请先另存为 Excel 格式。"};
    }
    // Reached only by a value outside the enumerators; all three texts are then empty.
    return {};
}

namespace {

// Puts the number between the two halves of the text: 9000 ends it in "EXCEL-9000）。".
std::string unparsable(int code) {
    std::string text(ExcelImportFailureText::unparsablePrefix);
    text += std::to_string(code);
    text += ExcelImportFailureText::unparsableSuffix;
    return text;
}

} // namespace

std::string excelImportFailureMessage(const std::exception& error) {
    using Failure = Infrastructure::XLSXReaderFailure;
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        switch (failure->kind) {
        case Failure::Case::encrypted: return std::string(ExcelImportFailureText::encrypted);
        case Failure::Case::corrupt: return std::string(ExcelImportFailureText::corrupt);
        case Failure::Case::unsupportedFeature: return std::string(ExcelImportFailureText::unsupportedFeature);
        case Failure::Case::readFailed:
        case Failure::Case::cancelled: return std::string(ExcelImportFailureText::readFailed);
        }
    }
    // Memory ran out on the way: the workbook is past what can be read at once.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return std::string(ExcelImportFailureText::unsupportedFeature);
    // A value counts as an errno only in the generic or system category. Stream failures are
    // system_errors too, but their numbers mean something else, so they end in the unclassified
    // code.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_code& code = system->code();
        const bool isErrno = code.category() == std::generic_category() || code.category() == std::system_category();
        if (isErrno) {
            if (code.value() == EACCES || code.value() == EPERM) {
                return std::string(ExcelImportFailureText::noReadPermission);
            }
            return unparsable(code.value());
        }
    }
    return unparsable(kExcelImportUnclassifiedErrorCode);
}

std::string excelImportFailureMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing a null pointer is undefined, so it is skipped and gets the unclassified code
        // below.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return excelImportFailureMessage(thrown);
    } catch (...) {
    }
    return unparsable(kExcelImportUnclassifiedErrorCode);
}

std::string_view importResultBannerTitle(const WorkspaceImportFeedback& feedback) {
    using Kind = WorkspaceImportFeedbackKind;
    const bool successLike = feedback.kind == Kind::success || feedback.kind == Kind::partial;
    // Problem lines decide before the kind does: an empty import that has some gets the problem
    // title, not the empty-sheet one.
    if (!feedback.problemMessages.empty()) {
        return successLike ? "⚠️部分名称未导入，请检查以下问题。" : "🚫没有可导入的有效名称，请检查以下问题。";
    }
    if (successLike) return "🎉导入完成";
    if (feedback.kind == Kind::empty) return "🚫表格内容为空，请检查表格是否有误。";
    return "🚫导入失败";
}

ImportResultBannerTone importResultBannerTitleTone(const WorkspaceImportFeedback& feedback) {
    using Kind = WorkspaceImportFeedbackKind;
    if (feedback.kind != Kind::success && feedback.kind != Kind::partial) return ImportResultBannerTone::danger;
    // Rows past the sheet's limit were left out: the names came in only in part.
    const bool cutAtTheRowLimit =
        feedback.detail && std::string_view(*feedback.detail).starts_with(WorkspaceImportFeedback::rowLimitMessage);
    // The detail affects only the tone: a success without problem lines that was cut at the limit
    // keeps the title "🎉导入完成" but in the warning tone.
    return feedback.problemMessages.empty() && !cutAtTheRowLimit ? ImportResultBannerTone::success
                                                                 : ImportResultBannerTone::warning;
}

} // namespace LQBatchRename

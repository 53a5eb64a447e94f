/*
 * Pins down the wording a user sees around a workbook import: the message for a failed read, the
 * title and colour of the result banner, and the texts of the file panel. The failure and banner
 * tests mostly work from tables, where a loop feeds each row to the function under test and
 * compares the whole text. The tests share no state, so a row or a test can be added without
 * regard to order.
 */
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <gtest/gtest.h>

#include <new>

#include <cerrno>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>

namespace LQBatchRename {
namespace {

using Infrastructure::XLSXReaderFailure;
namespace Text = ExcelImportFailureText;

// Puts an error code between the two halves of the general failure text, so "2" gives prefix, 2,
// suffix. It uses the same constants as the code under test and therefore cannot notice a change
// in their wording.
std::string unparsableWith(const std::string& code) {
    return std::string(Text::unparsablePrefix) + code + std::string(Text::unparsableSuffix);
}

TEST(ExcelImportFailureMessage, EachErrorGetsItsText) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string expected;
    };
    // The errno reaches the text when the error's category is generic or system, except for EACCES
    // and EPERM, which share the permission text. The last four rows have no such errno and get
    // 9000, even the future error, whose own code is not shown.
    const Case cases[] = {
        {"encrypted", std::make_exception_ptr(XLSXReaderFailure::encrypted()), std::string(Text::encrypted)},
        {"corrupt", std::make_exception_ptr(XLSXReaderFailure::corrupt()), std::string(Text::corrupt)},
        {"unsupported", std::make_exception_ptr(XLSXReaderFailure::unsupportedFeature()),
         std::string(Text::unsupportedFeature)},
        {"read failed", std::make_exception_ptr(XLSXReaderFailure::readFailed()), std::string(Text::readFailed)},
        {"cancelled", std::make_exception_ptr(XLSXReaderFailure::cancelled()), std::string(Text::readFailed)},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), std::string(Text::unsupportedFeature)},
        {"EACCES", std::make_exception_ptr(std::system_error(EACCES, std::generic_category())),
         std::string(Text::noReadPermission)},
        {"EPERM", std::make_exception_ptr(std::system_error(EPERM, std::system_category())),
         std::string(Text::noReadPermission)},
        {"ENOENT carries its errno", std::make_exception_ptr(std::system_error(ENOENT, std::generic_category())),
         unparsableWith("2")},
        {"EIO carries its errno", std::make_exception_ptr(std::system_error(EIO, std::system_category())),
         unparsableWith("5")},
        {"a system error of another category", std::make_exception_ptr(std::system_error(std::make_error_code(
                                                   std::future_errc::broken_promise))),
         unparsableWith("9000")},
        {"any other exception", std::make_exception_ptr(std::runtime_error("boom")), unparsableWith("9000")},
        {"not an exception at all", std::make_exception_ptr(42), unparsableWith("9000")},
        {"no error", std::exception_ptr(), unparsableWith("9000")},
    };
    // The last row passes a null exception_ptr. Rethrowing a null pointer is undefined, so the
    // function has to deal with it before it looks at the exception's type.
    for (const auto& c : cases) EXPECT_EQ(excelImportFailureMessage(c.error), c.expected) << c.name;
}

TEST(ExcelImportFailureMessage, UnparsableTextIsExact) {
    // Spelled out in full instead of built by unparsableWith, so an edit to the prefix or suffix
    // fails here. The error is also passed directly, without an exception_ptr.
    EXPECT_EQ(excelImportFailureMessage(std::system_error(260, std::generic_category())),
              "无法解析所选 Excel 文件，请用 Excel 另存为 .xlsx 后重试。若仍失败，请提供诊断日志（错误编号：EXCEL-260）。");
}

TEST(ImportResultBanner, TitleAndToneFollowKindAndProblems) {
    using Kind = WorkspaceImportFeedbackKind;
    using Tone = ImportResultBannerTone;
    struct Case {
        Kind kind;
        bool withProblems;
        const char* title;
        Tone tone;
    };
    // The kind alone does not decide the title. Success and partial always share a row's outcome,
    // and the empty kind has a title of its own only while no problems are listed.
    const Case cases[] = {
        {Kind::success, false, "🎉导入完成", Tone::success},
        {Kind::partial, false, "🎉导入完成", Tone::success},
        {Kind::blocked, false, "🚫导入失败", Tone::danger},
        {Kind::failure, false, "🚫导入失败", Tone::danger},
        {Kind::empty, false, "🚫表格内容为空，请检查表格是否有误。", Tone::danger},
        // A success that still lists problems warns (in the warning colour) rather than celebrating.
        {Kind::success, true, "⚠️部分名称未导入，请检查以下问题。", Tone::warning},
        {Kind::partial, true, "⚠️部分名称未导入，请检查以下问题。", Tone::warning},
        {Kind::empty, true, "🚫没有可导入的有效名称，请检查以下问题。", Tone::danger},
        {Kind::blocked, true, "🚫没有可导入的有效名称，请检查以下问题。", Tone::danger},
        {Kind::failure, true, "🚫没有可导入的有效名称，请检查以下问题。", Tone::danger},
    };
    for (const auto& c : cases) {
        WorkspaceImportFeedback feedback;
        feedback.kind = c.kind;
        // One message is enough, because the cases differ in whether the list is filled and not in
        // how long it is.
        if (c.withProblems) feedback.problemMessages = {"第2行格式有误：空白单元格"};
        EXPECT_EQ(importResultBannerTitle(feedback), c.title) << static_cast<int>(c.kind) << c.withProblems;
        EXPECT_EQ(importResultBannerTitleTone(feedback), c.tone) << static_cast<int>(c.kind);
    }
}

TEST(WorkbookImportPanel, OffersTheFiveWorkbookExtensions) {
    // Offering .xls does not mean it can be read: the reader refuses a legacy workbook with the
    // unsupported text, which is how the user learns about it.
    EXPECT_EQ(excelImportNameFilter(), "*.xlsx *.xlsm *.xltx *.xltm *.xls");
    EXPECT_EQ(workbookImportPanelTexts(WorkbookNameImportTarget::ruleNames).title, "导入文件名表格");
    EXPECT_EQ(workbookImportPanelTexts(WorkbookNameImportTarget::creationNames).title, "导入文件夹名称");
}

} // namespace
} // namespace LQBatchRename

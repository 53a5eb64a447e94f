/*
 * Pins the runtime error type: the case name, diagnostic code and user text of its cases, the
 * values they carry, and how they compare. One shared table drives the broad test, which also
 * looks up each code in the separate table of user texts and passes it through the diagnostic code
 * type, so the three places must agree. The narrower tests cover what a table of single examples
 * cannot show, such as a code that depends on the value held, counts inside a text, and catching
 * by base class.
 */
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace LQBatchRename;
using BatchRenameCore::CoordinatorRequestRejectionV1;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;

namespace {

// The two IDs differ just in their first group and serve as two distinct values for the same error
// case. Both literals are dereferenced straight after parsing, so they must stay valid.
const UUID kRequest = *UUID::parse("11111111-2222-4333-8444-555555555555");
const UUID kOther = *UUID::parse("99999999-2222-4333-8444-555555555555");

// The strings are plain pointers to literals, which live as long as the program, so rows can be
// kept in a static list.
struct Row {
    Error error;
    const char* caseName;
    const char* code;
    const char* text;
    const char* tableText = nullptr; // when it differs from `text`: a text that names a count
};

// Every case once, with its case name, diagnostic code and user text.
const std::vector<Row>& everyCase() {
    // Built on the first call and kept, so the returned reference stays valid. Two rows need the
    // extra table text because a number is filled in: with 39500 the error's text contains
    // "39500", while the text table holds "{count}" in the same place.
    static const std::vector<Row> rows{
        {Error::duplicateItemID("a"), "duplicateItemID", "duplicate-item-id", "项目标识重复，无法生成安全计划"},
        {Error::requestPlanMismatch(kRequest), "requestPlanMismatch", "request-plan-mismatch", "操作请求与计划不匹配"},
        {Error::missingPreview(kRequest), "missingPreview", "preview-state-missing", "预览计划已失效，请重新预览"},
        {Error::planDigestChanged(kRequest), "planDigestChanged", "plan-digest-changed", "计划摘要已变化，已拒绝执行"},
        {Error::missingExecutionResult(kRequest), "missingExecutionResult", "execution-result-missing", "执行器未返回最终业务结果"},
        {Error::submissionRejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(kRequest)), "submissionRejected",
         "submission-rejected", "重复请求完整性检查失败"},
        {Error::retryUnavailable(kRequest), "retryUnavailable", "retry-unavailable", "没有可安全重试的失败项"},
        {Error::invalidRetryRelationship(kRequest), "invalidRetryRelationship", "invalid-retry-relationship", "重试计划未绑定原操作"},
        {Error::undoUnavailable(kRequest), "undoUnavailable", "undo-unavailable", "当前结果不可安全撤销"},
        {Error::redoUnavailable(kRequest), "redoUnavailable", "redo-unavailable", "当前结果不可安全恢复，请重新预览"},
        {Error::operationFamilyUnavailable(AppOperationFamilyV1::createFolders), "operationFamilyUnavailable",
         "operation-family-unavailable", "当前操作尚未接入安全执行器"},
        {Error::sourceIsNotARegularFile("x"), "sourceIsNotARegularFile", "source-not-regular-file", "所选项目不是可安全重命名的普通文件"},
        {Error::sourceNameNotUTF8(2), "sourceNameNotUTF8", "source-name-not-utf8",
         "有 2 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试",
         "有 {count} 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试"},
        {Error::sourceIdentityUnverifiable("x"), "sourceIdentityUnverifiable", "source-identity-unverifiable", "无法验证源文件身份，请重新选择"},
        {Error::targetVolumeUnverifiable("x"), "targetVolumeUnverifiable", "target-volume-unverifiable", "无法验证目标磁盘，请重新选择"},
        {Error::targetNameTooLong("x"), "targetNameTooLong", "target-name-too-long", "生成的新文件名过长"},
        {Error::invalidTargetName("x"), "invalidTargetName", "invalid-target-name", "规则生成了无效文件名"},
        {Error::creationTargetInvalidKind("x"), "creationTargetInvalidKind", "creation-target-invalid-kind", "批量新建的目标位置必须是文件夹"},
        {Error::previewStateChanged("something-else"), "previewStateChanged", "preview-state-changed", "文件状态已变化，请重新预览"},
        {Error::emptySelection(), "emptySelection", "empty-selection", "没有可处理的项目"},
        {Error::previewRequestModeRequired(), "previewRequestModeRequired", "preview-mode-required", "规划器未返回预览请求"},
        {Error::previewItemSetMismatch(), "previewItemSetMismatch", "preview-item-set-mismatch", "计划项目与当前选择不一致"},
        {Error::runtimeNotConfigured(), "runtimeNotConfigured", "runtime-not-configured", "操作运行时尚未接入"},
        {Error::fileMoveAcrossVolumesUnsupported(), "fileMoveAcrossVolumesUnsupported", "file-cross-volume-move-unsupported",
         "暂不支持跨磁盘移动文件（如共享文件夹与本机之间），请选择“复制并改名到…”或先复制到本机再操作"},
        {Error::previewStopped(), "previewStopped", "preview-stopped", "预览已停止，未做任何更改"},
        {Error::batchTooLargeForJournal(39500), "batchTooLargeForJournal", "batch-too-large-for-journal",
         "这一批项目太多，无法完整记录每一步，未做任何更改。像这样的项目每批最多 39500 项，请分成几批后再开始",
         "这一批项目太多，无法完整记录每一步，未做任何更改。像这样的项目每批最多 {count} 项，请分成几批后再开始"},
    };
    return rows;
}

TEST(AppOperationRuntimeError, EveryCaseHasItsNameCodeAndText) {
    std::set<int> cases;
    std::set<std::string> codes;
    for (const Row& row : everyCase()) {
        // what() gives the case name, which is meant for developers; the user text comes from
        // errorDescription().
        EXPECT_STREQ(row.error.what(), row.caseName);
        EXPECT_EQ(row.error.code(), row.code) << row.caseName;
        EXPECT_EQ(row.error.errorDescription(), row.text) << row.caseName;
        // Looked up by code alone, without an error object, so a text with a count comes back with
        // its placeholder unfilled.
        EXPECT_EQ(AppOperationUserTexts::text(row.code), row.tableText ? row.tableText : row.text) << row.caseName;
        // Codes become diagnostic error codes unchanged.
        EXPECT_EQ(BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(row.code).rawValue(), row.code);
        // Kinds and codes are gathered in sets, where a repeated entry would not add to the size.
        cases.insert(static_cast<int>(row.error.kind));
        codes.insert(row.code);
    }
    // The table has 26 rows, so 26 distinct kinds means no case is listed twice, and the same
    // number of codes means no two cases share one.
    EXPECT_EQ(cases.size(), 26u);
    EXPECT_EQ(codes.size(), 26u);
}

// This case holds a code as its value. The four codes listed first pass through as the diagnostic
// code; other values become the general "preview-state-changed". Text is chosen separately: the
// three destination codes have their own, while "cross-volume-move-unsupported" keeps its code but
// shows the general text.
TEST(AppOperationRuntimeError, PreviewStateChangedPicksItsTextAndCodeByExactCode) {
    struct Case {
        std::string code;
        std::string diagnosticCode;
        std::string text;
    };
    // The last three rows show that the match is exact: a capital P, an empty code, and a code
    // with "file-" in front, which belongs to a different error case, are all treated as unknown.
    const std::vector<Case> cases{
        {"processing-destination-authorization-required", "processing-destination-authorization-required",
         "目标文件夹尚未授权，请重新选择目标文件夹并允许访问"},
        {"processing-destination-identity-changed", "processing-destination-identity-changed", "目标文件夹已变化，请重新选择目标文件夹"},
        {"processing-destination-required", "processing-destination-required", "目标文件夹不存在或尚未选择，请重新选择目标文件夹"},
        {"cross-volume-move-unsupported", "cross-volume-move-unsupported", "文件状态已变化，请重新预览"},
        {"Processing-destination-required", "preview-state-changed", "文件状态已变化，请重新预览"},
        {"", "preview-state-changed", "文件状态已变化，请重新预览"},
        {"file-cross-volume-move-unsupported", "preview-state-changed", "文件状态已变化，请重新预览"},
    };
    for (const Case& c : cases) {
        const Error error = Error::previewStateChanged(c.code);
        EXPECT_EQ(error.code(), c.diagnosticCode) << c.code;
        EXPECT_EQ(error.errorDescription(), c.text) << c.code;
    }
}

TEST(AppOperationRuntimeError, AnItemCountIsNamedInItsText) {
    EXPECT_EQ(Error::sourceNameNotUTF8(1).errorDescription(),
              "有 1 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试");
    EXPECT_EQ(Error::sourceNameNotUTF8(10000).itemCount(), 10000u);
    // The count is part of the value, so 1 and 2 items are different errors.
    EXPECT_NE(Error::sourceNameNotUTF8(1), Error::sourceNameNotUTF8(2));
    // A number held as text is not an item count.
    EXPECT_EQ(Error::sourceIsNotARegularFile("3").itemCount(), std::nullopt);
}

TEST(AppOperationRuntimeError, ValuesNeverReachTheUserText) {
    // A full path and an empty name give the same sentence, so paths and IDs held by these errors
    // do not show up in it. Item counts are the values that do.
    EXPECT_EQ(Error::invalidTargetName("/home/me/a.txt").errorDescription(), Error::invalidTargetName("").errorDescription());
    EXPECT_EQ(Error::undoUnavailable(kRequest).errorDescription(), Error::undoUnavailable(kOther).errorDescription());
}

TEST(AppOperationRuntimeError, EqualityGoesByCaseAndValue) {
    EXPECT_EQ(Error::undoUnavailable(kRequest), Error::undoUnavailable(kRequest));
    EXPECT_NE(Error::undoUnavailable(kRequest), Error::undoUnavailable(kOther));
    // The same ID under another case is a different error, and the next line shows the same for
    // equal text.
    EXPECT_NE(Error::undoUnavailable(kRequest), Error::redoUnavailable(kRequest));
    EXPECT_NE(Error::invalidTargetName("a"), Error::targetNameTooLong("a"));
    // Text values are compared with regard to letter case.
    EXPECT_NE(Error::invalidTargetName("a"), Error::invalidTargetName("A"));
    EXPECT_NE(Error::operationFamilyUnavailable(AppOperationFamilyV1::createFiles),
              Error::operationFamilyUnavailable(AppOperationFamilyV1::createFolders));
    // A rejection compares by its reason only.
    EXPECT_EQ(Error::submissionRejected(CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kRequest)),
              Error::submissionRejected(CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kOther)));
    // With the request ID the same on both sides, it is the reason that makes these differ.
    EXPECT_NE(Error::submissionRejected(CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kRequest)),
              Error::submissionRejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(kRequest)));
}

// Each accessor answers just for cases that hold that kind of value. Otherwise it gives an empty
// optional, or a null pointer in the case of text(), so callers must check before dereferencing.
TEST(AppOperationRuntimeError, ExposesItsValue) {
    EXPECT_EQ(Error::missingPreview(kRequest).requestID(), kRequest);
    EXPECT_EQ(*Error::duplicateItemID("item-3").text(), "item-3");
    EXPECT_EQ(Error::operationFamilyUnavailable(AppOperationFamilyV1::attributes).family(), AppOperationFamilyV1::attributes);
    EXPECT_EQ(Error::submissionRejected(CoordinatorRequestRejectionV1::planDigestIntegrityConflict(kRequest)).rejectionReason(),
              CoordinatorRequestRejectionV1::Case::planDigestIntegrityConflict);
    EXPECT_FALSE(Error::emptySelection().requestID());
    EXPECT_EQ(Error::emptySelection().text(), nullptr);
}

TEST(AppOperationRuntimeError, IsThrownAndCaughtAsATypedError) {
    try {
        // Thrown as the concrete type and caught by reference to the base, so the object is not
        // sliced and its case can still be recovered.
        throw Error::runtimeNotConfigured();
    } catch (const BatchRenameCore::LQError& error) {
        EXPECT_STREQ(error.what(), "runtimeNotConfigured");
        // A reference cast throws std::bad_cast if the caught object were some other error, which
        // would fail the test.
        EXPECT_EQ(dynamic_cast<const Error&>(error), Error::runtimeNotConfigured());
    }
}

} // namespace

#include "App/Documents/XLSImportPresentationBridgeV1.h"

#include <gtest/gtest.h>

using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;

namespace {

WorkbookIssue issueAt(WorkbookIssueCode code, std::optional<std::int64_t> row) {
    std::optional<WorkbookCoordinate> at;
    if (row) at = WorkbookCoordinate{"S", *row, 0};
    return WorkbookIssue{code, WorkbookIssueSeverity::warning, at, true, "m"};
}

} // namespace

struct BridgeCase {
    const char* name;
    XLSImportResult result;
    std::string title;
    std::vector<std::int64_t> problemRows;
};

class XLSImportPresentationBridge : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(XLSImportPresentationBridge, ChoosesTheTextAndListsProblemRows) {
    const BridgeCase& c = GetParam();
    const XLSImportPresentationBridgeV1 bridge(c.result);
    EXPECT_EQ(bridge.title, c.title);
    EXPECT_EQ(bridge.message, c.title);
    EXPECT_EQ(bridge.problemRows, c.problemRows);
    EXPECT_EQ(bridge.status, c.result.status);
    EXPECT_EQ(bridge.previewRows, c.result.rows);
    EXPECT_EQ(bridge.issues, c.result.issues);
    EXPECT_EQ(bridge.selectedSheets, c.result.selectedSheets);
    EXPECT_EQ(bridge.blockingReason, c.result.blockingReason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XLSImportPresentationBridge,
    ::testing::Values(
        BridgeCase{"BlockedWithoutDecoder",
                   {XLSImportStatus::blocked, {}, {}, {}, XLSImportBlockReason::decoderUnavailable},
                   "导入失败，请重试", {}},
        BridgeCase{"EmptySheetWinsOverImportedRows",
                   {XLSImportStatus::partial, {"A", "B"},
                    {WorkbookRow{"B", 2, {WorkbookCell{{"B", 2, 1}, "N", WorkbookCellValue::text("x")}}}},
                    {issueAt(WorkbookIssueCode::emptySheet, 0)}, std::nullopt},
                   "表格内容为空，请检查表格是否有误。", {}},
        BridgeCase{"RepeatsKeptInIssueOrder",
                   {XLSImportStatus::partial, {"S"}, {},
                    {issueAt(WorkbookIssueCode::invalidCell, 5), issueAt(WorkbookIssueCode::invalidCell, 5),
                     issueAt(WorkbookIssueCode::invalidRow, 2), issueAt(WorkbookIssueCode::readFailed, std::nullopt)},
                    std::nullopt},
                   "导入完成", {5, 5, 2}},
        BridgeCase{"Failure", {XLSImportStatus::failure, {}, {}, {issueAt(WorkbookIssueCode::corruptWorkbook, std::nullopt)}, std::nullopt},
                   "导入失败，请重试", {}},
        BridgeCase{"Success", {XLSImportStatus::success, {}, {}, {}, std::nullopt}, "导入完成", {}}),
    [](const auto& info) { return std::string(info.param.name); });

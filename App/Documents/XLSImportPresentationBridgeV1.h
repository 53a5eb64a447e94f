#pragma once

#include "Infrastructure/Documents/XLSX/LegacyXLSImport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What a view shows of a legacy .xls import: one title that doubles as the message, the rows to
// preview, and the row numbers that have problems (in issue order, repeats kept).
struct XLSImportPresentationBridgeV1 {
    Infrastructure::XLSImportStatus status;
    std::string title;
    std::string message;
    std::vector<std::string> selectedSheets;
    std::vector<Infrastructure::WorkbookRow> previewRows;
    std::vector<Infrastructure::WorkbookIssue> issues;
    std::vector<std::int64_t> problemRows;
    std::optional<Infrastructure::XLSImportBlockReason> blockingReason;

    explicit XLSImportPresentationBridgeV1(const Infrastructure::XLSImportResult& result);

    friend bool operator==(const XLSImportPresentationBridgeV1&, const XLSImportPresentationBridgeV1&) = default;
};

} // namespace LQBatchRename

// The workbook reader over a whole .xlsx file: container, workbook part, relationships, shared
// strings, styles and every sheet, under the standard decode limits (with less parse work:
// XLSXFuzzLimits.h).

#include "FuzzSupport.h"
#include "XLSXFuzzLimits.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LQFuzz::Expecting<XLSXReaderFailure>::run([&] {
        XLSXDecodeBudget budget(LQFuzz::xlsxFuzzDecodeLimits());
        const XLSXDecodedWorkbook workbook =
            FoundationXLSXWorkbookReader::decode(std::string(LQFuzz::bytesOf(data, size)), budget);
        LQFuzz::require(budget.sheets() <= budget.limits().sheetCount && budget.cells() <= budget.limits().cellCount &&
                            budget.decodedBytes() <= budget.limits().decodedBytes,
                        "a workbook decoded past its limits");
        LQFuzz::require(!workbook.sheets.empty(), "a workbook decoded without a sheet");
    });
    return 0;
}

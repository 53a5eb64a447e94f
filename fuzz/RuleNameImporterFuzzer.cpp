// The rule-name importer over a worksheet's cells: the worksheet part is read against the shared
// strings and styles the input holds (fixed ones when it holds none, fuzz/XLSXFuzzWorksheet.h),
// laid into a one-sheet workbook, and its names imported with a row limit the first byte chooses. Entry n is row n, with no gaps, and every valid name passes the
// importer's own check.

#include "FuzzSupport.h"
#include "XLSXFuzzWorksheet.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int64_t rowLimit = data[0] == 0 ? XLSXRuleNameImporter::maximumRowCount : data[0];
    XLSXDecodedWorkbook workbook;
    LQFuzz::Expecting<XLSXReaderFailure>::run([&] {
        const LQFuzz::XLSXWorksheetInput input = LQFuzz::readXLSXWorksheetInput(
            LQFuzz::bytesOf(data + 1, size - 1), {"name", "", "a/b", "CON", std::string(300, 'x'), "\xff"}, false);
        workbook.sheets.push_back({"Sheet1", WorksheetRows::parse(input.worksheet, input.sharedStrings, input.numberFormats)});
    });
    if (workbook.sheets.empty()) return 0;

    const XLSXRuleNameImportResult result = XLSXRuleNameImporter().importNames(workbook, 0, rowLimit);
    LQFuzz::require(static_cast<std::int64_t>(result.names.size()) <= rowLimit, "more names than the row limit");
    for (std::size_t i = 0; i < result.names.size(); ++i) {
        const XLSXImportedRuleName& name = result.names[i];
        LQFuzz::require(name.sourceRow == static_cast<std::int64_t>(i) + 1, "an imported list has a gap");
        if (name.isValid())
            LQFuzz::require(!XLSXRuleNameImporter::validate(name.value).has_value(), "an invalid name was imported");
    }
    LQFuzz::require(XLSXRuleNameImporter().importNames(workbook, 1, rowLimit).names.empty(),
                    "a missing sheet gave names");
    return 0;
}

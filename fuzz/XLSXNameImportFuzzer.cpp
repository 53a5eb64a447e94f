// The path the rule editor takes with a workbook the user picks: the whole .xlsx file decoded
// under the standard limits (with less parse work: XLSXFuzzLimits.h), then the names of each
// sheet imported with the editor's row limit.
// Entries are consecutive rows from row 1 (row 2 below an extraction's header), the list stops at
// the limit, and every valid name passes the importer's own check.

#include "FuzzSupport.h"
#include "XLSXFuzzLimits.h"
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include <optional>

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<XLSXDecodedWorkbook> workbook;
    LQFuzz::Expecting<XLSXReaderFailure>::run(
        [&] {
            XLSXDecodeBudget budget(LQFuzz::xlsxFuzzDecodeLimits());
            workbook = FoundationXLSXWorkbookReader::decode(std::string(LQFuzz::bytesOf(data, size)), budget);
        });
    if (!workbook) return 0;

    constexpr std::int64_t rowLimit = XLSXRuleNameImporter::maximumRowCount;
    const XLSXRuleNameImporter importer;
    for (std::size_t sheet = 0; sheet < workbook->sheets.size(); ++sheet) {
        const XLSXRuleNameImportResult result = importer.importNames(*workbook, static_cast<std::int64_t>(sheet), rowLimit);
        LQFuzz::require(result.sheetName == workbook->sheets[sheet].name, "names were imported under another sheet's name");
        LQFuzz::require(static_cast<std::int64_t>(result.names.size()) <= rowLimit, "more names than the row limit");
        // A list starts at row 1, or at row 2 below the header an extraction writes.
        const std::int64_t firstRow = result.names.empty() ? 1 : result.names.front().sourceRow;
        LQFuzz::require(firstRow == 1 || firstRow == 2, "an imported list starts elsewhere than row 1 or below a header");
        for (std::size_t i = 0; i < result.names.size(); ++i) {
            const XLSXImportedRuleName& name = result.names[i];
            LQFuzz::require(name.sourceRow == static_cast<std::int64_t>(i) + firstRow, "an imported list has a gap");
            if (name.isValid())
                LQFuzz::require(!XLSXRuleNameImporter::validate(name.value).has_value(), "an invalid name was imported");
            // A row never keeps more text than a file name can hold, whatever its shared string.
            LQFuzz::require(name.value.size() <= 255, "a row kept a text longer than a file name");
        }
    }
    LQFuzz::require(importer.importNames(*workbook, static_cast<std::int64_t>(workbook->sheets.size()), rowLimit).names.empty(),
                    "a missing sheet gave names");
    return 0;
}

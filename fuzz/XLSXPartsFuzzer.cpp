// The XML parts of a workbook, each read on its own (no container in the way): the first byte
// chooses the part, the rest is its XML. A worksheet comes with its own shared strings and styles
// when the input holds them (fuzz/XLSXFuzzWorksheet.h).

#include "FuzzSupport.h"
#include "XLSXFuzzLimits.h"
#include "XLSXFuzzStyles.h"
#include "XLSXFuzzWorksheet.h"
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view xml = LQFuzz::bytesOf(data + 1, size - 1);
    LQFuzz::Expecting<XLSXReaderFailure>::run([&] {
        XLSXDecodeBudget budget(LQFuzz::xlsxFuzzDecodeLimits());
        switch (data[0] % 6) {
        case 0: {
            const auto manifest = WorkbookSheetManifest::parse(xml, budget);
            LQFuzz::require(!manifest.sheets.empty(), "a workbook part without a usable sheet was accepted");
            break;
        }
        case 1: {
            const auto relationships = WorkbookRelationships::parse(xml, budget);
            for (const auto& [id, relationship] : relationships.relationships)
                normalizedWorkbookTarget(relationship.target);
            break;
        }
        case 2: XLSXSharedStrings::parse(xml); break;
        case 3: {
            const auto formats = XLSXNumberFormats::parse(xml, (data[0] & 0x80) != 0, budget);
            for (std::int64_t style = -1; style < 4; ++style) formats.displayText("45123.5", "n", style);
            break;
        }
        case 4: {
            const LQFuzz::XLSXWorksheetInput input = LQFuzz::readXLSXWorksheetInput(xml, {"a", "b"}, (data[0] & 0x80) != 0);
            WorksheetRows::parse(input.worksheet, input.sharedStrings, input.numberFormats);
            break;
        }
        case 5:
            if (const auto target = normalizedWorkbookTarget(xml))
                LQFuzz::require(SafeXLSXZIPArchive::isSafe(*target), "a relationship target left the package");
            break;
        }
    });
    return 0;
}

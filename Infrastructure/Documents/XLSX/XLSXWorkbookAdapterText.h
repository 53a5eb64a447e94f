#pragma once

// The text of a decoded cell value, shared by the workbook adapter and the rule-name importer.
// Trimming is Packages/Support/TextTrimming.h's, as everywhere else.

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include <optional>
#include <string>

namespace LQBatchRename::Infrastructure::WorkbookText {

// The plain decimal text, the UTC date-time, "true"/"false" of a decoded value; nothing for
// formulas, invalid and blank values and for dates that cannot be written with a four-digit year.
std::optional<std::string> plainValueText(const XLSXDecodedValue& value);

} // namespace LQBatchRename::Infrastructure::WorkbookText

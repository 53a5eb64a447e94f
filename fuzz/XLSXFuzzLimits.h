#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"

namespace LQFuzz {

// The decode limits the workbook targets read under: the program's, with a tenth of its parse
// work. The instrumented targets read many times slower than the program, so a workbook refused
// at the program's work limit (a few seconds there) would take about as long as the fuzzer's
// time-out per input; at a tenth it is refused within a few seconds, and the seeds and the
// workbooks the program writes read far within it.
inline LQBatchRename::Infrastructure::XLSXDecodeLimits xlsxFuzzDecodeLimits() {
    LQBatchRename::Infrastructure::XLSXDecodeLimits limits;
    limits.parseWork = LQBatchRename::Infrastructure::XLSXDecodeLimits::maximumParseWork / 10;
    return limits;
}

} // namespace LQFuzz

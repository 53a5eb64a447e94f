#pragma once

// A worksheet part with the shared strings and styles it is read against, all three from the
// fuzzed input: `worksheet [NUL sharedStrings [NUL styles]]`. A part left out is a fixed one, so
// an input of a worksheet alone still reads; a part given is read by the workbook's own readers
// (their errors propagate), so long format codes, strings referenced many times and odd styles
// are reached. XML holds no NUL byte, so the split never cuts a well-formed part.

#include "XLSXFuzzStyles.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

#include <string>
#include <string_view>
#include <vector>

namespace LQFuzz {

struct XLSXWorksheetInput {
    std::string_view worksheet;
    LQBatchRename::Infrastructure::XLSXSharedStringTable sharedStrings;
    LQBatchRename::Infrastructure::XLSXNumberFormats numberFormats;
};

// Splits `bytes` and reads the given string table and styles (the styles under a budget of the
// standard limits, as a workbook's decode charges them). Throws XLSXReaderFailure.
inline XLSXWorksheetInput readXLSXWorksheetInput(std::string_view bytes, std::vector<std::string> fixedStrings,
                                                bool uses1904DateSystem) {
    using namespace LQBatchRename::Infrastructure;
    XLSXWorksheetInput input;
    const std::size_t first = bytes.find('\0');
    input.worksheet = bytes.substr(0, first);
    if (first == std::string_view::npos) {
        input.sharedStrings = XLSXSharedStringTable(std::move(fixedStrings));
        input.numberFormats = XLSXNumberFormats::parse(kXLSXStyles, uses1904DateSystem);
        return input;
    }
    const std::string_view rest = bytes.substr(first + 1);
    const std::size_t second = rest.find('\0');
    input.sharedStrings = XLSXSharedStringTable(XLSXSharedStrings::parse(rest.substr(0, second)));
    XLSXDecodeBudget budget;
    input.numberFormats = second == std::string_view::npos
                              ? XLSXNumberFormats::parse(kXLSXStyles, uses1904DateSystem, budget)
                              : XLSXNumberFormats::parse(rest.substr(second + 1), uses1904DateSystem, budget);
    return input;
}

} // namespace LQFuzz

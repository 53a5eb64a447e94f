/*
 * Turns decoded rows into one line of text, so a test can compare a whole sheet with a single
 * string. rows joins what row returns, and row calls value for the content of its cells.
 */
#pragma once

// Compact, readable descriptions of decoded rows for expectations:
//   "1{1=text:a 2=boolean:true 3=number:3.5|00003}"  and a "!" after the row number when the
//   row has an error.

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include <string>
#include <vector>

namespace DecodedDescription {

inline std::string value(const LQBatchRename::Infrastructure::XLSXDecodedValue& v) {
    using Kind = LQBatchRename::Infrastructure::XLSXDecodedValue::Kind;
    switch (v.kind()) {
    case Kind::text: return "text:" + v.string();
    case Kind::number: return "number:" + v.number().plainText();
    case Kind::boolean: return v.boolean() ? "boolean:true" : "boolean:false";
    case Kind::date: return "date:" + v.date().iso8601InternetDateTime();
    case Kind::formula: return "formula:" + v.string();
    case Kind::invalid: return "invalid:" + v.string();
    case Kind::blank: return "blank";
    }
    // Reached when the kind is none of those listed; leaving out a default lets a compiler warn
    // about an unhandled enumerator.
    return "?";
}

inline std::string row(const LQBatchRename::Infrastructure::XLSXDecodedRow& r) {
    std::string out = std::to_string(r.row) + (r.hasRowError ? "!" : "") + "{";
    for (std::size_t i = 0; i < r.cells.size(); ++i) {
        const auto& cell = r.cells[i];
        if (i > 0) out += " ";
        out += std::to_string(cell.column) + "=" + value(cell.value);
        if (cell.displayText) out += "|" + *cell.displayText;
    }
    return out + "}";
}

inline std::string rows(const std::vector<LQBatchRename::Infrastructure::XLSXDecodedRow>& rs) {
    std::string out;
    // row returns at least a number and braces, so out is empty only before the first row and no
    // leading space appears.
    for (const auto& r : rs) out += (out.empty() ? "" : " ") + row(r);
    return out;
}

} // namespace DecodedDescription

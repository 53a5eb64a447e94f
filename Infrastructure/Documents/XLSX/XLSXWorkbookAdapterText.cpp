/*
 * Turns a decoded cell value into text by switching on its kind, with an empty result standing for
 * a value that has no plain text.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapterText.h"

namespace LQBatchRename::Infrastructure::WorkbookText {

std::optional<std::string> plainValueText(const XLSXDecodedValue& value) {
    switch (value.kind()) {
    case XLSXDecodedValue::Kind::text: return value.string();
    case XLSXDecodedValue::Kind::number: return value.number().plainText();
    case XLSXDecodedValue::Kind::boolean: return std::string(value.boolean() ? "true" : "false");
    case XLSXDecodedValue::Kind::date: {
        std::string iso = value.date().iso8601InternetDateTime();
        if (iso.empty()) return std::nullopt;
        return iso;
    }
    case XLSXDecodedValue::Kind::formula:
    case XLSXDecodedValue::Kind::invalid:
    case XLSXDecodedValue::Kind::blank: return std::nullopt;
    }
    // Follows a switch that names its kinds without a default, so a value outside them also gives
    // nothing.
    return std::nullopt;
}

} // namespace LQBatchRename::Infrastructure::WorkbookText

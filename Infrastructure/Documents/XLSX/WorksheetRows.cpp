#include "Infrastructure/Documents/XLSX/XLSXCalendar.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include <limits>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t successor(std::int64_t value) { return value == kInt64Max ? value : value + 1; }

class WorksheetRowsParser final : public XLSXXMLHandler {
public:
    enum class Capture { nowhere, value, formula, inlineText };

    WorksheetRowsParser(const std::vector<std::string>& sharedStrings, const XLSXNumberFormats& numberFormats)
        : m_sharedStrings(sharedStrings), m_numberFormats(numberFormats) {}

    std::vector<XLSXDecodedRow> rows;

    void startElement(std::string_view name, const Attributes& attributes) override {
        if (name == "c") {
            startCell(attributes);
        } else if (name == "v") {
            m_capture = Capture::value;
        } else if (name == "f") {
            m_capture = Capture::formula;
        } else if (name == "t") {
            if (m_cellType == "inlineStr") m_capture = Capture::inlineText;
        } else if (name == "row") {
            startRow(attributes);
        }
    }

    void endElement(std::string_view name) override {
        if (name == "v" || name == "f" || name == "t") {
            m_capture = Capture::nowhere;
        } else if (name == "c") {
            endCell();
        } else if (name == "row") {
            rows.push_back({m_rowNumber, std::move(m_cells), m_rowHasError});
            m_cells.clear();
        }
    }

    void characters(std::string_view text) override {
        switch (m_capture) {
        case Capture::value: m_rawValue.append(text); break;
        case Capture::formula: m_formula.append(text); break;
        case Capture::inlineText: m_inlineText.append(text); break;
        case Capture::nowhere: break;
        }
    }

private:
    void startRow(const Attributes& attributes) {
        long long number = 0;
        const char* reference = attributes.find("r");
        if (reference && XLSXXML::parseInteger(reference, number)) {
            m_rowNumber = number;
        } else {
            m_rowNumber = rows.empty() ? 1 : successor(rows.back().row);
        }
        m_cells.clear();
        m_rowHasError = false;
    }

    void startCell(const Attributes& attributes) {
        const char* type = attributes.find("t");
        m_cellType = type ? type : "";
        long long style = 0;
        const char* styleText = attributes.find("s");
        m_styleIndex = styleText && XLSXXML::parseInteger(styleText, style) ? style : 0;
        if (const auto column = WorksheetRows::column(attributes.find("r"))) {
            m_column = *column;
        } else {
            m_column = m_cells.empty() ? 1 : successor(m_cells.back().column);
        }
        m_rawValue.clear();
        m_formula.clear();
        m_inlineText.clear();
        m_capture = Capture::nowhere;
    }

    void endCell() {
        XLSXDecodedValue value = decodedCellValue();
        if (value.kind() == XLSXDecodedValue::Kind::invalid) m_rowHasError = true;
        m_cells.push_back({m_column, std::move(value), m_numberFormats.displayText(m_rawValue, m_cellType, m_styleIndex)});
    }

    XLSXDecodedValue decodedCellValue() const {
        if (!m_formula.empty() && m_rawValue.empty()) return XLSXDecodedValue::formula(m_formula);
        if (m_cellType == "s") {
            long long index = 0;
            if (XLSXXML::parseInteger(m_rawValue, index) && index >= 0 &&
                static_cast<unsigned long long>(index) < m_sharedStrings.size()) {
                return XLSXDecodedValue::text(m_sharedStrings[static_cast<std::size_t>(index)]);
            }
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidSharedStringIndex);
        }
        if (m_cellType == "inlineStr") {
            return m_inlineText.empty() ? XLSXDecodedValue::blank() : XLSXDecodedValue::text(m_inlineText);
        }
        if (m_cellType == "str") {
            return m_rawValue.empty() ? XLSXDecodedValue::blank() : XLSXDecodedValue::text(m_rawValue);
        }
        if (m_cellType == "b") {
            if (m_rawValue == "1") return XLSXDecodedValue::boolean(true);
            if (m_rawValue == "0") return XLSXDecodedValue::boolean(false);
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidBoolean);
        }
        if (m_cellType == "e") return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidCellError);
        if (m_cellType == "d") {
            if (const auto seconds = XLSXCalendar::parseInternetDateTime(m_rawValue)) {
                return XLSXDecodedValue::date(XLSXInstant{*seconds});
            }
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidDate);
        }
        if (m_rawValue.empty()) return XLSXDecodedValue::blank();
        if (const auto number = XLSXDecimal::parse(m_rawValue)) return XLSXDecodedValue::number(*number);
        return XLSXDecodedValue::text(m_rawValue);
    }

    const std::vector<std::string>& m_sharedStrings;
    const XLSXNumberFormats& m_numberFormats;

    std::int64_t m_rowNumber = 0;
    std::vector<XLSXDecodedCell> m_cells;
    bool m_rowHasError = false;
    std::int64_t m_column = 0;
    std::string m_cellType;
    std::int64_t m_styleIndex = 0;
    std::string m_rawValue;
    std::string m_formula;
    std::string m_inlineText;
    Capture m_capture = Capture::nowhere;
};

} // namespace

namespace WorksheetRows {

std::vector<XLSXDecodedRow> parse(std::string_view bytes, const std::vector<std::string>& sharedStrings,
                                  const XLSXNumberFormats& numberFormats) {
    WorksheetRowsParser parser(sharedStrings, numberFormats);
    XLSXXML::parse(bytes, parser);
    return std::move(parser.rows);
}

std::optional<std::int64_t> column(const char* reference) {
    if (!reference) return std::nullopt;
    std::int64_t column = 0;
    bool sawLetter = false;
    for (const char* p = reference; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        if (column > (kInt64Max - 26) / 26) return std::nullopt; // too many letters to count
        column = column * 26 + (c - 'A' + 1);
        sawLetter = true;
    }
    if (!sawLetter) return std::nullopt;
    return column;
}

} // namespace WorksheetRows

} // namespace LQBatchRename::Infrastructure

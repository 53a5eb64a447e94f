#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXCalendar.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t successor(std::int64_t value) { return value == kInt64Max ? value : value + 1; }

// The cell types the decoding tells apart ("t" attribute, matched exactly); any other type reads
// like a cell without one.
enum class CellType { none, n, s, inlineStr, str, b, e, d, other };

CellType cellType(const char* text) {
    const std::string_view type(text);
    if (type.empty()) return CellType::none;
    if (type == "s") return CellType::s;
    if (type == "n") return CellType::n;
    if (type == "inlineStr") return CellType::inlineStr;
    if (type == "str") return CellType::str;
    if (type == "b") return CellType::b;
    if (type == "e") return CellType::e;
    if (type == "d") return CellType::d;
    return CellType::other;
}

// Whether an attribute name is exactly the one-letter `letter`.
bool isName(const char* name, char letter) { return name[0] == letter && name[1] == '\0'; }

// The row count a `dimension` reference ("A1:C200" -> 200) announces, or 0 when it does not read.
std::int64_t announcedRowCount(const char* reference) {
    if (!reference) return 0;
    std::string_view text(reference);
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) text.remove_prefix(colon + 1);
    const std::size_t digits = text.find_first_of("0123456789");
    if (digits == std::string_view::npos) return 0;
    long long rows = 0;
    return XLSXXML::parseInteger(text.substr(digits), rows) && rows > 0 ? rows : 0;
}

class WorksheetRowsParser final : public XLSXXMLHandler {
public:
    enum class Capture { nowhere, value, formula, inlineText };

    WorksheetRowsParser(const XLSXSharedStringTable& sharedStrings, const XLSXNumberFormats& numberFormats,
                        XLSXDecodeBudget& budget, std::size_t partBytes)
        : m_sharedStrings(sharedStrings), m_numberFormats(numberFormats), m_budget(budget), m_partBytes(partBytes) {}

    std::vector<XLSXDecodedRow> rows;

    void startElement(std::string_view name, const Attributes& attributes) override {
        if (name == "c") {
            startCell(attributes);
        } else if (name == "v") {
            m_capture = Capture::value;
        } else if (name == "f") {
            m_capture = Capture::formula;
        } else if (name == "t") {
            if (m_cellType == CellType::inlineStr) m_capture = Capture::inlineText;
        } else if (name == "row") {
            startRow(attributes);
        } else if (name == "dimension") {
            reserveRows(attributes.find("ref"));
        }
    }

    void endElement(std::string_view name) override {
        if (name == "v" || name == "f" || name == "t") {
            m_capture = Capture::nowhere;
        } else if (name == "c") {
            endCell();
        } else if (name == "row") {
            // The scratch list keeps its capacity for the next row; the row gets an exact copy
            // (its cells were charged as they were decoded).
            std::vector<XLSXDecodedCell> cells;
            cells.reserve(m_cells.size());
            std::move(m_cells.begin(), m_cells.end(), std::back_inserter(cells));
            makeRoomForOneMore(rows);
            rows.push_back({m_rowNumber, std::move(cells), m_rowHasError});
            m_cells.clear();
        }
    }

    // Captured text is charged before it is kept, as the room it takes grows, so a text never
    // grows past the budget; what the cell does not keep is given back when it ends.
    void characters(std::string_view text) override {
        switch (m_capture) {
        case Capture::value: gather(m_rawValue, m_rawValueCharged, text); break;
        case Capture::formula: gather(m_formula, m_formulaCharged, text); break;
        case Capture::inlineText: gather(m_inlineText, m_inlineTextCharged, text); break;
        case Capture::nowhere: break;
        }
    }

private:
    // Appends to a capture, growing it by doubling: the new block is charged before it is taken
    // (both blocks are held while the text moves) and the old one given back after, so the budget
    // holds the room the capture takes at its peak, not only its text. The few KiB a reused
    // capture keeps between cells are not charged.
    void gather(std::string& capture, std::size_t& charged, std::string_view text) {
        const std::size_t needed = capture.size() + text.size();
        if (needed > capture.capacity()) {
            const std::size_t grown = std::max({needed, capture.capacity() * 2, std::size_t{64}});
            m_budget.chargeBytes(grown);
            capture.reserve(grown);
            m_budget.release(charged);
            m_capturedBytes += grown - charged;
            charged = grown;
        }
        capture.append(text);
    }

    // Grows a list by doubling, charging the new block before it is taken (both blocks are held
    // while the elements move) and giving the old one back after, so the budget holds what the
    // lists occupy at their peak.
    template <typename Element>
    void makeRoomForOneMore(std::vector<Element>& list) {
        if (list.size() < list.capacity()) return;
        const std::size_t old = list.capacity();
        const std::size_t grown = std::max<std::size_t>(16, old * 2);
        m_budget.chargeGrowth(grown, sizeof(Element));
        list.reserve(grown);
        m_budget.releaseGrowth(old, sizeof(Element));
    }

    // The sheet's own announcement of its size saves growing the row list step by step. It is
    // only a hint: never more rows than the part could hold or the budget has room for, and
    // nothing once rows have arrived.
    void reserveRows(const char* reference) {
        constexpr std::int64_t kSmallestRowBytes = 16;
        constexpr std::int64_t kMostRows = 1'048'576;
        if (!rows.empty()) return;
        const std::int64_t fit = static_cast<std::int64_t>(m_partBytes) / kSmallestRowBytes;
        const auto count = static_cast<std::size_t>(std::min({announcedRowCount(reference), fit, kMostRows}));
        if (count <= rows.capacity()) return;
        const std::size_t bytes = count * sizeof(XLSXDecodedRow);
        if (!m_budget.hasRoomFor(bytes)) return;
        const std::size_t old = rows.capacity();
        m_budget.chargeBytes(bytes);
        rows.reserve(count);
        m_budget.releaseGrowth(old, sizeof(XLSXDecodedRow));
    }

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
        const char* type = nullptr;
        const char* styleText = nullptr;
        const char* reference = nullptr;
        attributes.forEach([&](const char* name, const char* value) {
            if (isName(name, 't')) {
                if (!type) type = value;
            } else if (isName(name, 's')) {
                if (!styleText) styleText = value;
            } else if (isName(name, 'r')) {
                if (!reference) reference = value;
            }
        });
        m_cellType = type ? cellType(type) : CellType::none;
        long long style = 0;
        m_styleIndex = styleText && XLSXXML::parseInteger(styleText, style) ? style : 0;
        if (const auto column = WorksheetRows::column(reference)) {
            m_column = *column;
        } else {
            m_column = m_cells.empty() ? 1 : successor(m_cells.back().column);
        }
        m_rawValue.clear();
        m_formula.clear();
        m_inlineText.clear();
        m_capturedBytes = 0;
        m_rawValueCharged = m_formulaCharged = m_inlineTextCharged = 0;
        m_capture = Capture::nowhere;
    }

    // The shape of a style's number format, read at most once per style in this part.
    XLSXNumberFormats::Shape styleShape(std::int64_t styleIndex) {
        const std::size_t styles = m_numberFormats.cellFormats.size();
        if (styleIndex < 0 || static_cast<std::size_t>(styleIndex) >= styles) return {};
        if (m_shapes.empty()) {
            m_budget.chargeBytes(styles * sizeof(m_shapes.front()));
            m_shapes.resize(styles);
        }
        auto& shape = m_shapes[static_cast<std::size_t>(styleIndex)];
        if (!shape) shape = m_numberFormats.shapeOfStyle(styleIndex);
        return *shape;
    }

    // A capture the cell did not keep keeps no large buffer either: its charge was given back.
    static void dropLargeScratch(std::string& scratch) {
        constexpr std::size_t kKeptScratchBytes = 4'096;
        if (scratch.capacity() > kKeptScratchBytes) std::string().swap(scratch);
    }

    void endCell() {
        // A cell is charged for itself and the texts only it holds (its row copy included); a
        // shared string or reason code costs it nothing.
        std::size_t ownedTextBytes = 0;
        XLSXDecodedValue value = decodedCellValue(ownedTextBytes);
        if (value.kind() == XLSXDecodedValue::Kind::invalid) m_rowHasError = true;
        // Only plain numeric cells with a value can have a display text.
        std::optional<std::string> displayText;
        if (!m_rawValue.empty() && (m_cellType == CellType::none || m_cellType == CellType::n)) {
            displayText = m_numberFormats.displayText(m_rawValue, m_cellType == CellType::n ? "n" : "", styleShape(m_styleIndex));
        }
        // The captures go back; the text the cell keeps is charged for the room it holds.
        m_budget.release(m_capturedBytes);
        m_capturedBytes = 0;
        m_rawValueCharged = m_formulaCharged = m_inlineTextCharged = 0;
        m_budget.chargeBytes(ownedTextBytes);
        dropLargeScratch(m_rawValue);
        dropLargeScratch(m_formula);
        dropLargeScratch(m_inlineText);
        m_budget.chargeCell(sizeof(XLSXDecodedCell) + (displayText ? displayText->size() : 0));
        makeRoomForOneMore(m_cells);
        m_cells.push_back({m_column, std::move(value), std::move(displayText)});
    }

    // The value of the open cell; `ownedTextBytes` is the length of a text it holds alone. A
    // formula, inline or "str" text is moved out of its capture, which the display text never
    // reads, so a long one is never held twice.
    XLSXDecodedValue decodedCellValue(std::size_t& ownedTextBytes) {
        if (!m_formula.empty() && m_rawValue.empty()) {
            ownedTextBytes = m_formula.capacity();
            return XLSXDecodedValue::formula(std::move(m_formula));
        }
        switch (m_cellType) {
        case CellType::s: {
            long long index = 0;
            if (XLSXXML::parseInteger(m_rawValue, index) && index >= 0 &&
                static_cast<unsigned long long>(index) < m_sharedStrings.size()) {
                return XLSXDecodedValue::text(m_sharedStrings.at(static_cast<std::size_t>(index)));
            }
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidSharedStringIndex);
        }
        case CellType::inlineStr:
            if (m_inlineText.empty()) return XLSXDecodedValue::blank();
            XLSXXML::decodeEscapedText(m_inlineText);
            ownedTextBytes = m_inlineText.capacity();
            return XLSXDecodedValue::text(std::move(m_inlineText));
        case CellType::str:
            if (m_rawValue.empty()) return XLSXDecodedValue::blank();
            XLSXXML::decodeEscapedText(m_rawValue);
            ownedTextBytes = m_rawValue.capacity();
            return XLSXDecodedValue::text(std::move(m_rawValue));
        case CellType::b:
            if (m_rawValue == "1") return XLSXDecodedValue::boolean(true);
            if (m_rawValue == "0") return XLSXDecodedValue::boolean(false);
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidBoolean);
        case CellType::e: return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidCellError);
        case CellType::d:
            if (const auto seconds = XLSXCalendar::parseInternetDateTime(m_rawValue)) {
                return XLSXDecodedValue::date(XLSXInstant{*seconds});
            }
            return XLSXDecodedValue::invalid(XLSXDecodedValue::invalidDate);
        case CellType::none:
        case CellType::n:
        case CellType::other: break;
        }
        if (m_rawValue.empty()) return XLSXDecodedValue::blank();
        if (const auto number = XLSXDecimal::parse(m_rawValue)) return XLSXDecodedValue::number(*number);
        ownedTextBytes = m_rawValue.size();
        return XLSXDecodedValue::text(m_rawValue);
    }

    const XLSXSharedStringTable& m_sharedStrings;
    const XLSXNumberFormats& m_numberFormats;
    XLSXDecodeBudget& m_budget;
    std::size_t m_partBytes = 0;

    std::int64_t m_rowNumber = 0;
    std::vector<XLSXDecodedCell> m_cells; // the current row's cells; a scratch list reused by every row
    bool m_rowHasError = false;
    std::int64_t m_column = 0;
    CellType m_cellType = CellType::none;
    std::int64_t m_styleIndex = 0;
    std::string m_rawValue;
    std::string m_formula;
    std::string m_inlineText;
    std::size_t m_capturedBytes = 0; // room of the open cell's captures charged as they grew
    std::size_t m_rawValueCharged = 0;
    std::size_t m_formulaCharged = 0;
    std::size_t m_inlineTextCharged = 0;
    Capture m_capture = Capture::nowhere;
    std::vector<std::optional<XLSXNumberFormats::Shape>> m_shapes; // by style index, once needed
};

} // namespace

namespace WorksheetRows {

std::vector<XLSXDecodedRow> parse(std::string_view bytes, const XLSXSharedStringTable& sharedStrings,
                                  const XLSXNumberFormats& numberFormats) {
    XLSXDecodeBudget budget;
    WorksheetRowsParser parser(sharedStrings, numberFormats, budget, bytes.size());
    XLSXXML::parse(bytes, parser, &budget);
    return std::move(parser.rows);
}

std::optional<std::vector<XLSXDecodedRow>> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                 const XLSXSharedStringTable& sharedStrings,
                                                 const XLSXNumberFormats& numberFormats, XLSXDecodeBudget& budget) {
    WorksheetRowsParser parser(sharedStrings, numberFormats, budget, archive.entrySize(path).value_or(0));
    if (!parseArchivePart(archive, path, parser, budget)) return std::nullopt;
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

/*
 * Reads the shared strings and number formats of a workbook and uses the formats to show a raw
 * cell number as a date, a time or zero-padded digits. Two handlers collect strings and formats
 * from parse events, charging the budget before they store anything. For a cell, the style index
 * leads to a format id, the id to a format code, the code to a Shape, and displayText applies that
 * shape to the raw text. Nothing is returned where a format has no special display, so the caller
 * keeps the plain value.
 */
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"

#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXCalendar.h"
#include "Infrastructure/Documents/XLSX/XLSXDecimal.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace LQBatchRename::Infrastructure {

namespace {

// Makes room for one more element, growing the list by doubling and charging its new block
// before it is taken (both blocks are held while the elements move), so the budget holds what the
// list occupies at its peak.
template <typename Element>
void makeRoomForOneMore(std::vector<Element>& list, XLSXDecodeBudget& budget) {
    // Must run right before each push_back, so that the push itself never reallocates uncharged.
    if (list.size() < list.capacity()) return;
    // Capacities run 16, 32, 64 and so on. Growing from 16 to 32 briefly charges 48 elements,
    // until the old 16 are released.
    const std::size_t grown = std::max<std::size_t>(16, list.capacity() * 2);
    budget.chargeGrowth(grown, sizeof(Element));
    const std::size_t old = list.capacity();
    list.reserve(grown);
    budget.releaseGrowth(old, sizeof(Element));
}

// Joins the text of every t element inside one si into a single string. An si without text still
// adds an empty string, because cells refer to strings by position.
class SharedStringsParser final : public XLSXXMLHandler {
public:
    explicit SharedStringsParser(XLSXDecodeBudget& budget) : m_budget(budget) {}

    std::vector<std::string> strings;

    void startElement(std::string_view name, const Attributes&) override {
        if (name == "si") {
            m_isInsideItem = true;
            m_current.clear();
        } else if (name == "t" && m_isInsideItem) {
            m_isCapturingText = true;
        }
    }
    void endElement(std::string_view name) override {
        if (name == "t") {
            m_isCapturingText = false;
        } else if (name == "si") {
            // The text itself was charged as it arrived; the list by its capacity.
            makeRoomForOneMore(strings, m_budget);
            // Decoded only once the item is complete, so an escape split between two pieces of
            // character data is seen whole.
            XLSXXML::decodeEscapedText(m_current);
            strings.push_back(std::move(m_current));
            // A moved-from string has unspecified contents, so it is cleared explicitly.
            m_current.clear();
            m_isInsideItem = false;
        }
    }
    // Charged before it is kept, piece by piece, so a text never grows past the budget.
    void characters(std::string_view text) override {
        // Drops character data outside t, such as the whitespace between elements.
        if (!m_isCapturingText) return;
        m_budget.chargeBytes(text.size());
        m_current.append(text);
    }

private:
    XLSXDecodeBudget& m_budget;
    bool m_isInsideItem = false;
    bool m_isCapturingText = false;
    std::string m_current;
};

// A missing attribute and one that is not an integer give the same result: nothing.
std::optional<std::int64_t> integerAttribute(const XLSXXMLHandler::Attributes& attributes, std::string_view name) {
    const char* raw = attributes.find(name);
    long long value = 0;
    if (!raw || !XLSXXML::parseInteger(raw, value)) return std::nullopt;
    return value;
}

// Collects custom format codes by id, and the format id of each cell style by position. xf
// elements count only inside cellXfs, since a style sheet also lists them under cellStyleXfs, and
// those would shift the positions that cells refer to.
class NumberFormatsParser final : public XLSXXMLHandler {
public:
    explicit NumberFormatsParser(XLSXDecodeBudget& budget) : m_budget(budget) {}

    XLSXNumberFormats formats;

    void startElement(std::string_view name, const Attributes& attributes) override {
        if (name == "cellXfs") {
            m_isInsideCellFormats = true;
        } else if (name == "numFmt") {
            const auto id = integerAttribute(attributes, "numFmtId");
            const char* code = attributes.find("formatCode");
            if (!id || !code) return;
            // Measured no further than the longest code kept; a longer one is kept empty (general).
            const std::size_t length = ::strnlen(code, XLSXNumberFormats::maximumFormatCodeLength + 1);
            // Measuring one character past the limit is enough to tell a code that just fits from
            // one that is too long.
            const std::size_t kept = length > XLSXNumberFormats::maximumFormatCodeLength ? 0 : length;
            // Charged before the map entry is made. A repeated id is charged again although it
            // replaces the earlier code.
            m_budget.chargeBytes(sizeof(std::pair<const std::int64_t, std::string>) + XLSXDecodeBudget::mapNodeBytes + kept);
            formats.customFormats[*id].assign(code, kept);
        } else if (name == "xf" && m_isInsideCellFormats) {
            makeRoomForOneMore(formats.cellFormats, m_budget);
            // An xf without a readable id is stored as 0 rather than skipped, which keeps later
            // style indexes aligned.
            formats.cellFormats.push_back(integerAttribute(attributes, "numFmtId").value_or(0));
        }
    }
    void endElement(std::string_view name) override {
        if (name == "cellXfs") m_isInsideCellFormats = false;
    }
    void characters(std::string_view) override {}

private:
    XLSXDecodeBudget& m_budget;
    bool m_isInsideCellFormats = false;
};

// Brings a code into the one spelling the shape tests search for: ASCII letters in lower case,
// quotes and backslashes removed. "YYYY\-MM\-DD" becomes "yyyy-mm-dd".
std::string normalizedCode(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    for (const char c : code) {
        if (c == '"' || c == '\\') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The gap between |x| and the next larger double, used as the scale of rounding error.
double ulp(double x) {
    const double a = std::fabs(x);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// The instant of a serial day number. A product that lies within a few units in the last place
// of a whole second is binary residue of the serial (a time such as 10:00:00 written as the
// nearest double) and is taken as that second; any larger fraction of a second is dropped later.
double secondsOfSerial(double serial, bool uses1904DateSystem) {
    const double seconds = XLSXCalendar::secondsFromSerial(serial, uses1904DateSystem);
    const double nearest = std::round(seconds);
    // The serial's rounding error grows by 86400 when turned into seconds, and the product adds
    // its own. Near serial 45000 the tolerance is about 3.5 microseconds. Without it a time just
    // below a whole second would display one second early, as the calendar rounds down.
    const double residue = 4 * (ulp(serial) * 86'400.0 + ulp(seconds));
    return std::fabs(seconds - nearest) <= residue ? nearest : seconds;
}

std::optional<double> readDouble(std::string_view raw) {
    if (raw.empty()) return std::nullopt;
    const char* begin = raw.data();
    const char* end = raw.data() + raw.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be used up. from_chars also reads "inf" and "nan", which the finite
    // check turns away.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

XLSXNumberFormats XLSXNumberFormats::parse(std::string_view bytes, bool uses1904DateSystem) {
    // A budget of its own with the default limits and a stop token that never fires.
    XLSXDecodeBudget budget;
    return parse(bytes, uses1904DateSystem, budget);
}

XLSXNumberFormats XLSXNumberFormats::parse(std::string_view bytes, bool uses1904DateSystem, XLSXDecodeBudget& budget) {
    NumberFormatsParser parser(budget);
    XLSXXML::parse(bytes, parser, &budget);
    parser.formats.uses1904DateSystem = uses1904DateSystem;
    // A member is not moved implicitly on return; without std::move the map and the list would be
    // copied.
    return std::move(parser.formats);
}

std::optional<XLSXNumberFormats> XLSXNumberFormats::parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                          bool uses1904DateSystem, XLSXDecodeBudget& budget) {
    NumberFormatsParser parser(budget);
    // When the part could not be parsed into the handler, the half-filled formats are discarded
    // with it.
    if (!parseArchivePart(archive, path, parser, budget)) return std::nullopt;
    parser.formats.uses1904DateSystem = uses1904DateSystem;
    return std::move(parser.formats);
}

// The views point at string literals and stay valid for the whole program. An id without an entry,
// such as 0, gives nothing, which shapeOfStyle turns into general.
std::optional<std::string_view> XLSXNumberFormats::builtInFormatCode(std::int64_t id) {
    switch (id) {
    case 14: return "m/d/yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 49: return "@";
    default: return std::nullopt;
    }
}

// Expects a normalized code. "mm" alone does not count because it can also mean minutes: "mm:ss"
// is no date, while "d-mmm" matches through "-mm".
bool XLSXNumberFormats::isDateFormat(std::string_view code) {
    return contains(code, "yy") || contains(code, "dd") || contains(code, "mm/") || contains(code, "/mm") ||
           contains(code, "mm-") || contains(code, "-mm");
}

// Expects a normalized code too. "mm:ss" and "mmss.0" are recognized by their seconds, "h:mm" by
// its hour.
bool XLSXNumberFormats::isTimeFormat(std::string_view code) {
    return contains(code, "h") || contains(code, "ss") || contains(code, "am/pm");
}

XLSXNumberFormats::Shape XLSXNumberFormats::shapeOfCode(std::string_view code) {
    if (code.size() > maximumFormatCodeLength) return {};
    const std::string normalized = normalizedCode(code);
    const bool isDate = isDateFormat(normalized);
    const bool isTime = isTimeFormat(normalized);
    // Both tests can hold at once, as for "m/d/yy h:mm", so the combined case has to come before
    // the single ones.
    if (isDate && isTime) return {Shape::Kind::dateAndTime};
    if (isDate) return {Shape::Kind::date};
    if (isTime) return {Shape::Kind::time};
    // Only a run of two or more zeros pads: "00000" gives width 5, while "0" and "0.00" stay
    // general.
    if (normalized.size() < 2 || normalized.find_first_not_of('0') != std::string::npos) return {};
    return {Shape::Kind::zeroPadded, normalized.size()};
}

XLSXNumberFormats::Shape XLSXNumberFormats::shapeOfStyle(std::int64_t styleIndex) const {
    // A style index outside the list, negative ones included, is treated as general.
    if (styleIndex < 0 || styleIndex >= static_cast<std::int64_t>(cellFormats.size())) return {};
    const std::int64_t formatID = cellFormats[static_cast<std::size_t>(styleIndex)];
    // The workbook's own definition wins over the built-in code with the same id. A custom code
    // kept empty for its length therefore ends as general and does not fall back to the built-in
    // one.
    if (const auto custom = customFormats.find(formatID); custom != customFormats.end()) return shapeOfCode(custom->second);
    if (const auto builtIn = builtInFormatCode(formatID)) return shapeOfCode(*builtIn);
    return {};
}

std::optional<std::string> XLSXNumberFormats::displayText(std::string_view rawValue, std::string_view cellType,
                                                          std::int64_t styleIndex) const {
    return displayText(rawValue, cellType, shapeOfStyle(styleIndex));
}

std::optional<std::string> XLSXNumberFormats::displayText(std::string_view rawValue, std::string_view cellType,
                                                          const Shape& shape) const {
    if (shape.kind == Shape::Kind::general) return std::nullopt;
    // Only numeric cells are formatted: those with no type or with type "n".
    if (rawValue.empty() || !(cellType.empty() || cellType == "n")) return std::nullopt;
    // Checked for every shape, so dates also accept only the strict decimal syntax, and the
    // zero-padded branch gets the exact digits.
    const auto number = XLSXDecimal::parse(rawValue);
    if (!number) return std::nullopt;

    if (shape.kind != Shape::Kind::zeroPadded) {
        const auto serial = readDouble(rawValue);
        if (!serial) return std::nullopt;
        // In the 1900 system 45413.5 becomes (45413.5 - 25569) × 86400 = 1714564800 seconds, shown
        // as 2024-05-01T12:00:00 for a date and time.
        const auto civil = XLSXCalendar::civilFromSeconds(secondsOfSerial(*serial, uses1904DateSystem));
        if (!civil) return std::nullopt;
        if (shape.kind == Shape::Kind::dateAndTime) return XLSXCalendar::formatDate(*civil) + "T" + XLSXCalendar::formatTime(*civil);
        if (shape.kind == Shape::Kind::date) return XLSXCalendar::formatDate(*civil);
        return XLSXCalendar::formatTime(*civil);
    }

    if (!number->isWhole()) return std::nullopt;
    // Integer digits counted from the parts, so a huge exponent is never written out just to be
    // measured: 3E3 has 1 digit plus exponent 3, which makes 4.
    const std::int64_t digitCount =
        number->isZero() ? 1 : static_cast<std::int64_t>(number->coefficientDigits().size()) + number->exponent();
    // A number that already fills the width needs no padding. This also keeps the subtraction
    // below from wrapping.
    if (digitCount >= static_cast<std::int64_t>(shape.width)) return std::nullopt;
    std::string digits = number->plainText();
    // The sign is taken off and put in front of the zeros: -42 with "00000" becomes "-00042". The
    // width counts digits only.
    if (number->isNegative()) digits.erase(0, 1);
    std::string out = number->isNegative() ? "-" : "";
    out.append(shape.width - digits.size(), '0');
    out += digits;
    return out;
}

// The strings move into one immutable shared vector, so pointers to its elements stay valid as
// long as any owner remains.
XLSXSharedStringTable::XLSXSharedStringTable(std::vector<std::string> strings)
    : m_strings(std::make_shared<const std::vector<std::string>>(std::move(strings))) {}

std::shared_ptr<const std::string> XLSXSharedStringTable::at(std::size_t index) const {
    // Shares the ownership of the whole table; no allocation per reference.
    return std::shared_ptr<const std::string>(m_strings, &(*m_strings)[index]);
}

namespace XLSXSharedStrings {

// Runs under its own default budget, for bytes already in memory.
std::vector<std::string> parse(std::string_view bytes) {
    XLSXDecodeBudget budget;
    SharedStringsParser parser(budget);
    XLSXXML::parse(bytes, parser, &budget);
    return std::move(parser.strings);
}

std::optional<std::vector<std::string>> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                              XLSXDecodeBudget& budget) {
    SharedStringsParser parser(budget);
    // A part that could not be parsed gives nothing, which stays distinct from a table with no
    // strings.
    if (!parseArchivePart(archive, path, parser, budget)) return std::nullopt;
    return std::move(parser.strings);
}

} // namespace XLSXSharedStrings

} // namespace LQBatchRename::Infrastructure

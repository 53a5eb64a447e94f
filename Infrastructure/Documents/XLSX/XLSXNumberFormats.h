#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

class SafeXLSXZIPArchive;
class XLSXDecodeBudget;

// The number formats of a workbook's style part and its date system: enough to show a numeric
// cell as a date, a time or a zero-padded number.
struct XLSXNumberFormats {
    std::vector<std::int64_t> cellFormats;            // number format id per `xf` of `cellXfs`, by style index
    std::map<std::int64_t, std::string> customFormats; // `numFmt` codes by id
    bool uses1904DateSystem = false;

    // No cell formats, no custom formats, 1900 date system.
    static XLSXNumberFormats empty() { return {}; }

    // Reads the style part. Throws corrupt when it is not well-formed.
    static XLSXNumberFormats parse(std::string_view bytes, bool uses1904DateSystem);
    // The same, charging the formats it keeps to `budget` (unsupportedFeature past its limits).
    static XLSXNumberFormats parse(std::string_view bytes, bool uses1904DateSystem, XLSXDecodeBudget& budget);
    // The same for the entry `path` of `archive`, never held whole; nothing when there is none.
    static std::optional<XLSXNumberFormats> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                                  bool uses1904DateSystem, XLSXDecodeBudget& budget);

    // The code of a built-in format id (14-22, 45-47, 49), or nothing.
    static std::optional<std::string_view> builtInFormatCode(std::int64_t id);

    // On a normalised code (quotes and backslashes removed, lower case): plain substring tests.
    static bool isDateFormat(std::string_view normalizedCode);
    static bool isTimeFormat(std::string_view normalizedCode);

    // The longest format code that is kept and read. The style part keeps a longer code as an
    // empty one, which reads as the general format: a format code only decides how a number is
    // shown, so the cell still reads as its plain number and the rest of the workbook is unharmed,
    // while the code is never copied nor scanned again. Spreadsheet programs write no longer codes.
    static constexpr std::size_t maximumFormatCodeLength = 255;

    // What a format code shows a number as: read once per code, not per cell.
    struct Shape {
        enum class Kind : std::uint8_t { general, date, time, dateAndTime, zeroPadded };
        Kind kind = Kind::general;
        std::size_t width = 0; // zeroPadded: the digits shown
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    // The shape of a code; a code past maximumFormatCodeLength is general.
    static Shape shapeOfCode(std::string_view code);
    // The shape of a style's number format; general for a style or format id it does not know.
    Shape shapeOfStyle(std::int64_t styleIndex) const;

    // The cell as its format shows it, for date, time and zero-padded number formats only;
    // nothing otherwise. Never fails.
    std::optional<std::string> displayText(std::string_view rawValue, std::string_view cellType,
                                           std::int64_t styleIndex) const;
    // The same with the style's shape already read (shapeOfStyle).
    std::optional<std::string> displayText(std::string_view rawValue, std::string_view cellType, const Shape& shape) const;

    friend bool operator==(const XLSXNumberFormats&, const XLSXNumberFormats&) = default;
};

// The workbook's shared strings, held once: a cell that refers to one holds that string itself,
// not a copy. Copies of the table share it.
class XLSXSharedStringTable {
public:
    XLSXSharedStringTable() = default; // no strings
    explicit XLSXSharedStringTable(std::vector<std::string> strings);

    std::size_t size() const { return m_strings ? m_strings->size() : 0; }
    // The string at `index` (below size()); it keeps the table alive.
    std::shared_ptr<const std::string> at(std::size_t index) const;

private:
    std::shared_ptr<const std::vector<std::string>> m_strings;
};

namespace XLSXSharedStrings {

// The shared-string table: the n-th `si` item's text at index n, each the concatenation of every
// `t` inside the item (plain text, rich-text runs and phonetic runs alike), untrimmed. Throws
// corrupt when the part is not well-formed.
std::vector<std::string> parse(std::string_view bytes);

// The same for the entry `path` of `archive`, inflated and parsed piece by piece, charging every
// string and the parse work to `budget`; nothing when there is no such entry. Throws as
// SafeXLSXZIPArchive::data() and parse(), and unsupportedFeature past the budget's limits.
std::optional<std::vector<std::string>> parse(const SafeXLSXZIPArchive& archive, std::string_view path,
                                              XLSXDecodeBudget& budget);

} // namespace XLSXSharedStrings

} // namespace LQBatchRename::Infrastructure

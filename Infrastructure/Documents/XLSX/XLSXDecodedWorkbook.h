#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecimal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace LQBatchRename::Infrastructure {

// An instant in time as seconds from 1970-01-01T00:00:00 UTC. Compared by instant.
struct XLSXInstant {
    double secondsSince1970 = 0;

    // "2024-05-01T08:30:00Z": UTC, whole seconds (a fraction of a second is dropped, never
    // rounded up). Empty for an instant outside the years 0001 to 9999 or not finite.
    std::string iso8601InternetDateTime() const;
    // "2024-05-01": the UTC calendar date. Empty outside the years 0001 to 9999.
    std::string iso8601FullDate() const;

    friend bool operator==(const XLSXInstant&, const XLSXInstant&) = default;
};

// The typed value of one decoded cell: seven cases.
class XLSXDecodedValue {
public:
    enum class Kind { text, number, boolean, date, formula, invalid, blank };

    // Reason codes of `invalid` values.
    static constexpr const char* invalidSharedStringIndex = "shared-string-index";
    static constexpr const char* invalidBoolean = "boolean";
    static constexpr const char* invalidCellError = "cell-error";
    static constexpr const char* invalidDate = "date";

    XLSXDecodedValue() = default; // blank

    static XLSXDecodedValue text(std::string value);
    static XLSXDecodedValue number(XLSXDecimal value);
    static XLSXDecodedValue boolean(bool value);
    static XLSXDecodedValue date(XLSXInstant value);
    static XLSXDecodedValue formula(std::string formulaText);
    static XLSXDecodedValue invalid(std::string reason);
    static XLSXDecodedValue blank() { return {}; }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }

    // Payload accessors; each requires the matching kind (asserted).
    // The string of `text`, the formula text of `formula`, the reason code of `invalid`.
    const std::string& string() const;
    const XLSXDecimal& number() const;
    bool boolean() const;
    XLSXInstant date() const;

    friend bool operator==(const XLSXDecodedValue&, const XLSXDecodedValue&) = default;

private:
    struct Text { std::string value; friend bool operator==(const Text&, const Text&) = default; };
    struct Number { XLSXDecimal value; friend bool operator==(const Number&, const Number&) = default; };
    struct Boolean { bool value = false; friend bool operator==(const Boolean&, const Boolean&) = default; };
    struct Date { XLSXInstant value; friend bool operator==(const Date&, const Date&) = default; };
    struct Formula { std::string value; friend bool operator==(const Formula&, const Formula&) = default; };
    struct Invalid { std::string value; friend bool operator==(const Invalid&, const Invalid&) = default; };
    struct Blank { friend bool operator==(const Blank&, const Blank&) = default; };
    // Alternative order follows Kind.
    using Storage = std::variant<Text, Number, Boolean, Date, Formula, Invalid, Blank>;

    explicit XLSXDecodedValue(Storage storage) : m_storage(std::move(storage)) {}
    Storage m_storage{Blank{}};
};

struct XLSXDecodedCell {
    std::int64_t column = 0; // 1-based, A = 1
    XLSXDecodedValue value;
    // The cell as its number format shows it; only for date, time and zero-padded formats.
    std::optional<std::string> displayText;
    friend bool operator==(const XLSXDecodedCell&, const XLSXDecodedCell&) = default;
};

struct XLSXDecodedRow {
    std::int64_t row = 0; // 1-based as in the file
    std::vector<XLSXDecodedCell> cells; // document order
    bool hasRowError = false; // some cell of the row decoded to `invalid`
    friend bool operator==(const XLSXDecodedRow&, const XLSXDecodedRow&) = default;
};

struct XLSXDecodedSheet {
    std::string name;
    std::vector<XLSXDecodedRow> rows; // document order
    friend bool operator==(const XLSXDecodedSheet&, const XLSXDecodedSheet&) = default;
};

struct XLSXDecodedWorkbook {
    std::vector<XLSXDecodedSheet> sheets; // order of the workbook part's sheet list
    friend bool operator==(const XLSXDecodedWorkbook&, const XLSXDecodedWorkbook&) = default;
};

} // namespace LQBatchRename::Infrastructure

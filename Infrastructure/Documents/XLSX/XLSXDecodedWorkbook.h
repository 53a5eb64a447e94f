#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecimal.h"

#include <cstdint>
#include <memory>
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

// The typed value of one decoded cell: seven cases. A `text` is either the value's own string or
// a shared one: every cell that refers to the same shared string holds that one immutable string,
// not a copy. The reason codes of `invalid` exist once. Values compare by content.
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
    // A text held elsewhere too (a shared string); `value` must not be null.
    static XLSXDecodedValue text(std::shared_ptr<const std::string> value);
    static XLSXDecodedValue number(XLSXDecimal value);
    static XLSXDecodedValue boolean(bool value);
    static XLSXDecodedValue date(XLSXInstant value);
    static XLSXDecodedValue formula(std::string formulaText);
    static XLSXDecodedValue invalid(std::string reason);
    static XLSXDecodedValue blank() { return {}; }

    Kind kind() const {
        return m_storage.index() == kSharedTextIndex ? Kind::text : static_cast<Kind>(m_storage.index());
    }

    // Payload accessors; each requires the matching kind (asserted).
    // The string of `text`, the formula text of `formula`, the reason code of `invalid`.
    const std::string& string() const;
    const XLSXDecimal& number() const;
    bool boolean() const;
    XLSXInstant date() const;

    // Same case and equal payloads; an own and a shared text are equal when their strings are.
    friend bool operator==(const XLSXDecodedValue& a, const XLSXDecodedValue& b);

private:
    // An immutable string that other values may hold too, compared by content (a moved-from
    // one reads as empty).
    struct SharedString {
        std::shared_ptr<const std::string> value;
        const std::string& text() const;
        friend bool operator==(const SharedString& a, const SharedString& b) {
            return a.value == b.value || a.text() == b.text();
        }
    };
    struct Text { std::string value; friend bool operator==(const Text&, const Text&) = default; };
    struct Number { XLSXDecimal value; friend bool operator==(const Number&, const Number&) = default; };
    struct Boolean { bool value = false; friend bool operator==(const Boolean&, const Boolean&) = default; };
    struct Date { XLSXInstant value; friend bool operator==(const Date&, const Date&) = default; };
    struct Formula { std::string value; friend bool operator==(const Formula&, const Formula&) = default; };
    struct Invalid : SharedString {};
    struct Blank { friend bool operator==(const Blank&, const Blank&) = default; };
    struct SharedText : SharedString {};
    // Alternative order follows Kind; a shared text comes last and is a `text` too.
    using Storage = std::variant<Text, Number, Boolean, Date, Formula, Invalid, Blank, SharedText>;
    static constexpr std::size_t kSharedTextIndex = 7;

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

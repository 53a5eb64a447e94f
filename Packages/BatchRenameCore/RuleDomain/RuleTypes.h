#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace BatchRenameCore {

// Value types of the rename rules. Text is UTF-8; wherever a rule value holds text, equality
// compares canonically (a precomposed and a decomposed «é» are equal).

// A point in time, in milliseconds since 1970.
using RuleDate = std::chrono::sys_time<std::chrono::milliseconds>;

// The time zone that date sequences are written in, by its IANA identifier ("Asia/Shanghai",
// "UTC", "GMT+08:00"). An identifier the time-zone database does not know formats as GMT.
struct RuleTimeZone {
    std::string identifier;

    // The host's zone as it is now ($TZ, else /etc/localtime).
    static RuleTimeZone current();

    friend bool operator==(const RuleTimeZone&, const RuleTimeZone&) = default;
};

// One item as the rule pipeline sees it.
struct RuleInput {
    std::string baseName{};      // the name without its extension; a folder's whole name
    std::string extensionName{}; // without the dot; empty when there is none
    bool isDirectory = false;
    std::string importedBaseName{}; // the name imported from a name table (only the `imported` edit reads it)
    std::optional<RuleDate> creationDate{};
    std::optional<RuleDate> modificationDate{};

    friend bool operator==(const RuleInput& a, const RuleInput& b);
};

// Where inserted text goes. Offsets count UTF-16 code units.
struct RulePosition {
    struct Offset {
        std::int64_t index = 0;
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    struct Beginning {
        friend bool operator==(const Beginning&, const Beginning&) = default;
    };
    struct End {
        friend bool operator==(const End&, const End&) = default;
    };

    std::variant<Offset, Beginning, End> value = End{};

    static RulePosition offset(std::int64_t index) { return {Offset{index}}; }
    static RulePosition beginning() { return {Beginning{}}; }
    static RulePosition end() { return {End{}}; }

    friend bool operator==(const RulePosition&, const RulePosition&) = default;
};

// The one edit applied to a name part. Alternatives are in declaration order of the cases.
struct NameEdit {
    struct Insert {
        std::string text;
        RulePosition position;
        friend bool operator==(const Insert& a, const Insert& b);
    };
    struct ReplaceAll {
        std::string with;
        friend bool operator==(const ReplaceAll& a, const ReplaceAll& b);
    };
    // Literal, case-sensitive text, never a regular expression.
    struct ReplaceMatches {
        std::string pattern;
        std::string with;
        friend bool operator==(const ReplaceMatches& a, const ReplaceMatches& b);
    };
    struct Delete {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        bool fromEnd = false;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    struct DeleteMatches {
        std::string text;
        friend bool operator==(const DeleteMatches& a, const DeleteMatches& b);
    };
    struct DeleteRegularExpression {
        std::string pattern;
        friend bool operator==(const DeleteRegularExpression& a, const DeleteRegularExpression& b);
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Imported {
        friend bool operator==(const Imported&, const Imported&) = default;
    };

    std::variant<Insert, ReplaceAll, ReplaceMatches, Delete, DeleteMatches, DeleteRegularExpression, None, Imported>
        value = None{};

    static NameEdit insert(std::string text, RulePosition position) { return {Insert{std::move(text), position}}; }
    static NameEdit replaceAll(std::string with) { return {ReplaceAll{std::move(with)}}; }
    static NameEdit replaceMatches(std::string pattern, std::string with) {
        return {ReplaceMatches{std::move(pattern), std::move(with)}};
    }
    static NameEdit deleteRange(std::int64_t offset, std::int64_t length, bool fromEnd) {
        return {Delete{offset, length, fromEnd}};
    }
    static NameEdit deleteMatches(std::string text) { return {DeleteMatches{std::move(text)}}; }
    static NameEdit deleteRegularExpression(std::string pattern) {
        return {DeleteRegularExpression{std::move(pattern)}};
    }
    static NameEdit none() { return {None{}}; }
    static NameEdit imported() { return {Imported{}}; }

    friend bool operator==(const NameEdit&, const NameEdit&) = default;
};

// Where a sequence text goes: inserted at a position, or in place of the whole part.
struct SequencePlacement {
    struct Insert {
        RulePosition position;
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    struct ReplaceAll {
        friend bool operator==(const ReplaceAll&, const ReplaceAll&) = default;
    };

    std::variant<Insert, ReplaceAll> value = ReplaceAll{};

    static SequencePlacement insert(RulePosition position) { return {Insert{position}}; }
    static SequencePlacement replaceAll() { return {ReplaceAll{}}; }

    friend bool operator==(const SequencePlacement&, const SequencePlacement&) = default;
};

enum class RuleDateSource { current, creation, modification };

// Stored by callers as text: rawValue(source), fromRawValue<RuleDateSource>(text).
inline constexpr std::array kRuleDateSourceRaw{
    std::pair{RuleDateSource::current, std::string_view{"current"}},
    std::pair{RuleDateSource::creation, std::string_view{"creation"}},
    std::pair{RuleDateSource::modification, std::string_view{"modification"}},
};
template <>
struct RawValueTable<RuleDateSource> {
    static constexpr const auto& entries = kRuleDateSourceRaw;
};

// Fixed date patterns; the raw values 0 to 6 are persisted by callers.
enum class WindowsDateFormat : std::int64_t {
    dashedDate = 0,      // "yyyy-MM-dd"
    chineseDate = 1,     // "yyyy年M月d日"
    compactDate = 2,     // "yyyyMMdd"
    quotedTime = 3,      // "yyyy-MM-dd HH''mm''ss"
    dashedDateTime = 4,  // "yyyy-MM-dd-HH-mm-ss"
    chineseDateTime = 5, // "yyyy年MM月dd日 HH时mm分ss秒"
    compactDateTime = 6, // "yyyyMMddHHmmss"
};

inline constexpr std::array kWindowsDateFormatAllCases{
    WindowsDateFormat::dashedDate,     WindowsDateFormat::chineseDate,     WindowsDateFormat::compactDate,
    WindowsDateFormat::quotedTime,     WindowsDateFormat::dashedDateTime,  WindowsDateFormat::chineseDateTime,
    WindowsDateFormat::compactDateTime,
};

constexpr std::int64_t rawValue(WindowsDateFormat format) { return static_cast<std::int64_t>(format); }
// 0 to 6; no value for any other integer.
std::optional<WindowsDateFormat> windowsDateFormatFromRawValue(std::int64_t rawValue);
// The date pattern (Unicode date-format syntax; '' is one literal apostrophe).
std::string_view datePattern(WindowsDateFormat format);

// The sequence text of one name part, carrying the value of one item.
struct SequenceRule {
    struct Number {
        std::int64_t value = 0;
        std::int64_t minimumWidth = 0;
        SequencePlacement placement;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Alphabet {
        std::int64_t value = 0;
        std::int64_t minimumWidth = 0;
        SequencePlacement placement;
        friend bool operator==(const Alphabet&, const Alphabet&) = default;
    };
    struct Random {
        std::string text;
        SequencePlacement placement;
        friend bool operator==(const Random& a, const Random& b);
    };
    struct Date {
        RuleDateSource source = RuleDateSource::current;
        WindowsDateFormat format = WindowsDateFormat::dashedDate;
        SequencePlacement placement;
        friend bool operator==(const Date&, const Date&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    std::variant<Number, Alphabet, Random, Date, None> value = None{};

    static SequenceRule number(std::int64_t value, std::int64_t minimumWidth, SequencePlacement placement) {
        return {Number{value, minimumWidth, placement}};
    }
    static SequenceRule alphabet(std::int64_t value, std::int64_t minimumWidth, SequencePlacement placement) {
        return {Alphabet{value, minimumWidth, placement}};
    }
    static SequenceRule random(std::string text, SequencePlacement placement) {
        return {Random{std::move(text), placement}};
    }
    static SequenceRule date(RuleDateSource source, WindowsDateFormat format, SequencePlacement placement) {
        return {Date{source, format, placement}};
    }
    static SequenceRule none() { return {None{}}; }

    friend bool operator==(const SequenceRule&, const SequenceRule&) = default;
};

// The rule of the item at `index` (0 for the first) of a batch numbered `step` apart: a number or
// alphabet value grows by index × step; every other rule is returned as it is. No value when the
// product or the sum does not fit in 64 bits: the caller refuses the batch rather than wrap.
std::optional<SequenceRule> advancedSequenceRule(const SequenceRule& rule, std::int64_t index, std::int64_t step);

enum class ChineseConversion { none, pinyin, traditional, simplified };

enum class WordCaseRule {
    none,
    uppercaseFirst,
    lowercaseFirst,
    uppercaseWordInitials,
    lowercaseWordInitials,
    lowercase,
    uppercase,
};

// The rules of one name part.
struct NameRuleSet {
    NameEdit edit{};
    std::optional<std::string> swapSeparator{}; // absent or empty: no swap
    ChineseConversion chineseConversion = ChineseConversion::none;
    SequenceRule sequence{};
    WordCaseRule wordCase = WordCaseRule::none;

    friend bool operator==(const NameRuleSet& a, const NameRuleSet& b);
};

struct RenameRulePipeline {
    NameRuleSet baseName{};      // for a folder: the rules of its whole name
    NameRuleSet extensionName{}; // ignored for folders

    friend bool operator==(const RenameRulePipeline&, const RenameRulePipeline&) = default;
};

} // namespace BatchRenameCore

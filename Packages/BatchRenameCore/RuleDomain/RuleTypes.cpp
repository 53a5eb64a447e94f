/*
 * Implements the rule value types' equality, the lookups for persisted date formats, the host time
 * zone query and the per-item stepping of sequence rules. Each equality operator written here
 * sends its text fields through one canonical comparison and compares the rest exactly. The
 * variant-holding types then reach these operators through their defaulted equality, so a rule set
 * compares deeply. Only the time zone query touches process-wide state; the other functions depend
 * on their arguments alone.
 */
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include "Packages/Support/UnicodeText.h"

#include <memory>
#include <mutex>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace BatchRenameCore {

namespace {

bool same(const std::string& a, const std::string& b) { return UnicodeText::canonicallyEqual(a, b); }

} // namespace

RuleTimeZone RuleTimeZone::current() {
    // Reading the host's zone re-reads TZ and the zone files into process-wide state (tzset), which
    // is no place for two preview workers at once: one reads at a time.
    static std::mutex hostZoneMutex;
    // Declared outside the locked block so that the mutex covers only detection; the identifier is
    // then read from an object this call owns.
    std::unique_ptr<icu::TimeZone> zone;
    {
        std::scoped_lock lock(hostZoneMutex);
        zone.reset(icu::TimeZone::detectHostTimeZone());
    }
    if (!zone) return RuleTimeZone{"GMT"};
    icu::UnicodeString id;
    zone->getID(id);
    std::string identifier;
    id.toUTF8String(identifier);
    return RuleTimeZone{identifier.empty() ? std::string("GMT") : identifier};
}

bool operator==(const RuleInput& a, const RuleInput& b) {
    return same(a.baseName, b.baseName) && same(a.extensionName, b.extensionName) && a.isDirectory == b.isDirectory &&
           same(a.importedBaseName, b.importedBaseName) && a.creationDate == b.creationDate &&
           a.modificationDate == b.modificationDate;
}

bool operator==(const NameEdit::Insert& a, const NameEdit::Insert& b) {
    return same(a.text, b.text) && a.position == b.position;
}
bool operator==(const NameEdit::ReplaceAll& a, const NameEdit::ReplaceAll& b) { return same(a.with, b.with); }
bool operator==(const NameEdit::ReplaceMatches& a, const NameEdit::ReplaceMatches& b) {
    return same(a.pattern, b.pattern) && same(a.with, b.with);
}
bool operator==(const NameEdit::DeleteMatches& a, const NameEdit::DeleteMatches& b) { return same(a.text, b.text); }
bool operator==(const NameEdit::DeleteRegularExpression& a, const NameEdit::DeleteRegularExpression& b) {
    return same(a.pattern, b.pattern);
}

bool operator==(const SequenceRule::Random& a, const SequenceRule::Random& b) {
    return same(a.text, b.text) && a.placement == b.placement;
}

bool operator==(const NameRuleSet& a, const NameRuleSet& b) {
    // Presence is compared first, so both separators can be dereferenced below. An absent
    // separator and an empty one compare unequal, although both mean no swap.
    if (a.swapSeparator.has_value() != b.swapSeparator.has_value()) return false;
    if (a.swapSeparator && !same(*a.swapSeparator, *b.swapSeparator)) return false;
    return a.edit == b.edit && a.chineseConversion == b.chineseConversion && a.sequence == b.sequence &&
           a.wordCase == b.wordCase;
}

std::optional<WindowsDateFormat> windowsDateFormatFromRawValue(std::int64_t rawValue) {
    // The check runs on the signed value, before the cast: -1 would otherwise become a huge index.
    // The lookup relies on the array listing the formats in raw-value order.
    if (rawValue < 0 || rawValue >= static_cast<std::int64_t>(kWindowsDateFormatAllCases.size())) return std::nullopt;
    return kWindowsDateFormatAllCases[static_cast<std::size_t>(rawValue)];
}

std::string_view datePattern(WindowsDateFormat format) {
    switch (format) {
    case WindowsDateFormat::dashedDate: return "yyyy-MM-dd";
    case WindowsDateFormat::chineseDate: return "yyyy年M月d日";
    case WindowsDateFormat::compactDate: return "yyyyMMdd";
    case WindowsDateFormat::quotedTime: return "yyyy-MM-dd HH''mm''ss";
    case WindowsDateFormat::dashedDateTime: return "yyyy-MM-dd-HH-mm-ss";
    case WindowsDateFormat::chineseDateTime: return "yyyy年MM月dd日 HH时mm分ss秒";
    case WindowsDateFormat::compactDateTime: return "yyyyMMddHHmmss";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "yyyy-MM-dd";
}

std::optional<SequenceRule> advancedSequenceRule(const SequenceRule& rule, std::int64_t index, std::int64_t step) {
    const auto advance = [&](std::int64_t value) -> std::optional<std::int64_t> {
        std::int64_t offset = 0;
        std::int64_t sum = 0;
        // With value 5, step 10 and index 3, the offset is 30 and the result 35. The product must
        // fit by itself, even if adding a negative value would bring the sum back into range.
        if (__builtin_mul_overflow(index, step, &offset)) return std::nullopt;
        if (__builtin_add_overflow(value, offset, &sum)) return std::nullopt;
        return sum;
    };
    // Works on a copy, so the caller can derive every item from the same starting rule.
    SequenceRule out = rule;
    if (auto* number = std::get_if<SequenceRule::Number>(&out.value)) {
        const auto value = advance(number->value);
        if (!value) return std::nullopt;
        number->value = *value;
    } else if (auto* alphabet = std::get_if<SequenceRule::Alphabet>(&out.value)) {
        // Letters advance as integers: 26 («z») plus one step of 1 gives 27, written «aa».
        const auto value = advance(alphabet->value);
        if (!value) return std::nullopt;
        alphabet->value = *value;
    }
    return out;
}

} // namespace BatchRenameCore

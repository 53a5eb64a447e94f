/*
 * Serves regular expressions and date formatters from two bounded maps that sit in one State
 * behind one mutex. A call looks its key up under the lock, builds and stores the entry on a miss,
 * and keeps a failed build as a null entry so that it is not tried again while it stays in the
 * map. Matching then runs outside the lock on a shared pattern, while date formatting stays inside
 * it.
 */
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"

#include <map>
#include <mutex>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <utility>

namespace BatchRenameCore {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(WindowsDateFormat format, const RuleTimeZone& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(datePattern(format)), posix, status);
    if (U_FAILURE(status)) return nullptr;
    auto* calendar =
        new icu::GregorianCalendar(icu::TimeZone::createTimeZone(toUnicode(timeZone.identifier)), posix, status);
    // The formatter owns the calendar only once adoptCalendar has run, so this exit has to delete
    // it.
    if (U_FAILURE(status)) {
        delete calendar;
        return nullptr;
    }
    formatter->adoptCalendar(calendar);
    return formatter;
}

} // namespace

struct RulePipelineCache::State {
    std::mutex mutex;
    // A compiled pattern is immutable and shared; every use makes its own matcher. Null: invalid.
    std::map<std::string, std::shared_ptr<const RuleText::CompiledRegex>, std::less<>> patterns;
    // A formatter keeps a calendar it changes while formatting: used only under the mutex.
    std::map<std::pair<WindowsDateFormat, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formatters;
};

RulePipelineCache::RulePipelineCache() : m_state(std::make_unique<State>()) {}

RulePipelineCache::~RulePipelineCache() = default;

std::optional<RuleText::RegexOutcome> RulePipelineCache::removeMatches(std::string_view pattern,
                                                                       std::string_view text) {
    // This shared pointer keeps the pattern alive after the lock is released, even if another
    // thread clears the map meanwhile.
    std::shared_ptr<const RuleText::CompiledRegex> compiled;
    {
        std::scoped_lock lock(m_state->mutex);
        const auto it = m_state->patterns.find(pattern);
        if (it != m_state->patterns.end()) {
            compiled = it->second;
        } else {
            compiled = RuleText::CompiledRegex::compile(pattern);
            // The map is emptied as a whole: with 64 entries stored, a 65th distinct pattern ends
            // up as the only one.
            if (m_state->patterns.size() >= kMaximumPatterns) m_state->patterns.clear();
            m_state->patterns.emplace(std::string(pattern), compiled);
        }
    }
    if (!compiled) return std::nullopt;
    return compiled->removingMatches(text);
}

std::optional<std::string> RulePipelineCache::formatDate(RuleDate date, WindowsDateFormat format, const RuleTimeZone& timeZone) {
    // The count is passed on unscaled and UDate is in milliseconds since 1970, so RuleDate has to
    // tick in milliseconds.
    const auto udate = static_cast<UDate>(date.time_since_epoch().count());
    icu::UnicodeString formatted;
    {
        std::scoped_lock lock(m_state->mutex);
        auto key = std::make_pair(format, timeZone.identifier);
        auto it = m_state->formatters.find(key);
        if (it == m_state->formatters.end()) {
            // Clearing comes before the emplace, so `it` points at the new entry and stays valid
            // below.
            if (m_state->formatters.size() >= kMaximumFormatters) m_state->formatters.clear();
            it = m_state->formatters.emplace(std::move(key), makeFormatter(format, timeZone)).first;
        }
        if (!it->second) return std::nullopt;
        it->second->format(udate, formatted);
    }
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

} // namespace BatchRenameCore

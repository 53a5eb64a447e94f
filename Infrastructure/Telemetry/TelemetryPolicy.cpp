#include "Infrastructure/Telemetry/TelemetryPolicy.h"

#include "Packages/Support/UnicodeText.h"

#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace LQBatchRename::Infrastructure {

static_assert(BatchRenameCore::isOneToOne(kTelemetryPolicyErrorSpellings));

const char* TelemetryPolicyError::what() const noexcept {
    return BatchRenameCore::caseName(kTelemetryPolicyErrorSpellings, kind).data();
}

namespace {

void checkLimits(std::int64_t queueCapacity, double retention, std::int64_t maximumFieldsPerEvent,
                 std::int64_t maximumStringLength) {
    using Case = TelemetryPolicyError::Case;
    if (queueCapacity < 1 || queueCapacity > TelemetryPolicyV1::maximumQueueCapacity)
        throw TelemetryPolicyError(Case::invalidCapacity);
    // Written so that not-a-number fails too.
    if (!(retention > 0 && retention <= TelemetryPolicyV1::maximumRetention))
        throw TelemetryPolicyError(Case::invalidRetention);
    if (maximumFieldsPerEvent < 1 || maximumFieldsPerEvent > TelemetryPolicyV1::maximumAllowedFields)
        throw TelemetryPolicyError(Case::invalidFieldLimit);
    if (maximumStringLength < 1 || maximumStringLength > TelemetryPolicyV1::maximumAllowedStringLength)
        throw TelemetryPolicyError(Case::invalidStringLimit);
}

// ---- The destination's address ----

bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Printable ASCII that an address may carry literally, and "%" only as the start of an escape.
bool holdsOnlyURLCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c <= 0x20 || c >= 0x7F) return false;
        switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        case '%':
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

bool isHostName(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!isASCIIAlpha(c) && !isASCIIDigit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

bool isIPv6Literal(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return false;
    for (char c : host) {
        if (!isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

bool isPort(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!isASCIIDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// scheme "://" host [":" port] [path], the scheme "https" in any letter case, no user information,
// no query and no fragment (not even empty ones).
bool isAcceptableDestination(std::string_view text) {
    if (!holdsOnlyURLCharacters(text)) return false;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon != 5) return false;
    const std::string_view scheme = text.substr(0, colon);
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char lower =
            static_cast<char>(scheme[i] >= 'A' && scheme[i] <= 'Z' ? scheme[i] + ('a' - 'A') : scheme[i]);
        if (lower != "https"[i]) return false;
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    if (rest.find_first_of("?#") != std::string_view::npos) return false;
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            hasPort = true;
            port = after.substr(1);
        }
        if (!isIPv6Literal(host)) return false;
    } else {
        const std::size_t portColon = authority.find(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            hasPort = true;
            port = authority.substr(portColon + 1);
        }
        if (!isHostName(host)) return false;
    }
    return !hasPort || isPort(port);
}

// ---- Redaction ----

// The first `count` user-perceived characters of `text`.
std::string characterPrefix(const std::string& text, std::int64_t count) {
    // Every character takes at least one byte.
    if (static_cast<std::int64_t>(text.size()) <= count) return text;
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator && U_SUCCESS(status)) iterator->setText(utext, status);
    std::size_t end = 0;
    if (iterator && U_SUCCESS(status)) {
        // With UTF-8 text the iterator's positions are byte offsets.
        iterator->first();
        for (std::int64_t taken = 0; taken < count; ++taken) {
            const int32_t next = iterator->next();
            if (next == icu::BreakIterator::DONE) break;
            end = static_cast<std::size_t>(next);
        }
    } else {
        // Without a break iterator, one character per scalar.
        for (std::int64_t taken = 0; taken < count && end < text.size(); ++taken) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
        }
    }
    // The iterator keeps a shallow clone that still points at `text`; it is only ever replaced by
    // the next setText, never read again.
    utext_close(utext);
    return text.substr(0, end);
}

bool isStableEventName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || isASCIIDigit(c) || c == '_' || c == '.')) return false;
    }
    return true;
}

// The key's letters (of any script), lower-cased, hold one of the forbidden fragments. A key that
// is not UTF-8 is forbidden.
bool isForbiddenKey(std::string_view key) {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(key)) return true;
    std::string letters;
    if (BatchRenameCore::UnicodeText::isASCII(key)) {
        for (char c : key) {
            if (isASCIIAlpha(c)) letters.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        }
    } else {
        icu::UnicodeString lowered =
            icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
        lowered.toLower(icu::Locale::getRoot());
        icu::UnicodeString kept;
        for (int32_t i = 0; i < lowered.length();) {
            const UChar32 c = lowered.char32At(i);
            if (u_isalpha(c)) kept.append(c);
            i += U16_LENGTH(c);
        }
        kept.toUTF8String(letters);
    }
    for (std::string_view fragment : TelemetryRedactor::forbiddenKeyFragments) {
        if (letters.find(fragment) != std::string::npos) return true;
    }
    return false;
}

// Trimmed of white space at both ends, the value holds a "/" or "\", starts with "file:" in any
// letter case, or holds a control character. A value that is not UTF-8 counts as sensitive. Two
// passes and no copy, whatever the value's size.
bool looksSensitive(std::string_view value) {
    if (value.size() > static_cast<std::size_t>(INT32_MAX)) return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    // The trimmed text is [start, end): from the first scalar that is not white space to the end of
    // the last one. A slash or backslash is not white space, so wherever it is, it lies inside.
    int32_t start = -1;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t offset = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return true;
        if (c == '/' || c == '\\') return true;
        if (u_isUWhiteSpace(c)) continue;
        if (start < 0) start = offset;
        end = i;
    }
    if (start < 0) return false; // only white space
    const std::string_view trimmed =
        value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // Control characters are single bytes in UTF-8; no byte of a longer sequence is below 0x80.
    for (char c : trimmed) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    static constexpr std::string_view kFileScheme = "file:";
    if (trimmed.size() < kFileScheme.size()) return false;
    for (std::size_t k = 0; k < kFileScheme.size(); ++k) {
        const char c = trimmed[k];
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kFileScheme[k]) return false;
    }
    return true;
}

} // namespace

TelemetryPolicyV1::TelemetryPolicyV1(TelemetryConsent consent, std::int64_t queueCapacity, double retention,
                                     std::set<std::string> allowedFieldKeys, std::int64_t maximumFieldsPerEvent,
                                     std::int64_t maximumStringLength)
    : m_consent(consent), m_queueCapacity(queueCapacity), m_retention(retention),
      m_allowedFieldKeys(std::move(allowedFieldKeys)), m_maximumFieldsPerEvent(maximumFieldsPerEvent),
      m_maximumStringLength(maximumStringLength) {
    checkLimits(m_queueCapacity, m_retention, m_maximumFieldsPerEvent, m_maximumStringLength);
}

TelemetryPolicyV1 TelemetryPolicyV1::withConsent(TelemetryConsent consent) const {
    checkLimits(m_queueCapacity, m_retention, m_maximumFieldsPerEvent, m_maximumStringLength);
    TelemetryPolicyV1 copy = *this;
    copy.m_consent = consent;
    return copy;
}

TelemetryHTTPSDestination::TelemetryHTTPSDestination(std::string url) : m_url(std::move(url)) {
    if (!isAcceptableDestination(m_url)) throw TelemetryPolicyError(TelemetryPolicyError::Case::invalidDestination);
}

std::optional<SanitizedTelemetryEvent> TelemetryRedactor::sanitize(const TelemetryEventInput& input) const {
    if (m_policy.consent() != TelemetryConsent::granted) return std::nullopt;
    std::string name = characterPrefix(input.name, m_policy.maximumStringLength());
    if (!isStableEventName(name)) return std::nullopt;

    SanitizedTelemetryEvent event{std::move(name), {}, input.occurredAt};
    const std::set<std::string>& allowed = m_policy.allowedFieldKeys();
    // The map's order is ascending key order, so past the limit the alphabetically first keys stay.
    for (const auto& [key, value] : input.fields) {
        if (static_cast<std::int64_t>(event.fields.size()) >= m_policy.maximumFieldsPerEvent() || allowed.empty())
            break;
        if (allowed.count(key) == 0) continue;
        if (isForbiddenKey(key)) continue;
        if (looksSensitive(value)) continue;
        event.fields.emplace(key, characterPrefix(value, m_policy.maximumStringLength()));
    }
    return event;
}

} // namespace LQBatchRename::Infrastructure

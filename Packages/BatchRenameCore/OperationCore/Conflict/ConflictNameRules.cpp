/*
 * Splits, cuts and filters UTF-8 names character by character. One helper breaks text into views
 * of the original bytes, and the naming functions walk those views, turning pointer differences
 * back into byte offsets where they cut. Limits are counted in UTF-16 units while the strings stay
 * in UTF-8, so a byte size serves as a length only for ASCII text.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictNameRules.h"

#include "Packages/Support/UnicodeText.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <vector>

namespace BatchRenameCore::ConflictNameRules {

namespace {

// The characters of a UTF-8 text, each as a view into it.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    // In ASCII only CR followed by LF forms a character of two bytes, so ICU is not needed:
    // "a\r\nb" gives three views.
    if (UnicodeText::isASCII(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            out.push_back(text.substr(i, crlf ? 2 : 1));
            if (crlf) ++i;
        }
        return out;
    }
    // An ICU break iterator carries its text and position, so each thread keeps its own. If
    // creation fails, the null stays for that thread and every later non-ASCII call takes the
    // fallback.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator && U_SUCCESS(status)) iterator->setText(utext, status);
    if (!iterator || U_FAILURE(status)) {
        // Without a break iterator, fall back to one character per scalar.
        utext_close(utext);
        for (std::size_t i = 0; i < text.size();) {
            std::size_t j = i + 1;
            while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
            out.push_back(text.substr(i, j - i));
            i = j;
        }
        return out;
    }
    // With UTF-8 text the iterator's positions are byte offsets.
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    // The iterator keeps a shallow clone that still points at `text`; it is only ever replaced by
    // the next setText, never read again.
    utext_close(utext);
    return out;
}

std::int64_t utf16Units(std::string_view text) { return static_cast<std::int64_t>(UnicodeText::utf16Length(text)); }

} // namespace

NameParts nameParts(std::string_view name, ConflictItemKind kind) {
    NameParts whole{std::string(name), {}};
    if (kind == ConflictItemKind::directory) return whole;
    const std::vector<std::string_view> chars = characters(name);
    // Walking backwards makes the first match the last full stop. One followed by a combining mark
    // is a different character and does not match.
    for (std::size_t i = chars.size(); i-- > 0;) {
        if (chars[i] != ".") continue;
        // The search ends here without trying an earlier full stop, so "a.b." stays whole.
        if (i == 0 || i + 1 == chars.size()) return whole;
        const auto split = static_cast<std::size_t>(chars[i].data() - name.data());
        return NameParts{std::string(name.substr(0, split)), std::string(name.substr(split))};
    }
    return whole;
}

std::string prefix(std::string_view text, std::int64_t maximumUTF16Length) {
    if (maximumUTF16Length <= 0) return {};
    if (UnicodeText::isASCII(text) && static_cast<std::int64_t>(text.size()) <= maximumUTF16Length) {
        return std::string(text);
    }
    std::int64_t total = 0;
    std::size_t end = 0;
    for (std::string_view c : characters(text)) {
        total += utf16Units(c);
        // An emoji outside the BMP takes two units: "ab" plus such an emoji, cut to 3, gives "ab".
        if (total > maximumUTF16Length) break;
        end = static_cast<std::size_t>(c.data() - text.data()) + c.size();
    }
    return std::string(text.substr(0, end));
}

std::string safeStagingToken(std::string_view token) {
    std::string lowered;
    if (UnicodeText::isASCII(token)) {
        lowered.assign(token);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        icu::UnicodeString text =
            icu::UnicodeString::fromUTF8(icu::StringPiece(token.data(), static_cast<int32_t>(token.size())));
        // The root locale keeps the token independent of the user's language; Turkish rules would
        // turn "I" into a dotless i.
        text.toLower(icu::Locale::getRoot());
        text.toUTF8String(lowered);
    }
    std::string safe;
    for (std::string_view c : characters(lowered)) {
        if (safe.size() == 32) break;
        // A base letter with a combining accent is dropped whole, not reduced to its bare letter.
        if (c.size() != 1) continue;
        const char ch = c[0];
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-') safe.push_back(ch);
    }
    return safe.empty() ? std::string("plan") : safe;
}

std::optional<std::string> suffixedCandidate(const NameParts& parts, std::int64_t n, std::int64_t maximumUTF16Length) {
    std::string tail = "(";
    tail.append(std::to_string(n)).append(")").append(parts.extension);
    const std::int64_t tailLength = utf16Units(tail);
    if (tailLength > maximumUTF16Length) return std::nullopt;
    // The tail is never cut; the stem gives way. With "report", ".txt", n = 1 and a limit of 10,
    // the tail "(1).txt" takes 7 units and the result is "rep(1).txt". A tail that fills the limit
    // leaves no stem.
    std::string candidate = prefix(parts.stem, maximumUTF16Length - tailLength);
    candidate.append(tail);
    return candidate;
}

} // namespace BatchRenameCore::ConflictNameRules

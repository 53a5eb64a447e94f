// Reading the one item of an update feed, for the update engine.

#include "UtilityPackage/Updater/BriscoUpdateEngine.h"

#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"

#include <charconv>
#include <map>

namespace Utility {

namespace {

using Error = BriscoUpdateEngineError;

// Being noreturn, this lets a caller use an iterator or position right after its check without an
// else branch.
[[noreturn]] void malformed(std::string detail) { throw Error(Error::Case::malformedFeed, std::move(detail)); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The five predefined entities and decimal or hexadecimal character references (written as UTF-8).
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        const std::size_t end = text.find(';', i);
        // The semicolon may be at most 12 characters after the ampersand; "&#x10FFFF;", the
        // highest code point, needs 9. The limit keeps a stray "&" from pairing with a distant
        // semicolon.
        if (end == std::string_view::npos || end - i > 12) malformed("unterminated entity");
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name == "amp") out.push_back('&');
        else if (name == "quot") out.push_back('"');
        else if (name == "apos") out.push_back('\'');
        else if (name == "lt") out.push_back('<');
        else if (name == "gt") out.push_back('>');
        else if (name.size() > 1 && name[0] == '#') {
            // Just a lower-case x marks hexadecimal; "&#X41;" is read as decimal and fails at the
            // X.
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first character that is no digit, so comparing ptr with the
            // end refuses "&#65a;". Zero, surrogates and values above U+10FFFF are refused too,
            // which keeps the encoding below to valid scalars.
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || code == 0 ||
                code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                malformed("bad character reference");
            if (code < 0x80) {
                out.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
                // For "&#xE9;" the top bits give C3 and the low six bits give A9.
                out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (code >> 18)));
                out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
        } else {
            malformed("unknown entity");
        }
        // Output is not scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
        i = end + 1;
    }
    return out;
}

// The position of the start tag `<name` (followed by a blank, ">" or "/"), from `from`; npos if none.
std::size_t findStartTag(std::string_view text, std::string_view name, std::size_t from = 0) {
    const std::string open = "<" + std::string(name);
    for (std::size_t at = text.find(open, from); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const std::size_t next = at + open.size();
        // The character after the name must end it, or a search for "item" would stop at
        // "<items>".
        if (next < text.size() && (isSpace(text[next]) || text[next] == '>' || text[next] == '/')) return at;
    }
    return std::string_view::npos;
}

// The attributes of the tag whose text (without "<name" and the closing ">" or "/>") is `text`.
std::map<std::string, std::string, std::less<>> attributes(std::string_view text) {
    std::map<std::string, std::string, std::less<>> out;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) return out;
        const std::size_t nameStart = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != '=') ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && isSpace(text[i])) ++i;
        // An attribute needs a name and an equals sign, so a bare word such as "checked" fails the
        // feed.
        if (name.empty() || i >= text.size() || text[i] != '=') malformed("attribute without value");
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) malformed("unquoted attribute");
        const char quote = text[i++];
        const std::size_t valueEnd = text.find(quote, i);
        if (valueEnd == std::string_view::npos) malformed("unterminated attribute");
        const std::string_view value = text.substr(i, valueEnd - i);
        // Tested on the raw value, before unescaping, so an escaped "&lt;" is still accepted.
        if (value.find('<') != std::string_view::npos) malformed("'<' in attribute");
        if (!out.emplace(std::string(name), unescaped(value)).second) malformed("repeated attribute");
        i = valueEnd + 1;
    }
}

// The start tag at `at` (which names `name`): its attribute text, and the position after it.
struct StartTag {
    // A view into the feed text, so it must not outlive that text.
    std::string_view attributeText;
    // Counted from the start of the text given to startTag, so it fits that view alone and not one
    // nested in it or around it.
    std::size_t end = 0;
    bool selfClosing = false;
};

// Expects `at` to come from findStartTag with the same name, because the attribute text is cut by
// the name's length. For "<rss/>" at 0 the attributes run from 4 to 4, which gives an empty view.
StartTag startTag(std::string_view text, std::size_t at, std::string_view name) {
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) malformed("unterminated tag");
    StartTag tag;
    tag.end = close + 1;
    tag.selfClosing = close > at && text[close - 1] == '/';
    const std::size_t attributesStart = at + 1 + name.size();
    const std::size_t attributesEnd = tag.selfClosing ? close - 1 : close;
    tag.attributeText = text.substr(attributesStart, attributesEnd > attributesStart ? attributesEnd - attributesStart : 0);
    return tag;
}

// The unescaped text of the first <name>...</name> element inside `text`; none when absent.
std::optional<std::string> elementText(std::string_view text, std::string_view name) {
    const std::size_t at = findStartTag(text, name);
    if (at == std::string_view::npos) return std::nullopt;
    const StartTag tag = startTag(text, at, name);
    // An empty element yields empty text, which a caller can tell from the nullopt of an absent
    // one.
    if (tag.selfClosing) return std::string();
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t end = text.find(close, tag.end);
    if (end == std::string_view::npos) malformed("unterminated element");
    const std::string_view content = text.substr(tag.end, end - tag.end);
    // Nested tags, comments and CDATA sections all contain a raw "<" and are refused; such text
    // has to arrive escaped.
    if (content.find('<') != std::string_view::npos) malformed("markup inside a text element");
    return unescaped(content);
}

// Presence is all that is tested: an attribute with an empty value passes.
std::string required(const std::map<std::string, std::string, std::less<>>& values, std::string_view name) {
    const auto found = values.find(name);
    if (found == values.end()) malformed("enclosure without " + std::string(name));
    return found->second;
}

std::string optionalValue(const std::map<std::string, std::string, std::less<>>& values, std::string_view name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

} // namespace

// Narrows the text step by step, from rss to channel to item, and reads the item's values just
// from the innermost piece, so a title placed before the item is not taken for the item's own. A
// failure at any step throws, so no partly filled result is returned.
BriscoFeedItem BriscoUpdateEngine::parseFeed(std::string_view text) {
    const std::size_t rss = findStartTag(text, "rss");
    if (rss == std::string_view::npos) malformed("no rss element");
    const StartTag rssTag = startTag(text, rss, "rss");
    const auto rssAttributes = attributes(rssTag.attributeText);
    // The prefix is matched literally, because the later lookups ask for names such as
    // "brisco:version"; binding the same URI to another prefix is refused.
    const auto prefix = rssAttributes.find("xmlns:brisco");
    if (prefix == rssAttributes.end() || prefix->second != kBriscoXMLNamespaceURI) malformed("engine namespace not bound");

    const std::size_t channel = findStartTag(text, "channel", rssTag.end);
    if (channel == std::string_view::npos) malformed("no channel element");
    const std::size_t channelEnd = text.find("</channel>", channel);
    if (channelEnd == std::string_view::npos) malformed("unterminated channel");
    const std::string_view channelText = text.substr(channel, channelEnd - channel);

    const std::size_t item = findStartTag(channelText, "item");
    // A channel without an item gets its own error case, so a caller can tell it from a malformed
    // feed.
    if (item == std::string_view::npos) throw Error(Error::Case::feedHasNoItem);
    const StartTag itemTag = startTag(channelText, item, "item");
    if (itemTag.selfClosing) malformed("empty item");
    // Ends at the first closing tag, so further items are ignored.
    const std::size_t itemEnd = channelText.find("</item>", itemTag.end);
    if (itemEnd == std::string_view::npos) malformed("unterminated item");
    const std::string_view itemText = channelText.substr(itemTag.end, itemEnd - itemTag.end);

    const std::size_t enclosure = findStartTag(itemText, "enclosure");
    if (enclosure == std::string_view::npos) malformed("item without enclosure");
    const auto values = attributes(startTag(itemText, enclosure, "enclosure").attributeText);

    BriscoFeedItem result;
    result.title = elementText(itemText, "title").value_or("");
    result.releaseNotes = elementText(itemText, "description").value_or("");
    // Stays optional, unlike the title and notes, which become empty when absent.
    result.minimumSystemVersion = elementText(itemText, "brisco:minimumSystemVersion");
    result.downloadURL = required(values, "url");
    const std::string length = required(values, "length");
    const auto [ptr, ec] = std::from_chars(length.data(), length.data() + length.size(), result.contentLength);
    // The number must fill the whole value: "12 34" stops at the blank and an overflow sets ec,
    // and both are refused.
    if (length.empty() || length[0] == '+' || ec != std::errc() || ptr != length.data() + length.size())
        malformed("enclosure length is not a decimal number");
    result.edSignature = required(values, "brisco:edSignature");
    // These three may be missing without an error and then come back empty.
    result.version = optionalValue(values, "brisco:version");
    result.shortVersion = optionalValue(values, "brisco:shortVersionString");
    result.installationType = optionalValue(values, "brisco:installationType");
    return result;
}

} // namespace Utility

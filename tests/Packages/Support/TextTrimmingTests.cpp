#include "Packages/Support/TextTrimming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};

std::string hex(std::string_view text) {
    std::string out;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
        out += ' ';
    }
    return out;
}

// The one trimming rule every layer uses (names, paths, codes, version texts): every Unicode
// White_Space scalar at either end goes, anything else stays, and a byte that is not well-formed
// UTF-8 is text, so a malformed name is never shortened or split inside a sequence.
TEST(TextTrimming, TrimsUnicodeWhiteSpaceAndKeepsMalformedBytes) {
    const std::vector<TrimCase> cases = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\xC2\x85" "a" "\xC2\xA0", "a"},                                 // next line, no-break space
        {"\xE1\x9A\x80" "a" "\xE2\x80\x83", "a"},                         // ogham space mark, em space
        {"\xE2\x80\xA8" "a" "\xE2\x80\xA9", "a"},                         // line and paragraph separators
        {"\xE2\x80\xAF" "a" "\xE2\x81\x9F" "\xE3\x80\x80", "a"},           // narrow, math, ideographic
        {"\xE2\x80\x8B" "a" "\xEF\xBB\xBF", "\xE2\x80\x8B" "a" "\xEF\xBB\xBF"}, // zero width: not white space
        {"\x80 ", "\x80"},                                                 // lone continuation byte
        {" a\xE3\x80", "a\xE3\x80"},                                       // truncated ideographic space
        {"\xE3\x80 ", "\xE3\x80"},
        {"\xC0\xA0 x", "\xC0\xA0 x"},                                      // overlong space is not a space
        {"\xED\xA0\x80 ", "\xED\xA0\x80"},                                 // encoded surrogate
        {"\xF4\x90\x80\x80\t", "\xF4\x90\x80\x80"},                        // beyond U+10FFFF
        {"\xE3\xE3\x80\x80", "\xE3"},                                      // a lead byte before a real space
        {"\xC2\xA0\x80", "\x80"},                                          // the space goes, the stray byte stays
        {"\xFF" "\xE2\x80\x8B" "\xFF" "\xE1\x9A\x80", "\xFF" "\xE2\x80\x8B" "\xFF"},
    };
    for (const TrimCase& c : cases)
        EXPECT_EQ(hex(trimmedWhiteSpaceAndLineBreaks(c.input)), hex(c.expected)) << "input " << hex(c.input);
}

TEST(TextTrimming, HorizontalTrimKeepsLineBreaks) {
    const std::vector<TrimCase> cases = {
        {" \ta\t ", "a"},
        {"\na\r\n", "\na\r\n"},
        {"\xE3\x80\x80" "a" "\xE2\x80\xA8", "a\xE2\x80\xA8"},
        {"\x80\t", "\x80"},
    };
    for (const TrimCase& c : cases)
        EXPECT_EQ(hex(trimmedHorizontalWhiteSpace(c.input)), hex(c.expected)) << "input " << hex(c.input);
}

} // namespace
} // namespace LQBatchRename::Infrastructure

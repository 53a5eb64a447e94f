/*
 * Checks how WebURLComponentsV1::split takes a URL text into its parts, one table row per text.
 * Each row pairs a text with the expected parts, or with nullopt where the text must be refused,
 * and a single parameterised test compares the two. The rows also pin the difference between a
 * part that is absent and one that is present but empty.
 */
#include "Infrastructure/Web/WebURLComponents.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Parts = WebURLComponentsV1;
using std::nullopt;

struct SplitCase {
    const char* name;
    const char* text;
    // nullopt here means the whole text is refused. That differs from a result whose single parts
    // are nullopt, as for a text without a scheme.
    std::optional<Parts> expected;
};

Parts parts(std::optional<std::string> scheme, std::optional<std::string> user, std::optional<std::string> password,
            std::optional<std::string> host, std::optional<std::int64_t> port, std::string path,
            std::optional<std::string> query = nullopt, std::optional<std::string> fragment = nullopt) {
    return Parts{std::move(scheme), std::move(user), std::move(password), std::move(host), port, std::move(path),
                 std::move(query), std::move(fragment)};
}

class URLSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(URLSplit, TakesTheTextApartAsWritten) {
    EXPECT_EQ(WebURLComponentsV1::split(GetParam().text), GetParam().expected);
}

// The last argument turns the row's name into the test's name, so names must be unique and made of
// letters and digits. HugePortSaturates expects 65'536, one above the highest valid port 65535: an
// oversized number stays recognisable as out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, URLSplit,
    ::testing::Values(
        SplitCase{"Plain", "https://example.com/a/b?q=1#top",
                  parts("https", nullopt, nullopt, "example.com", nullopt, "/a/b", "q=1", "top")},
        SplitCase{"NoPath", "https://example.com", parts("https", nullopt, nullopt, "example.com", nullopt, "")},
        // Escapes stay exactly as written: no decoding, no case change, no dot-segment removal.
        SplitCase{"EscapesKept", "HTTPS://Example.COM/%2e%2E/%7e/../x",
                  parts("HTTPS", nullopt, nullopt, "Example.COM", nullopt, "/%2e%2E/%7e/../x")},
        SplitCase{"UserAndPassword", "https://u:p@h:8443/", parts("https", "u", "p", "h", 8443, "/")},
        SplitCase{"EmptyUserInfo", "https://@h/", parts("https", "", nullopt, "h", nullopt, "/")},
        SplitCase{"EmptyPortIsNone", "https://h:/x", parts("https", nullopt, nullopt, "h", nullopt, "/x")},
        SplitCase{"HugePortSaturates", "https://h:99999999999999999999999/",
                  parts("https", nullopt, nullopt, "h", 65'536, "/")},
        SplitCase{"PortZero", "https://h:0/", parts("https", nullopt, nullopt, "h", 0, "/")},
        SplitCase{"IPv6Literal", "https://[::1]:443/", parts("https", nullopt, nullopt, "[::1]", 443, "/")},
        SplitCase{"NoAuthority", "https:relative/path", parts("https", nullopt, nullopt, nullopt, nullopt, "relative/path")},
        SplitCase{"EmptyHost", "https:///x", parts("https", nullopt, nullopt, "", nullopt, "/x")},
        SplitCase{"RelativeReference", "/only/path", parts(nullopt, nullopt, nullopt, nullopt, nullopt, "/only/path")},
        SplitCase{"Space", "https://h/a b", nullopt},
        SplitCase{"NonASCII", "https://h/\xC3\xA9", nullopt},
        SplitCase{"BrokenEscape", "https://h/%2", nullopt},
        SplitCase{"NonHexEscape", "https://h/%zz", nullopt},
        SplitCase{"BadScheme", "1https://h/", nullopt},
        SplitCase{"EmptyScheme", "://h/", nullopt},
        SplitCase{"PortWithLetter", "https://h:44a/", nullopt},
        SplitCase{"UnclosedBracket", "https://[::1/", nullopt},
        SplitCase{"BracketInPath", "https://h/[x]", nullopt},
        SplitCase{"TwoAts", "https://a@b@h/", nullopt},
        SplitCase{"SecondHash", "https://h/#a#b", nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename

#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace Utility {
namespace {

struct ParseCase {
    const char* name;
    std::string text;
    std::optional<UtilityURL> expected; // absent: refused
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class UtilityURLParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UtilityURLParse, SplitsWithoutChangingAnything) {
    const ParseCase& c = GetParam();
    const auto parsed = UtilityURL::parse(c.text);
    EXPECT_EQ(parsed, c.expected);
    if (parsed) {
        EXPECT_EQ(parsed->text(), c.text);
    }
}

UtilityURL parts(std::string scheme, bool authority, std::string host, std::optional<std::uint16_t> port,
                 std::string path, std::optional<std::string> query = std::nullopt,
                 std::optional<std::string> fragment = std::nullopt) {
    return UtilityURL{std::move(scheme), authority, std::move(host), port, std::move(path), std::move(query),
                      std::move(fragment)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, UtilityURLParse,
    ::testing::Values(
        ParseCase{"EveryPart", "https://api.example.com:8443/v1/do?a=1&b=%20x#top",
                  parts("https", true, "api.example.com", 8443, "/v1/do", "a=1&b=%20x", "top")},
        ParseCase{"CaseAndEscapesKept", "HTTPS://API.Example.COM/A%2fB/../c",
                  parts("HTTPS", true, "API.Example.COM", std::nullopt, "/A%2fB/../c")},
        ParseCase{"EmptyPathAndQuery", "https://example.com?", parts("https", true, "example.com", std::nullopt, "", "")},
        ParseCase{"IPv6Literal", "http://[::1]:8080/x", parts("http", true, "::1", 8080, "/x")},
        ParseCase{"FileURL", "file:///var/tmp/a%20b", parts("file", true, "", std::nullopt, "/var/tmp/a%20b")},
        ParseCase{"NoAuthority", "mailto:help@example.com",
                  parts("mailto", false, "", std::nullopt, "help@example.com")},
        ParseCase{"QuestionMarkInQuery", "https://e.com/p?next=/a?b", parts("https", true, "e.com", std::nullopt, "/p", "next=/a?b")},
        ParseCase{"HighestPort", "http://127.0.0.1:65535", parts("http", true, "127.0.0.1", 65535, "")},
        ParseCase{"Space", "https://example.com/a b", std::nullopt},
        ParseCase{"LeadingSpace", " https://example.com", std::nullopt},
        ParseCase{"Backslash", "https://example.com\\evil.com", std::nullopt},
        ParseCase{"NonASCII", "https://exämple.com", std::nullopt},
        ParseCase{"Control", "https://example.com/\n", std::nullopt},
        ParseCase{"BadEscape", "https://example.com/%2", std::nullopt},
        ParseCase{"NonHexEscape", "https://example.com/?q=%zz", std::nullopt},
        ParseCase{"UserInformation", "https://user:pw@example.com", std::nullopt},
        ParseCase{"EmptyPort", "https://example.com:/", std::nullopt},
        ParseCase{"PortTooLarge", "https://example.com:65536", std::nullopt},
        ParseCase{"PortWithLeadingZero", "https://example.com:0443", std::nullopt},
        ParseCase{"PortWithoutHost", "https://:443", std::nullopt},
        ParseCase{"PercentInHost", "https://exa%6dple.com", std::nullopt},
        ParseCase{"UnclosedIPv6", "http://[::1/x", std::nullopt},
        ParseCase{"IPv6WithZone", "http://[fe80::1%25eth0]/", std::nullopt},
        ParseCase{"NoScheme", "//example.com/x", std::nullopt},
        ParseCase{"SchemeStartsWithDigit", "1http://example.com", std::nullopt},
        ParseCase{"SecondHash", "https://example.com/#a#b", std::nullopt},
        ParseCase{"BracketInPath", "https://example.com/[x]", std::nullopt},
        ParseCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityURL, LowercasesOnlyTheScheme) {
    const auto parsed = UtilityURL::parse("HtTpS://Example.com/P");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->lowercasedScheme(), "https");
    EXPECT_EQ(parsed->host, "Example.com");
}

struct LoopbackCase {
    const char* name;
    const char* host;
    bool loopback;
};

void PrintTo(const LoopbackCase& c, std::ostream* out) { *out << c.name; }

class LoopbackHost : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(LoopbackHost, RecognisesOnlyThisMachine) {
    EXPECT_EQ(isLoopbackHost(GetParam().host), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackHost,
    ::testing::Values(LoopbackCase{"Localhost", "localhost", true}, LoopbackCase{"LocalhostCapitals", "LocalHost", true},
                      LoopbackCase{"Usual", "127.0.0.1", true}, LoopbackCase{"WholeBlock", "127.255.254.1", true},
                      LoopbackCase{"IPv6", "::1", true}, LoopbackCase{"IPv6LongForm", "0:0:0:0:0:0:0:1", true},
                      LoopbackCase{"OtherPrivate", "10.0.0.1", false}, LoopbackCase{"Unspecified", "0.0.0.0", false},
                      LoopbackCase{"IPv6Unspecified", "::", false}, LoopbackCase{"IPv4Mapped", "::ffff:127.0.0.1", false},
                      LoopbackCase{"NameBelowLocalhost", "localhost.example.com", false},
                      LoopbackCase{"LocalhostTrailingDot", "localhost.", false},
                      LoopbackCase{"LookalikeName", "127.0.0.1.example.com", false},
                      LoopbackCase{"LeadingZeroReadAsOctal", "0127.0.0.1", false},
                      LoopbackCase{"ShortForm", "127.1", false}, LoopbackCase{"PartTooLarge", "127.0.0.256", false},
                      LoopbackCase{"HexForm", "0x7f.0.0.1", false}, LoopbackCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility

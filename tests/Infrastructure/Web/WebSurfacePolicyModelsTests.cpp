/*
 * Checks the value types of the web surface policy from the outside: each constructor either
 * yields a value that can be read back or throws a WebSurfacePolicyErrorV1 naming the broken rule.
 * Most tests pass a construction through thrownBy, which turns that exception into an optional, so
 * a table row can expect an error or its absence with the same comparison. Where several faults
 * meet in one input, the tests also fix which one is reported. The last tests cover bridge values:
 * how equality works on them, and copying, comparing and destroying very deep ones. The tests
 * share helpers but no mutable state, so they can run in any order.
 */
#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace LQBatchRename {
namespace {

using BatchRenameCore::allCases;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::rawValue;
using Case = WebSurfacePolicyErrorV1::Case;

// The error a builder throws, or none.
std::optional<WebSurfacePolicyErrorV1> thrownBy(const std::function<void()>& build) {
    try {
        // Only the policy's own error type is turned into a result. Any other exception leaves
        // this function and makes GoogleTest fail the test, so a wrong exception type cannot pass
        // for a refusal.
        build();
    } catch (const WebSurfacePolicyErrorV1& error) {
        return error;
    }
    return std::nullopt;
}

// The origin is fixed and valid, so when building a route throws, the prefix is to blame. The
// default "/" serves tests that need some valid route but do not care which.
WebRouteRuleV1 webSurfacePolicyModelsRoute(const char* prefix = "/") { return WebRouteRuleV1(WebOriginV1("example.com", 443), prefix); }

TEST(WebPolicyEnumerations, RawValuesRoundTripAndMatchExactly) {
    const char* reasons[] = {"malformed-url", "non-https", "credentialed-url", "encoded-path-ambiguity", "frame-not-allowed",
                             "route-not-allowed", "user-gesture-required", "popup-not-allowed", "download-not-allowed",
                             "unsafe-download-type", "native-signature-required", "certificate-origin-not-allowed",
                             "certificate-failure", "bridge-method-not-allowed", "bridge-origin-not-allowed",
                             "bridge-subframe-not-allowed", "bridge-schema-invalid", "bridge-nonce-invalid", "bridge-replay",
                             "bridge-payload-unknown-field", "bridge-payload-missing-field",
                             "bridge-payload-sensitive-field", "bridge-payload-too-large"};
    const auto cases = allCases<WebPolicyDenyReasonV1>();
    // Must be an ASSERT: the loop below indexes reasons by the size of cases, so a longer
    // enumeration would read past the end of the array.
    ASSERT_EQ(cases.size(), std::size(reasons));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Ties the enumerators to consecutive numbers from zero in the order of the table. A
        // reason inserted in the middle of the enumeration needs its string at the same place in
        // reasons, or every later row fails.
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
        EXPECT_EQ(rawValue(cases[i]), reasons[i]);
        EXPECT_EQ(fromRawValue<WebPolicyDenyReasonV1>(reasons[i]), cases[i]);
    }
    // Lookup neither folds case nor tolerates a dropped hyphen: both spellings resemble
    // "non-https" and both must give no value.
    EXPECT_FALSE(fromRawValue<WebPolicyDenyReasonV1>("Non-HTTPS"));
    EXPECT_FALSE(fromRawValue<WebPolicyDenyReasonV1>("nonHTTPS"));

    EXPECT_EQ(fromRawValue<WebNavigationSurfaceV1>("top-level"), WebNavigationSurfaceV1::topLevel);
    EXPECT_EQ(rawValue(WebNavigationSurfaceV1::popup), "popup");
    EXPECT_EQ(fromRawValue<WebCertificateTrustV1>("system-trusted"), WebCertificateTrustV1::systemTrusted);
    EXPECT_EQ(rawValue(WebCertificateTrustV1::certificateError), "certificate-error");
    EXPECT_EQ(fromRawValue<WebBridgeFrameV1>("main-frame"), WebBridgeFrameV1::mainFrame);
    EXPECT_FALSE(fromRawValue<WebBridgeFrameV1>("Subframe"));
}

// One row of the origin table. The name becomes the suffix of the generated test, so it must be
// unique and made of letters, digits or underscores.
struct OriginCase {
    const char* name;
    const char* host;
    // Wide enough to hold ports outside the valid range. In a 16-bit field 65'536 would wrap to 0
    // and the upper limit would go untested.
    std::int64_t port;
    bool valid;
};

class OriginRule : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginRule, AcceptsOnlyLowerCaseLabelsAndPortsInRange) {
    const auto& c = GetParam();
    // The temporary is discarded at once; only whether its constructor throws matters here.
    const auto error = thrownBy([&] { WebOriginV1(c.host, c.port); });
    if (c.valid) {
        EXPECT_FALSE(error);
        EXPECT_EQ(WebOriginV1(c.host, c.port).host(), c.host);
    } else {
        // Compares an optional with a plain error, so an empty optional counts as unequal. A
        // constructor that wrongly accepts the row therefore fails here too.
        EXPECT_EQ(error, WebSurfacePolicyErrorV1(Case::invalidOrigin));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OriginRule,
                         ::testing::Values(OriginCase{"LowerCase", "example.com", 443, true},
                                           OriginCase{"UpperCaseNotFolded", "Example.com", 443, false},
                                           OriginCase{"Empty", "", 443, false},
                                           OriginCase{"TrailingDot", "example.com.", 443, false},
                                           OriginCase{"TwoDots", "example..com", 443, false},
                                           OriginCase{"LeadingHyphen", "-a.com", 443, false},
                                           OriginCase{"TrailingHyphen", "a-.com", 443, false},
                                           OriginCase{"Underscore", "a_b.com", 443, false},
                                           OriginCase{"Bracket", "[::1]", 443, false},
                                           OriginCase{"Colon", "a:b", 443, false},
                                           OriginCase{"NonASCII", "b\xC3\xBC" "cher.de", 443, false},
                                           OriginCase{"Punycode", "xn--bcher-kva.de", 443, true},
                                           OriginCase{"DottedDigits", "192.168.0.1", 443, true},
                                           OriginCase{"PortZero", "a.com", 0, false},
                                           OriginCase{"PortOne", "a.com", 1, true},
                                           OriginCase{"PortMax", "a.com", 65'535, true},
                                           OriginCase{"PortAboveMax", "a.com", 65'536, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebOrigin, DescriptionShowsThePortOnlyWhenItIsNot443) {
    EXPECT_EQ(WebOriginV1("example.com", 443).redactedDescription(), "configured-https-origin(example.com)");
    EXPECT_EQ(WebOriginV1("example.com", 8443).redactedDescription(), "configured-https-origin(example.com:8443)");
    EXPECT_EQ(WebOriginV1("a.com", 443), WebOriginV1("a.com", 443));
    EXPECT_NE(WebOriginV1("a.com", 443), WebOriginV1("a.com", 444));
    // Equal origins must hash alike, or lookups in unordered containers would miss entries that
    // are present.
    EXPECT_EQ(std::hash<WebOriginV1>{}(WebOriginV1("a.com", 443)), std::hash<WebOriginV1>{}(WebOriginV1("a.com", 443)));
}

struct PrefixCase {
    const char* name;
    const char* prefix;
    bool valid;
};

// Empty because TEST_P only needs a named class that carries the parameter type.
class RoutePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(RoutePrefix, RefusesAmbiguousPrefixes) {
    const auto error = thrownBy([&] { webSurfacePolicyModelsRoute(GetParam().prefix); });
    if (GetParam().valid) {
        EXPECT_FALSE(error);
        EXPECT_EQ(webSurfacePolicyModelsRoute(GetParam().prefix).pathPrefix(), GetParam().prefix); // stored unchanged
    } else {
        EXPECT_EQ(error, WebSurfacePolicyErrorV1(Case::invalidPathPrefix));
    }
}

// Encoded dots, slashes and backslashes are refused with hex digits in either case, so "/a%2fb"
// and "/a%2Fb" fail alike. A single-dot segment is accepted while a ".." segment is refused, in
// the middle or at the end. Case and a trailing slash survive, since accepted prefixes are
// compared with the input byte for byte.
INSTANTIATE_TEST_SUITE_P(Table, RoutePrefix,
                         ::testing::Values(PrefixCase{"Root", "/", true}, PrefixCase{"Docs", "/docs", true},
                                           PrefixCase{"DocsSlash", "/docs/", true}, PrefixCase{"CaseKept", "/Docs", true},
                                           PrefixCase{"DotSegment", "/a/./b", true}, PrefixCase{"Empty", "", false},
                                           PrefixCase{"NoLeadingSlash", "docs", false},
                                           PrefixCase{"DoubleSlash", "//docs", false},
                                           PrefixCase{"Backslash", "/a\\b", false}, PrefixCase{"Query", "/a?b", false},
                                           PrefixCase{"Fragment", "/a#b", false}, PrefixCase{"EncodedDot", "/%2e", false},
                                           PrefixCase{"EncodedDotUpper", "/%2E", false},
                                           PrefixCase{"EncodedSlash", "/a%2fb", false},
                                           PrefixCase{"EncodedSlashUpper", "/a%2Fb", false},
                                           PrefixCase{"EncodedBackslash", "/a%5cb", false},
                                           PrefixCase{"EncodedBackslashUpper", "/a%5Cb", false},
                                           PrefixCase{"DotDot", "/a/../b", false}, PrefixCase{"TrailingDotDot", "/a/..", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebDownloadRule, LowerCasesItsSetsAndRefusesBrokenEntries) {
    const WebDownloadRuleV1 rule(webSurfacePolicyModelsRoute(), {"Application/PDF"}, {"PDF", "Txt"});
    EXPECT_EQ(rule.allowedMIMETypes(), (std::set<std::string>{"application/pdf"}));
    EXPECT_EQ(rule.allowedFileExtensions(), (std::set<std::string>{"pdf", "txt"}));

    // Each pair holds MIME types, then file extensions, with one side broken and the other valid,
    // so the refusal can come only from the broken side. Covered are an empty set, an empty entry,
    // surrounding white space including a UTF-8 no-break space, and an extension containing a dot
    // or a slash.
    const std::vector<std::pair<std::set<std::string>, std::set<std::string>>> refused{
        {{}, {"pdf"}},               {{"application/pdf"}, {}},          {{""}, {"pdf"}},
        {{" text/plain"}, {"txt"}},  {{"text/plain\n"}, {"txt"}},         {{"application/pdf"}, {""}},
        {{"application/pdf"}, {".pdf"}}, {{"application/pdf"}, {"a/b"}}, {{"text/plain\xC2\xA0"}, {"txt"}},
    };
    for (const auto& [types, extensions] : refused) {
        EXPECT_EQ(thrownBy([&] { WebDownloadRuleV1(webSurfacePolicyModelsRoute(), types, extensions); }),
                  WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy));
    }
    // The type check does not demand a slash, so a MIME type without one is still accepted.
    EXPECT_FALSE(thrownBy([&] { WebDownloadRuleV1(webSurfacePolicyModelsRoute(), {"nofslash"}, {"bin"}); }));
}

TEST(WebBridgeMethodRule, NameRule) {
    // The longest accepted name. Adding one more letter in the second loop makes 65 characters,
    // which is refused.
    const std::string sixtyFour(64, 'a');
    for (const std::string& name : {std::string("a"), std::string("_"), std::string("a-1_B"), sixtyFour}) {
        EXPECT_TRUE(WebBridgeMethodRuleV1::isValidName(name)) << name;
    }
    // A digit or hyphen may follow the first character but not be it. Dots and non-ASCII bytes are
    // refused anywhere.
    for (const std::string& name : {std::string(""), std::string("1a"), std::string("-a"), std::string("a.b"), sixtyFour + "a",
                                    std::string("caf\xC3\xA9")}) {
        EXPECT_FALSE(WebBridgeMethodRuleV1::isValidName(name)) << name;
    }
}

TEST(WebBridgeMethodRule, ChecksInOrder) {
    // Takes the constructor's arguments in its own order: name, routes, allowed fields, required
    // fields, maximum payload size. The string literals and braces in the calls below convert to
    // these types.
    const auto build = [](std::string name, std::vector<WebRouteRuleV1> routes, std::set<std::string> allowed,
                          std::set<std::string> required, std::int64_t maximum) {
        return thrownBy([&] { WebBridgeMethodRuleV1(name, routes, allowed, required, maximum); });
    };
    EXPECT_FALSE(build("m", {webSurfacePolicyModelsRoute()}, {"a", "b"}, {"a"}, 1));
    // 1'048'576 is the largest accepted maximum and 1 the smallest, as the line above shows. The
    // refused values 0 and 1'048'577 lie directly outside.
    EXPECT_FALSE(build("m", {webSurfacePolicyModelsRoute()}, {}, {}, 1'048'576));
    EXPECT_EQ(build("1m", {webSurfacePolicyModelsRoute()}, {}, {}, 1), WebSurfacePolicyErrorV1(Case::invalidBridgeMethod));
    // A missing route list is reported as a bad method, not as a bad payload policy.
    EXPECT_EQ(build("m", {}, {}, {}, 1), WebSurfacePolicyErrorV1(Case::invalidBridgeMethod));
    // The name comes first even when the payload policy is broken too.
    EXPECT_EQ(build("", {webSurfacePolicyModelsRoute()}, {}, {"x"}, 0), WebSurfacePolicyErrorV1(Case::invalidBridgeMethod));
    EXPECT_EQ(build("m", {webSurfacePolicyModelsRoute()}, {}, {}, 0), WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy));
    EXPECT_EQ(build("m", {webSurfacePolicyModelsRoute()}, {}, {}, 1'048'577), WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy));
    // Every required field must also be allowed; "b" is required here but only "a" is allowed. The
    // next line shows that a field name with a dot is refused, as it is for method names.
    EXPECT_EQ(build("m", {webSurfacePolicyModelsRoute()}, {"a"}, {"b"}, 10), WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy));
    EXPECT_EQ(build("m", {webSurfacePolicyModelsRoute()}, {"a.b"}, {}, 10), WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy));
}

TEST(WebSurfacePolicyConfiguration, SchemaVersionFirstThenTheFirstRepeatedName) {
    const auto method = [](const char* name) { return WebBridgeMethodRuleV1(name, {webSurfacePolicyModelsRoute()}, {}, {}, 10); };
    const auto configure = [](std::int64_t version, std::vector<WebBridgeMethodRuleV1> methods) {
        return thrownBy([&] { WebSurfacePolicyConfigurationV1({}, {}, {}, {}, {}, {}, version, methods, {}); });
    };
    // Both faults are present, version 0 and a repeated name, so the result shows that the version
    // is checked first.
    EXPECT_EQ(configure(0, {method("a"), method("a")}), WebSurfacePolicyErrorV1(Case::invalidBridgeSchema));
    // "other" stands between the two equal names, so a check of neighbours alone would miss the
    // repeat.
    const auto duplicate = configure(1, {method("dup"), method("other"), method("dup")});
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->kind, Case::duplicateBridgeMethod);
    EXPECT_EQ(duplicate->methodName, "dup");
    // what() gives only the kind of error; the offending name has to be read from methodName.
    EXPECT_STREQ(duplicate->what(), "duplicateBridgeMethod");
    // Names differing only in case are distinct.
    EXPECT_FALSE(configure(1, {method("a"), method("A")}));
}

// Builds a value `depth` arrays deep around a null.
WebBridgeValueV1 nestedArrays(std::size_t depth) {
    WebBridgeValueV1 value;
    for (std::size_t i = 0; i < depth; ++i) {
        WebBridgeArrayV1 wrapper;
        // Moving hands the levels built so far to the new array instead of asking for a copy of
        // them on each pass. The moved-from value is replaced on the next line before anything
        // reads it. With depth 2 the value goes from null to [null] to [[null]].
        wrapper.push_back(std::move(value));
        value = WebBridgeValueV1(std::move(wrapper));
    }
    return value;
}

TEST(WebBridgeValue, StructuralEquality) {
    // The two sides are built separately, so they can be equal only by content, through an object,
    // an array and each kind of element in it.
    EXPECT_EQ(WebBridgeValueV1(WebBridgeObjectV1{{"a", WebBridgeArrayV1{1, "x", true, nullptr}}}),
              WebBridgeValueV1(WebBridgeObjectV1{{"a", WebBridgeArrayV1{1, "x", true, nullptr}}}));
    EXPECT_NE(WebBridgeValueV1(std::int64_t{1}), WebBridgeValueV1(1.0)); // integer never equals number
    // Array order counts, and so do object keys: the next line has equal values under different
    // keys.
    EXPECT_NE(WebBridgeValueV1(WebBridgeArrayV1{1, 2}), WebBridgeValueV1(WebBridgeArrayV1{2, 1}));
    EXPECT_NE(WebBridgeValueV1(WebBridgeObjectV1{{"a", 1}}), WebBridgeValueV1(WebBridgeObjectV1{{"b", 1}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(WebBridgeValueV1(nan), WebBridgeValueV1(nan)); // floating-point equality
    EXPECT_EQ(WebBridgeValueV1(0.0), WebBridgeValueV1(-0.0));
}

TEST(WebBridgeValue, DeepValuesCopyCompareAndDieWithoutRecursion) {
    // Far deeper than any stack could hold one frame per level for.
    const WebBridgeValueV1 deep = nestedArrays(200'000);
    WebBridgeValueV1 copy = deep;
    EXPECT_EQ(copy, deep);
    // The assignment has to release the old 200'000 levels. The new root is an object rather than
    // an array, so the comparison below must report a difference.
    copy = WebBridgeValueV1(WebBridgeObjectV1{{"k", nestedArrays(100'000)}});
    EXPECT_NE(copy, deep);
    // Assigns one deep value over another, which both copies and releases a deep tree. Leaving the
    // test then destroys copy and deep, so the destructor is exercised at full depth as well.
    copy = deep;
    EXPECT_EQ(copy, deep);
}

} // namespace
} // namespace LQBatchRename

#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Infrastructure/Telemetry/TelemetryTestSupport.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace LQBatchRename::TelemetryTests {
namespace {

using Infrastructure::CrashDiagnostic;
using Infrastructure::SanitizedTelemetryEvent;
using Infrastructure::TelemetryEventInput;
using Infrastructure::TelemetryHTTPSDestination;
using Infrastructure::TelemetryPolicyError;
using Infrastructure::TelemetryRedactor;
using Fields = std::map<std::string, std::string>;
using ErrorCase = TelemetryPolicyError::Case;

// ---- Policy limits ----

struct PolicyCase {
    const char* name;
    friend void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }
    std::int64_t capacity;
    double retention;
    std::int64_t fields;
    std::int64_t length;
    std::optional<ErrorCase> expected;
};

class TelemetryPolicyLimits : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(TelemetryPolicyLimits, AcceptsOnlyValuesWithinBoundsCheckingCapacityFirst) {
    const PolicyCase& c = GetParam();
    const auto make = [&] {
        return TelemetryPolicyV1(TelemetryConsent::granted, c.capacity, c.retention, {}, c.fields, c.length);
    };
    if (!c.expected) {
        const TelemetryPolicyV1 policy = make();
        EXPECT_EQ(policy.queueCapacity(), c.capacity);
        EXPECT_EQ(policy.retention(), c.retention);
        return;
    }
    try {
        make();
        FAIL() << "accepted";
    } catch (const TelemetryPolicyError& error) {
        EXPECT_EQ(error.kind, *c.expected);
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, TelemetryPolicyLimits,
    ::testing::Values(PolicyCase{"AllAtTheirMaxima", 1000, 2'592'000, 32, 512, std::nullopt},
                      PolicyCase{"AllAtTheirMinima", 1, 0.001, 1, 1, std::nullopt},
                      PolicyCase{"CapacityTestedBeforeRetention", 0, 0, 32, 512, ErrorCase::invalidCapacity},
                      PolicyCase{"CapacityAboveMaximum", 1001, 60, 32, 512, ErrorCase::invalidCapacity},
                      PolicyCase{"RetentionZero", 10, 0, 32, 512, ErrorCase::invalidRetention},
                      PolicyCase{"RetentionNegative", 10, -1, 32, 512, ErrorCase::invalidRetention},
                      PolicyCase{"RetentionNotANumber", 10, kNaN, 32, 512, ErrorCase::invalidRetention},
                      PolicyCase{"RetentionPastThirtyDays", 10, 2'592'000.5, 32, 512, ErrorCase::invalidRetention},
                      PolicyCase{"NoFieldsPerEvent", 10, 60, 0, 512, ErrorCase::invalidFieldLimit},
                      PolicyCase{"TooManyFieldsPerEvent", 10, 60, 33, 0, ErrorCase::invalidFieldLimit},
                      PolicyCase{"NoStringLength", 10, 60, 32, 0, ErrorCase::invalidStringLimit},
                      PolicyCase{"StringLengthAboveMaximum", 10, 60, 32, 513, ErrorCase::invalidStringLimit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelemetryPolicy, WithConsentReplacesOnlyTheConsentAndErrorsNameTheirCase) {
    const TelemetryPolicyV1 denied = makePolicy({.consent = TelemetryConsent::denied});
    const TelemetryPolicyV1 granted = denied.withConsent(TelemetryConsent::granted);
    EXPECT_EQ(granted.consent(), TelemetryConsent::granted);
    EXPECT_EQ(granted, makePolicy({.consent = TelemetryConsent::granted}));
    EXPECT_NE(granted, denied);
    EXPECT_NE(makePolicy({.allowedFieldKeys = {"a"}}), makePolicy({.allowedFieldKeys = {"b"}}));

    EXPECT_STREQ(TelemetryPolicyError(ErrorCase::invalidStringLimit).what(), "invalidStringLimit");
    EXPECT_STREQ(TelemetryPolicyError(ErrorCase::invalidDestination).what(), "invalidDestination");
}

// ---- Destination ----

struct DestinationCase {
    const char* name;
    friend void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }
    const char* url;
    bool accepted;
};

class TelemetryDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(TelemetryDestination, TakesOnlyPlainHTTPSAddresses) {
    const DestinationCase& c = GetParam();
    if (c.accepted) {
        EXPECT_EQ(TelemetryHTTPSDestination(c.url).url(), c.url);
        return;
    }
    try {
        TelemetryHTTPSDestination destination(c.url);
        FAIL() << "accepted " << destination.url();
    } catch (const TelemetryPolicyError& error) {
        EXPECT_EQ(error.kind, ErrorCase::invalidDestination);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelemetryDestination,
    ::testing::Values(DestinationCase{"HostOnly", "https://telemetry.example.com", true},
                      DestinationCase{"SchemeInCapitals", "HTTPS://telemetry.example.com/v1/events", true},
                      DestinationCase{"PortAndPath", "https://telemetry.example.com:8443/v1/events", true},
                      DestinationCase{"IPv6Literal", "https://[2001:db8::1]:443/collect", true},
                      DestinationCase{"PlainHTTP", "http://telemetry.example.com/", false},
                      DestinationCase{"FileURL", "file:///var/log/events", false},
                      DestinationCase{"UserName", "https://someone@telemetry.example.com/", false},
                      DestinationCase{"UserAndPassword", "https://someone:secret@telemetry.example.com/", false},
                      DestinationCase{"Query", "https://telemetry.example.com/v1?key=1", false},
                      DestinationCase{"EmptyQuery", "https://telemetry.example.com/v1?", false},
                      DestinationCase{"Fragment", "https://telemetry.example.com/v1#top", false},
                      DestinationCase{"NoHost", "https:///v1/events", false},
                      DestinationCase{"NoAuthority", "https:telemetry.example.com", false},
                      DestinationCase{"PortOutOfRange", "https://telemetry.example.com:70000/", false},
                      DestinationCase{"SpaceInHost", "https://telemetry example.com/", false},
                      DestinationCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Redaction ----

std::optional<SanitizedTelemetryEvent> sanitize(const PolicyShape& shape, std::string name, Fields fields = {}) {
    return TelemetryRedactor(makePolicy(shape)).sanitize(TelemetryEventInput{std::move(name), std::move(fields), kNow});
}

TEST(TelemetryRedactor, WithoutConsentEveryEventIsRejected) {
    for (TelemetryConsent consent : {TelemetryConsent::unknown, TelemetryConsent::denied}) {
        EXPECT_FALSE(sanitize({.consent = consent}, "app_launch", {{"result", "started"}}));
    }
    const auto passed = sanitize({}, "app_launch", {{"result", "started"}});
    ASSERT_TRUE(passed);
    EXPECT_EQ(*passed, (SanitizedTelemetryEvent{"app_launch", {{"result", "started"}}, kNow}));
}

struct NameCase {
    const char* name;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
    std::string input;
    std::int64_t maximumStringLength;
    std::optional<std::string> expected;
};

class TelemetryEventName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TelemetryEventName, IsCutToLengthThenMustBeStable) {
    const NameCase& c = GetParam();
    const auto event = sanitize({.maximumStringLength = c.maximumStringLength}, c.input);
    ASSERT_EQ(event.has_value(), c.expected.has_value());
    if (event) {
        EXPECT_EQ(event->name, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelemetryEventName,
    ::testing::Values(NameCase{"LettersDigitsUnderscoresDots", "update_check.v2", 128, "update_check.v2"},
                      NameCase{"UpperCase", "App_launch", 128, std::nullopt},
                      NameCase{"Hyphen", "app-launch", 128, std::nullopt},
                      NameCase{"Space", "app launch", 128, std::nullopt}, NameCase{"Empty", "", 128, std::nullopt},
                      NameCase{"NonASCIILetter", "启动", 128, std::nullopt},
                      NameCase{"InvalidCharacterBeyondTheLimit", "abcdefghij!", 10, "abcdefghij"},
                      // The tenth character is "e" with a combining accent: cut by characters, the
                      // accent stays and the name is refused; cut by scalars it would pass.
                      NameCase{"CutByCharactersNotScalars", "abcdefghie\u0301", 10, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct FieldCase {
    const char* name;
    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
    PolicyShape shape;
    Fields input;
    Fields expected;
};

class TelemetryEventFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TelemetryEventFields, KeepOnlyAllowedHarmlessFieldsCutToLength) {
    const FieldCase& c = GetParam();
    const auto event = sanitize(c.shape, "app_launch", c.input);
    ASSERT_TRUE(event) << "the event itself passes";
    EXPECT_EQ(event->fields, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelemetryEventFields,
    ::testing::Values(
        FieldCase{"NoAllowedKeysNoFields", {.allowedFieldKeys = {}}, {{"result", "ok"}}, {}},
        FieldCase{"KeyNotAllowed", {}, {{"result", "ok"}, {"other", "x"}, {"Result", "x"}}, {{"result", "ok"}}},
        FieldCase{"AlphabeticallyFirstKeptPastTheLimit",
                  {.maximumFieldsPerEvent = 2},
                  {{"c", "3"}, {"a", "1"}, {"b", "2"}},
                  {{"a", "1"}, {"b", "2"}}},
        FieldCase{"ForbiddenKeysEvenWhenAllowed",
                  {.allowedFieldKeys = {"user_id", "Machine-ID", "filePath2", "footprint", "Auth.Token", "result"}},
                  {{"user_id", "1"},
                   {"Machine-ID", "2"},
                   {"filePath2", "3"},
                   {"footprint", "4"},
                   {"Auth.Token", "5"},
                   {"result", "ok"}},
                  {{"result", "ok"}}},
        FieldCase{"ForbiddenKeyTakesNoPlace",
                  {.allowedFieldKeys = {"a", "path", "z"}, .maximumFieldsPerEvent = 2},
                  {{"a", "1"}, {"path", "2"}, {"z", "3"}},
                  {{"a", "1"}, {"z", "3"}}},
        FieldCase{"SensitiveValuesDropped",
                  {},
                  {{"a", "cache/items"}, {"b", "  FiLe:thing"}, {"c", "one\ttwo"}, {"d", "C:\\x"}, {"result", "kept"}},
                  {{"result", "kept"}}},
        FieldCase{"DeleteCharacterIsControl", {}, {{"a", "x\x7Fy"}, {"b", "fine"}}, {{"b", "fine"}}},
        FieldCase{"TrailingNewlineKeptAsWritten",
                  {},
                  {{"a", "done\n"}, {"b", " padded "}},
                  {{"a", "done\n"}, {"b", " padded "}}},
        FieldCase{"WhiteSpaceControlsOnlyAtTheEdges",
                  {},
                  {{"a", "\tok\r\n"}, {"b", "\t \n"}},
                  {{"a", "\tok\r\n"}, {"b", "\t \n"}}},
        FieldCase{"SlashBeyondTheLimitStillDrops",
                  {.maximumStringLength = 5},
                  {{"a", "abcdefgh/ij"}, {"b", "abcdefgh"}},
                  {{"b", "abcde"}}},
        FieldCase{"ValuesCutByCharacters",
                  {.maximumStringLength = 2},
                  {{"a", "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"}},
                  {{"a", "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"}}},
        FieldCase{"ValueNotUTF8Dropped", {}, {{"a", "ok\xFF"}, {"b", "ok"}}, {{"b", "ok"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelemetryRedactor, CrashDiagnosticBecomesAnEventThatStillPassesTheRedactor) {
    const PolicyShape shape{.allowedFieldKeys = {"stable_code", "build_number", "stack_fingerprint"}};
    const CrashDiagnostic crash{"exc-bad-access", "1042", "a1b2c3"};
    const TelemetryEventInput input = crash.event(kNow);
    EXPECT_EQ(input, (TelemetryEventInput{
                         "crash_diagnostic",
                         {{"stable_code", "exc-bad-access"}, {"build_number", "1042"}, {"stack_fingerprint", "a1b2c3"}},
                         kNow}));
    const auto event = TelemetryRedactor(makePolicy(shape)).sanitize(input);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->fields, input.fields);

    const auto withPath =
        TelemetryRedactor(makePolicy(shape)).sanitize(CrashDiagnostic{"x", "1", "/home/me/core"}.event(kNow));
    ASSERT_TRUE(withPath);
    EXPECT_EQ(withPath->fields.count("stack_fingerprint"), 0u);
}

// ---- Coding ----

TEST(TelemetryCoding, EventsAndCrashesRoundTripAndNeedEveryMember) {
    using BatchRenameCore::DecodingError;
    using BatchRenameCore::JSONValue;
    const SanitizedTelemetryEvent event{"update_check", {{"result", "current"}}, kNow + std::chrono::milliseconds(250)};
    const JSONValue json = event.toJSON();
    EXPECT_EQ(json.asObject().at("occurredAt"), JSONValue(std::int64_t{1772352000250}));
    EXPECT_EQ(SanitizedTelemetryEvent::fromJSON(json), event);
    for (const char* member : {"name", "fields", "occurredAt"}) {
        JSONValue missing = json;
        missing.asObject().erase(member);
        EXPECT_THROW(SanitizedTelemetryEvent::fromJSON(missing), DecodingError) << member;
    }
    JSONValue numberField = json;
    numberField.asObject().at("fields").asObject().insert_or_assign("result", JSONValue(1));
    EXPECT_THROW(SanitizedTelemetryEvent::fromJSON(numberField), DecodingError);

    const CrashDiagnostic crash{"code", "7", "ff00"};
    EXPECT_EQ(CrashDiagnostic::fromJSON(crash.toJSON()), crash);
    for (const char* member : {"stableCode", "buildNumber", "stackFingerprint"}) {
        JSONValue missing = crash.toJSON();
        missing.asObject().erase(member);
        EXPECT_THROW(CrashDiagnostic::fromJSON(missing), DecodingError) << member;
    }
}

TEST(TelemetryCoding, ConsentIsCodedAsItsRawValue) {
    using BatchRenameCore::fromRawValue;
    using BatchRenameCore::rawValue;
    EXPECT_EQ(rawValue(TelemetryConsent::unknown), "unknown");
    EXPECT_EQ(rawValue(TelemetryConsent::denied), "denied");
    EXPECT_EQ(rawValue(TelemetryConsent::granted), "granted");
    for (TelemetryConsent consent : BatchRenameCore::allCases<TelemetryConsent>()) {
        EXPECT_EQ(fromRawValue<TelemetryConsent>(rawValue(consent)), consent);
    }
    EXPECT_EQ(fromRawValue<TelemetryConsent>("GRANTED"), std::nullopt);
    EXPECT_EQ(fromRawValue<TelemetryConsent>(""), std::nullopt);
}

} // namespace
} // namespace LQBatchRename::TelemetryTests

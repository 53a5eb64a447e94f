/*
 * Checks how a diagnostic event is built, written as JSON, read back, and fed from native errors
 * and result envelopes. Two paths are kept apart: the constructor normalises its input (drops,
 * merges, clamps, derives an error code), while decoding keeps acceptable values exactly as
 * written and throws a DecodingError with kind and path for the rest. Two table-driven suites
 * cover normalisation and decoding failures, and the other tests build their input in place. The
 * failure summary test ends by passing its map back through the constructor, which joins both
 * halves. No test depends on another or on their order.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <limits>
#include <stdexcept>
#include <system_error>

using namespace BatchRenameCore;

namespace {

using Reasons = RenameDiagnosticEventV1::FailureReasons;

// Sets only the stage, the reasons and the code, so whatever else a test sees comes from the
// constructor. Leaving the code absent is what lets the constructor derive one from the reasons.
RenameDiagnosticEventV1 withReasons(Reasons reasons, std::optional<RenameDiagnosticErrorCodeV1> code = std::nullopt) {
    return RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineRequestTerminal,
                                    .errorCode = std::move(code),
                                    .failureReasons = std::move(reasons)});
}

// Flattens the code to optional text, so that an absent code and a wrong code both compare
// directly against the tables' plain strings.
std::optional<std::string> errorCodeOf(const RenameDiagnosticEventV1& event) {
    if (!event.errorCode()) return std::nullopt;
    return event.errorCode()->rawValue();
}

// Both literals must stay well-formed UUIDs, because the parsed optional is dereferenced while the
// program's statics initialise. Their text also appears in the expected JSON below.
const UUID kRequest = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const UUID kRelated = *UUID::parse("0E984725-C51C-4BF4-9960-E1C80E27ABA0");

// Fills all fourteen fields that the JSON test expects to see. Designated initialisers must follow
// the declaration order of the struct, so new fields go in at their declared place. The counts
// read total, completed, succeeded, failed, cancelled, skipped, notStarted, and the flags read
// retryEligible, cancellationRequested, replayed.
RenameDiagnosticEventV1 fullEvent() {
    return RenameDiagnosticEventV1({
        .stage = RenameDiagnosticStageV1::fileSystemRenameFailed,
        .requestID = kRequest,
        .relatedRequestID = kRelated,
        .itemID = RenameDiagnosticItemIDV1::fromStableID("item-7"),
        .operation = RenameDiagnosticOperationV1::fileRename,
        .attributeField = RenameDiagnosticAttributeFieldV1::modification,
        .objectKind = RenameDiagnosticObjectKindV1::symbolicLink,
        .outcome = RenameDiagnosticOutcomeV1::recoveryRequired,
        .errorCode = RenameDiagnosticErrorCodeV1::fromStableCode("target-occupied"),
        .counts = RenameDiagnosticCountsV1(3, 2, 1, 1, 0, 0, 1),
        .elapsedMilliseconds = 42,
        .flags = RenameDiagnosticFlagsV1{true, false, true},
        .rawErrno = 17,
        .failureReasons = {{"target-occupied", 1}},
    });
}

} // namespace

// MARK: - Construction

struct NormalisationCase {
    // Becomes the suffix of the generated test name, so it has to be unique within the table and
    // made of letters and digits.
    const char* name;
    Reasons given;
    // Absent means that the constructor must derive the code from the reasons.
    std::optional<std::string> explicitCode;
    // Absent rather than an empty map: an event left with no usable reason reports no map at all.
    std::optional<Reasons> expectedReasons;
    std::optional<std::string> expectedCode;
};

// Holds no state; it exists so that each table row runs and reports as a test of its own.
class EventNormalisation : public ::testing::TestWithParam<NormalisationCase> {};

TEST_P(EventNormalisation, NormalisesFailureReasonsAndDerivesTheCode) {
    const NormalisationCase& c = GetParam();
    std::optional<RenameDiagnosticErrorCodeV1> code;
    // fromStableCode turns the row's text into a code object; the rows with an explicit code use
    // text that already obeys the code rule, so it arrives unchanged.
    if (c.explicitCode) code = RenameDiagnosticErrorCodeV1::fromStableCode(*c.explicitCode);
    const RenameDiagnosticEventV1 event = withReasons(c.given, code);
    EXPECT_EQ(event.failureReasons(), c.expectedReasons);
    EXPECT_EQ(errorCodeOf(event), c.expectedCode);
}

// Largest count a reason can hold, used to show that merging two counts stops at the limit. kMax +
// 5 would overflow a signed 64-bit integer, so the merged count stays at kMax.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Counts of zero or less are dropped, and keys that break the code rule are merged under
// "unclassified-failure". The code then follows from what is left: none for no key, the key itself
// for one, "multiple-failure-reasons" for more, unless an explicit code was given. In
// InvalidKeyJoinsValidPlaceholder, 4 and 1 merge to 5 and "disk-full" with 0 disappears, so a
// single key remains and becomes the code. Counting keys before the merge would wrongly give
// "multiple-failure-reasons" for InvalidKeysMerge.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNormalisation,
    ::testing::Values(
        NormalisationCase{"None", {}, std::nullopt, std::nullopt, std::nullopt},
        NormalisationCase{"OnlyZero", {{"target-occupied", 0}}, std::nullopt, std::nullopt, std::nullopt},
        NormalisationCase{"OnlyNegative", {{"target-occupied", -3}}, std::nullopt, std::nullopt, std::nullopt},
        NormalisationCase{"OneReason", {{"target-occupied", 2}}, std::nullopt, Reasons{{"target-occupied", 2}},
                          "target-occupied"},
        NormalisationCase{"TwoReasons",
                          {{"target-occupied", 1}, {"permission-denied", 3}},
                          std::nullopt,
                          Reasons{{"target-occupied", 1}, {"permission-denied", 3}},
                          "multiple-failure-reasons"},
        NormalisationCase{"ExplicitCodeWins",
                          {{"target-occupied", 1}, {"permission-denied", 3}},
                          "request-cancelled",
                          Reasons{{"target-occupied", 1}, {"permission-denied", 3}},
                          "request-cancelled"},
        NormalisationCase{"ExplicitCodeWithoutReasons", {}, "request-cancelled", std::nullopt, "request-cancelled"},
        NormalisationCase{"InvalidKeysMerge",
                          {{"Bad Code", 1}, {"x/y", 2}},
                          std::nullopt,
                          Reasons{{"unclassified-failure", 3}},
                          "unclassified-failure"},
        NormalisationCase{"InvalidKeyJoinsValidPlaceholder",
                          {{"unclassified-failure", 4}, {"\xC3\xA9", 1}, {"disk-full", 0}},
                          std::nullopt,
                          Reasons{{"unclassified-failure", 5}},
                          "unclassified-failure"},
        NormalisationCase{"SumSaturates",
                          {{"A", kMax}, {"B", 5}},
                          std::nullopt,
                          Reasons{{"unclassified-failure", kMax}},
                          "unclassified-failure"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventConstruction, ElapsedMillisecondsNeverNegative) {
    auto elapsed = [](std::optional<std::int64_t> ms) {
        return RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::engineProgress, .elapsedMilliseconds = ms})
            .elapsedMilliseconds();
    };
    EXPECT_EQ(elapsed(-5), 0);
    // The lowest value has no positive counterpart in 64 bits, so it shows that the result comes
    // from clamping and not from flipping the sign.
    EXPECT_EQ(elapsed(std::numeric_limits<std::int64_t>::min()), 0);
    EXPECT_EQ(elapsed(0), 0);
    EXPECT_EQ(elapsed(1234), 1234);
    // An unmeasured duration stays absent; turning it into 0 would make it look like a measured
    // one.
    EXPECT_EQ(elapsed(std::nullopt), std::nullopt);

    // The clamp is applied to the stored value, so the JSON carries 0 as well and not the -5 that
    // was passed in.
    const RenameDiagnosticEventV1 event({.stage = RenameDiagnosticStageV1::engineProgress, .elapsedMilliseconds = -5});
    EXPECT_EQ(encodeCanonicalJSON(event.toJSON()), R"({"elapsedMilliseconds":0,"stage":"engine-progress"})");
}

// MARK: - JSON

TEST(EventJSON, WritesCamelCaseKeysAndRoundTrips) {
    const RenameDiagnosticEventV1 event = fullEvent();
    // Canonical output has its keys in sorted order and no spaces, which makes a comparison of
    // whole strings possible. Keys are camel case while enumeration values are words joined by
    // hyphens, so "objectKind" holds "symbolic-link".
    EXPECT_EQ(encodeCanonicalJSON(event.toJSON()),
              R"({"attributeField":"modification","counts":{"cancelled":0,"completed":2,"failed":1,)"
              R"("notStarted":1,"skipped":0,"succeeded":1,"total":3},"elapsedMilliseconds":42,)"
              R"("errorCode":"target-occupied","failureReasons":{"target-occupied":1},)"
              R"("flags":{"cancellationRequested":false,"replayed":true,"retryEligible":true},)"
              R"("itemID":"item-7","objectKind":"symbolic-link","operation":"file-rename",)"
              R"("outcome":"recovery-required","rawErrno":17,)"
              R"("relatedRequestID":"0E984725-C51C-4BF4-9960-E1C80E27ABA0",)"
              R"("requestID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","stage":"filesystem-rename-failed"})");
    // Holds because these values are already normalised: the constructor had nothing to change, so
    // decoding them untouched gives an equal event.
    EXPECT_EQ(RenameDiagnosticEventV1::fromJSON(event.toJSON()), event);
}

TEST(EventJSON, LeavesAbsentFieldsOut) {
    // The zero count is dropped at construction, which leaves no reasons and therefore no derived
    // code. The stage is then the only key to write, with no null or empty object for the others.
    const RenameDiagnosticEventV1 event = withReasons({{"target-occupied", 0}});
    EXPECT_EQ(encodeCanonicalJSON(event.toJSON()), R"({"stage":"engine-request-terminal"})");
    EXPECT_EQ(RenameDiagnosticEventV1::fromJSON(event.toJSON()), event);
}

TEST(EventJSON, DecodingIgnoresUnknownKeysReadsNullAsAbsentAndDoesNotNormalise) {
    // Packs several lenient cases into one object: a UUID in lower case, an unknown key, an
    // explicit null, a negative duration, and a reason whose key and count the constructor would
    // not keep.
    const RenameDiagnosticEventV1 event = RenameDiagnosticEventV1::fromJSON(parseJSON(
        R"({"stage":"journal-terminal","requestID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","future":1,)"
        R"("outcome":null,"elapsedMilliseconds":-9,"failureReasons":{"Not A Code":0}})"));
    EXPECT_EQ(event.stage(), RenameDiagnosticStageV1::journalTerminal);
    // The lower-case text parses to the same UUID as the upper-case constant, so the comparison is
    // by value and not by spelling.
    EXPECT_EQ(event.requestID(), kRequest);
    EXPECT_EQ(event.outcome(), std::nullopt);
    // The constructor would have stored 0 here. Decoding keeps -9, so a stored event reads back as
    // it was written.
    EXPECT_EQ(event.elapsedMilliseconds(), -9);
    EXPECT_EQ(event.failureReasons(), Reasons({{"Not A Code", 0}}));
    // One reason is present, yet no code is derived from it, because derivation belongs to
    // construction alone.
    EXPECT_EQ(event.errorCode(), std::nullopt);
}

struct DecodingFailureCase {
    const char* name;
    const char* json;
    // Tells apart a missing key, a null where a value is required, a wrong JSON type, and a value
    // of the right type that is not acceptable.
    DecodingError::Case kind;
    // Dotted path from the event object to the offending value; empty when the event itself has
    // the wrong type.
    const char* path;
};

class EventDecodingFailure : public ::testing::TestWithParam<DecodingFailureCase> {};

TEST_P(EventDecodingFailure, Throws) {
    const DecodingFailureCase& c = GetParam();
    // Caught by hand because the kind and the path are checked as well as the throw. An exception
    // of another type is not caught here and fails the test through the framework.
    try {
        RenameDiagnosticEventV1::fromJSON(parseJSON(c.json));
        // Reached only if decoding succeeds. FAIL records the failure and returns from the test,
        // so the catch block below is not involved.
        FAIL() << "decoded " << c.json;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.path, c.path);
    }
}

// A required stage distinguishes missing (keyNotFound) from null (valueNotFound), whereas a null
// optional field simply reads as absent. Nested members extend the path, as in
// "flags.cancellationRequested" and "failureReasons.x". The rawErrno row uses 2147483648, one more
// than a signed 32-bit integer can hold: it is a number, so the error is dataCorrupted and not
// typeMismatch.
INSTANTIATE_TEST_SUITE_P(
    Table, EventDecodingFailure,
    ::testing::Values(
        DecodingFailureCase{"NotAnObject", R"([])", DecodingError::Case::typeMismatch, ""},
        DecodingFailureCase{"MissingStage", R"({"outcome":"failed"})", DecodingError::Case::keyNotFound, "stage"},
        DecodingFailureCase{"NullStage", R"({"stage":null})", DecodingError::Case::valueNotFound, "stage"},
        DecodingFailureCase{"TwoWordFilesystem", R"({"stage":"file-system-rename-failed"})",
                            DecodingError::Case::dataCorrupted, "stage"},
        DecodingFailureCase{"UnknownOutcome", R"({"stage":"engine-progress","outcome":"done"})",
                            DecodingError::Case::dataCorrupted, "outcome"},
        DecodingFailureCase{"UnknownObjectKind", R"({"stage":"engine-progress","objectKind":"symbolicLink"})",
                            DecodingError::Case::dataCorrupted, "objectKind"},
        DecodingFailureCase{"ItemIDWithSlash", R"({"stage":"engine-progress","itemID":"a/b"})",
                            DecodingError::Case::dataCorrupted, "itemID"},
        DecodingFailureCase{"UpperCaseErrorCode", R"({"stage":"engine-progress","errorCode":"Target-Occupied"})",
                            DecodingError::Case::dataCorrupted, "errorCode"},
        DecodingFailureCase{"BadUUID", R"({"stage":"engine-progress","requestID":"not-a-uuid"})",
                            DecodingError::Case::dataCorrupted, "requestID"},
        DecodingFailureCase{"FlagsMissingMember",
                            R"({"stage":"engine-progress","flags":{"retryEligible":true,"replayed":false}})",
                            DecodingError::Case::keyNotFound, "flags.cancellationRequested"},
        DecodingFailureCase{"CountsWrongType", R"({"stage":"engine-progress","counts":[1,2]})",
                            DecodingError::Case::typeMismatch, "counts"},
        DecodingFailureCase{"ElapsedAsText", R"({"stage":"engine-progress","elapsedMilliseconds":"5"})",
                            DecodingError::Case::typeMismatch, "elapsedMilliseconds"},
        DecodingFailureCase{"ReasonCountAsText", R"({"stage":"engine-progress","failureReasons":{"x":"1"}})",
                            DecodingError::Case::typeMismatch, "failureReasons.x"},
        DecodingFailureCase{"RawErrnoBeyond32Bits", R"({"stage":"engine-progress","rawErrno":2147483648})",
                            DecodingError::Case::dataCorrupted, "rawErrno"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Native error number

namespace {

// Throws `innermost` wrapped in `wrappers` layers of errors of another domain, then answers the
// native errno of the outermost.
template <class E>
std::optional<std::int32_t> errnoThroughWrappers(const E& innermost, int wrappers) {
    // Being a template keeps the concrete type of the error, so the copy stored here is not sliced
    // to a base class. With no wrappers this same error is the one examined.
    std::exception_ptr current = std::make_exception_ptr(innermost);
    for (int i = 0; i < wrappers; ++i) {
        try {
            // The error has to be in flight again, because throw_with_nested records whichever
            // exception is being handled at that moment.
            std::rethrow_exception(current);
        } catch (...) {
            try {
                std::throw_with_nested(std::runtime_error("wrapper"));
            } catch (...) {
                // Each pass makes the new wrapper the outermost error, with the former one nested
                // inside it.
                current = std::current_exception();
            }
        }
    }
    return RenameDiagnosticEventV1::nativeErrno(current);
}

} // namespace

// The limit counts the outermost error as the first. Four wrappers put the POSIX error in fifth
// place, where it is still found; a fifth wrapper pushes it to sixth. Both the generic and the
// system category count as POSIX.
TEST(NativeErrno, FindsThePOSIXErrorWithinFiveErrors) {
    const std::system_error noEntry(ENOENT, std::generic_category());
    const std::system_error accessDenied(EACCES, std::system_category());
    EXPECT_EQ(RenameDiagnosticEventV1::nativeErrno(noEntry), 2);
    EXPECT_EQ(errnoThroughWrappers(accessDenied, 1), 13);
    EXPECT_EQ(errnoThroughWrappers(accessDenied, 4), 13);  // fifth error examined
    EXPECT_EQ(errnoThroughWrappers(accessDenied, 5), std::nullopt);  // sixth: not looked at
}

TEST(NativeErrno, OtherDomainsWithoutAnUnderlyingErrorAnswerAbsent) {
    EXPECT_EQ(RenameDiagnosticEventV1::nativeErrno(std::runtime_error("plain")), std::nullopt);
    // It carries an error code too, but of the future category, so its number must not be reported
    // as an errno.
    const std::future_error future(std::future_errc::broken_promise);
    EXPECT_EQ(RenameDiagnosticEventV1::nativeErrno(future), std::nullopt);
    // A null pointer holds no exception to rethrow, and the answer is simply absent.
    EXPECT_EQ(RenameDiagnosticEventV1::nativeErrno(std::exception_ptr{}), std::nullopt);
    // An underlying value that is not an error object ends the search.
    try {
        try {
            throw 7;
        } catch (...) {
            std::throw_with_nested(std::runtime_error("wrapper"));
        }
    } catch (const std::exception& e) {
        // Catching by reference matters: it keeps the dynamic type, through which the nested int
        // can be reached.
        EXPECT_EQ(RenameDiagnosticEventV1::nativeErrno(e), std::nullopt);
    }
}

// MARK: - Failure summary

TEST(FailureSummary, CountsFailedAndNotStartedItemsByCode) {
    std::vector<ResultItemV1> items;
    // Numbers each ID from the current size of the list, giving "item-0", "item-1" and so on, so
    // no two items share one.
    auto add = [&](ResultItemStateV1 state, std::optional<std::string> code) {
        items.emplace_back("item-" + std::to_string(items.size()), StableOutcomeIDV1{}, state, std::nullopt,
                           std::move(code), false, false, false);
    };
    add(ResultItemStateV1::failed, std::nullopt);
    add(ResultItemStateV1::failed, "target-occupied");
    add(ResultItemStateV1::notStarted, std::nullopt);
    add(ResultItemStateV1::failed, std::nullopt);
    add(ResultItemStateV1::cancelled, "request-cancelled");
    add(ResultItemStateV1::committed, "ignored");
    add(ResultItemStateV1::failed, "Permission Denied");
    add(ResultItemStateV1::notStarted, "dependency-failed");
    // The counts agree with the items above: 8 in total, 1 committed, 4 failed, 1 cancelled and 2
    // not started.
    const ResultEnvelopeV1 result(kRequest, std::nullopt, ResultEnvelopeStateV1::partial,
                                  ResultCountsV1(8, 1, 4, 1, 2), items, std::nullopt, std::nullopt);

    // Only failed and not-started items are counted. A failed item without a code counts as
    // "unclassified-failure", a not-started one as "not-started". Two failures without a code plus
    // "Permission Denied", which breaks the code rule, make the 3; the codes on the cancelled and
    // committed items are ignored.
    const Reasons summary = RenameDiagnosticEventV1::failureSummary(result);
    EXPECT_EQ(summary, Reasons({{"unclassified-failure", 3},
                                {"target-occupied", 1},
                                {"not-started", 1},
                                {"dependency-failed", 1}}));
    // Four different keys survive, so an event built from this summary gets the code for several
    // reasons.
    EXPECT_EQ(errorCodeOf(withReasons(summary)), "multiple-failure-reasons");
}

TEST(FailureSummary, EmptyWhenNothingFailedOrStayedUnstarted) {
    const ResultEnvelopeV1 result(
        kRequest, std::nullopt, ResultEnvelopeStateV1::succeeded, ResultCountsV1(1, 1, 0, 0, 0),
        {ResultItemV1("a", StableOutcomeIDV1{}, ResultItemStateV1::committed, "b", std::nullopt, false, true, false)},
        std::nullopt, std::nullopt);
    // The summary is an empty map here, not an absent one; the event constructor is what turns an
    // empty map into an absent field.
    EXPECT_TRUE(RenameDiagnosticEventV1::failureSummary(result).empty());
}

/*
 * Pins the behaviour of the basic value helpers: digests, UUIDs, Unicode text, enum spellings and
 * strict JSON reading. Most tests feed a helper good and bad input and compare the result with a
 * literal written out here. For input that must be refused, two wrappers run a callable and hand
 * back the exception it threw as a value, so a test can compare its kind, path or names. The tests
 * share no mutable state and can run in any order.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/UUID.h"
#include "Packages/Support/UnicodeText.h"

#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <set>

// A raw-valued enumeration of the tests' own, so the helpers are checked apart from any contract.
namespace BatchRenameCore {
enum class Mode { preview, execute };
// The order here is the order allCases must give, which the round-trip test below compares with
// preview, execute.
inline constexpr std::array kModeRaw{std::pair{Mode::preview, std::string_view{"preview"}},
                                     std::pair{Mode::execute, std::string_view{"execute"}}};
template <>
struct RawValueTable<Mode> {
    // A reference to the constexpr array, so no second copy of the table exists to drift from the
    // first.
    static constexpr const auto& entries = kModeRaw;
};
} // namespace BatchRenameCore

using namespace BatchRenameCore;

namespace {

// Runs f and returns a copy of the ProtocolContractError it throws. An exception of an unrelated
// type is not caught here and reaches the test framework as a failure.
template <class F>
ProtocolContractError contractError(F&& f) {
    try {
        f();
    } catch (const ProtocolContractError& e) {
        return e;
    }
    // ADD_FAILURE does not stop the test, so a default error is returned to give the caller's
    // comparison something to work on.
    ADD_FAILURE() << "no ProtocolContractError";
    return {};
}

// The counterpart of contractError for DecodingError. Which wrapper a test picks is part of what
// it checks, since the reader's errors and the contract's errors are separate types.
template <class F>
DecodingError decodingError(F&& f) {
    try {
        f();
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "no DecodingError";
    return {};
}

} // namespace

TEST(DigestV1Tests, AcceptsOnlySixtyFourLowerCaseHexDigits) {
    const std::string good(64, 'a');
    EXPECT_EQ(DigestV1(good).rawValue(), good);
    // The first two are one digit off the length. The next two are 64 characters long (63 + 1), so
    // only the last character, an upper-case A or a g, can be the reason for refusal.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "A",
                                  std::string(63, 'a') + "g", std::string()}) {
        // The braces matter: `DigestV1(bad);` would declare a new variable named bad instead of
        // building a digest from the text.
        EXPECT_EQ(contractError([&] { DigestV1{bad}; }), ProtocolContractError::invalidDigest(bad));
    }
    // The well-known SHA-256 results for the empty message and for "abc", so the hash is checked
    // against outside values and not against itself.
    EXPECT_EQ(DigestV1::sha256("").rawValue(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DigestV1::sha256("abc").rawValue(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DigestV1Tests, ReadsAMalformedDigestAsInvalidDigestAndAWrongTypeAsAReaderError) {
    // "ABC" has the right JSON type, so it gets as far as the digest rule and fails there. The
    // number 5 in the next check fails earlier, on its type, and so gives a DecodingError.
    EXPECT_EQ(contractError([] { DigestV1::fromJSON(JSONValue("ABC")); }), ProtocolContractError::invalidDigest("ABC"));
    EXPECT_EQ(decodingError([] { DigestV1::fromJSON(JSONValue(std::int64_t{5}), "d"); }).kind,
              DecodingError::Case::typeMismatch);
}

TEST(UUIDTests, WritesUpperCaseAndReadsEitherCase) {
    const auto id = UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    EXPECT_EQ(UUID::parse(id->uuidString()), id);
    // In order: empty, hyphens missing, last group one digit short, a g in the last place, a plus
    // for a hyphen, and a leading space. The last one drops a digit to make room for the space, so
    // it still has 36 characters and a length check alone would let it through.
    for (const char* bad : {"", "0a1b2c3d4e5f4a6b8c7d8e9fa0b1c2d3", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2dg",
                            "0a1b2c3d+4e5f-4a6b-8c7d-8e9fa0b1c2d3", " 0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
}

TEST(UUIDTests, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        const UUID id = UUID::random();
        // The high half of byte 6 holds the version, and the top two bits of byte 8 must be binary
        // 10, so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated identifier would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UnicodeTextTests, ComparesAndHashesByCanonicalEquivalence) {
    const std::string composed = "caf\xC3\xA9";     // café, é precomposed
    const std::string decomposed = "cafe\xCC\x81"; // e + combining acute
    EXPECT_TRUE(UnicodeText::canonicallyEqual(composed, decomposed));
    // Texts that compare equal must hash equal, or a hashed container would miss one spelling when
    // asked for the other.
    EXPECT_EQ(UnicodeText::canonicalHash(composed), UnicodeText::canonicalHash(decomposed));
    EXPECT_EQ(UnicodeText::toNFC(decomposed), composed);
    EXPECT_EQ(UnicodeText::toNFD(composed), decomposed);
    EXPECT_FALSE(UnicodeText::canonicallyEqual("cafe", composed));
    // Equivalent texts must not order before one another, or a sorted container would hold them as
    // two entries.
    EXPECT_FALSE(UnicodeText::canonicalLess(composed, decomposed));
    EXPECT_TRUE(UnicodeText::canonicalLess("a", "b"));
}

TEST(UnicodeTextTests, CountsGraphemesUTF16UnitsAndScalars) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t graphemes, utf16, scalars;
    };
    // The three counts part ways outside plain text. The emoji is one scalar but needs a surrogate
    // pair, so 1, 2, 1. The flag is two such scalars shown as one symbol, so 1, 4, 2. CR and LF
    // stay two units and two scalars but form one cluster.
    const std::vector<Case> cases = {
        {"ASCII", "abc", 3, 3, 3},
        {"CRLFIsOneCluster", "a\r\nb", 3, 4, 4},
        {"CJK", "\xE9\x87\x8D\xE5\xBA\x86", 2, 2, 2},                                  // 重庆
        {"Combining", "e\xCC\x81", 1, 2, 2},                                          // e + acute
        {"Emoji", "\xF0\x9F\x99\x82", 1, 2, 1},                                       // 🙂
        {"FlagPair", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 1, 4, 2},                    // 🇨🇳
        {"Empty", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeText::graphemeCount(c.text), c.graphemes);
        EXPECT_EQ(UnicodeText::utf16Length(c.text), c.utf16);
        EXPECT_EQ(UnicodeText::scalarCount(c.text), c.scalars);
    }
}

TEST(UnicodeTextTests, ValidatesUTF8) {
    EXPECT_TRUE(UnicodeText::isValidUTF8("plain \xE4\xB8\xAD"));
    // In order: an overlong form of a slash, an encoded surrogate, a value beyond U+10FFFF, a
    // three-byte sequence cut after two bytes, and a continuation byte with no lead.
    for (const std::string& bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                                  std::string("\xE4\xB8"), std::string("\x80")}) {
        EXPECT_FALSE(UnicodeText::isValidUTF8(bad));
    }
}

TEST(EnumRawValueTests, RoundTripsEveryCaseInOrderAndMatchesExactly) {
    constexpr std::array expected{Mode::preview, Mode::execute};
    EXPECT_EQ(allCases<Mode>(), expected);
    for (Mode m : allCases<Mode>()) EXPECT_EQ(fromRawValue<Mode>(rawValue(m)), m);
    EXPECT_EQ(rawValue(Mode::execute), "execute");
    // Matching is by the whole text: changed case, a space at either end, nothing at all and a
    // mere beginning of "execute" are refused.
    for (const char* bad : {"Preview", "PREVIEW", " preview", "preview ", "", "exec"}) {
        EXPECT_FALSE(fromRawValue<Mode>(bad)) << bad;
    }
}

// A table of two spellings per case answers both ways and refuses anything it does not hold.
TEST(EnumRawValueTests, CaseSpellingsAnswerBothWays) {
    // `unlisted` is left out of the table below on purpose, to show what a lookup gives for a case
    // with no row.
    enum class Sample { first, second, unlisted };
    constexpr std::array table{CaseSpelling{Sample::first, "first", "first-code"},
                               CaseSpelling{Sample::second, "second", "second-code"}};
    static_assert(isOneToOne(table));
    EXPECT_EQ(caseName(table, Sample::second), "second");
    EXPECT_EQ(caseCode(table, Sample::second), "second-code");
    EXPECT_EQ(fromCaseCode(table, "first-code"), Sample::first);
    // "first" is in the table, but as a name. Lookup by code must not fall back to the name
    // column.
    EXPECT_FALSE(fromCaseCode(table, "first"));
    EXPECT_FALSE(fromCaseCode(table, "First-code"));
    // A case the table lacks reads as an empty C string, never a null pointer.
    EXPECT_STREQ(caseName(table, Sample::unlisted).data(), "");
    EXPECT_EQ(caseCode(table, Sample::unlisted), "");

    // Each of these three tables repeats a value in just one column (code, name or case), so each
    // column's uniqueness is checked on its own.
    constexpr std::array sharedCode{CaseSpelling{Sample::first, "first", "code"},
                                    CaseSpelling{Sample::second, "second", "code"}};
    constexpr std::array sharedName{CaseSpelling{Sample::first, "name", "a"}, CaseSpelling{Sample::second, "name", "b"}};
    constexpr std::array sharedCase{CaseSpelling{Sample::first, "a", "a"}, CaseSpelling{Sample::first, "b", "b"}};
    EXPECT_FALSE(isOneToOne(sharedCode));
    EXPECT_FALSE(isOneToOne(sharedName));
    EXPECT_FALSE(isOneToOne(sharedCase));
}

TEST(StrictReaderTests, RejectsUnknownKeysSortedByCanonicalCodePoints) {
    // The order follows composed code points: é is U+00E9 and sorts after z (U+007A), and e +
    // U+0301 + x composes to éx, right after é. Sorted by raw bytes, that last key would start
    // with a plain e and land before "zeta".
    const JSONValue doc = parseJSON(R"({"zeta":1,"alpha":null,"known":2,"\u00e9":3,"e\u0301x":4,"Beta":5})");
    EXPECT_EQ(contractError([&] { rejectUnknownKeys(doc.asObject(), {"known"}); }),
              ProtocolContractError::unknownFields({"Beta", "alpha", "zeta", "\xC3\xA9", "e\xCC\x81x"}));
    // With nothing allowed, "known" is reported too, which makes all six keys.
    EXPECT_EQ(contractError([&] { rejectUnknownKeys(doc.asObject(), {}); }).names.size(), 6u);
    EXPECT_NO_THROW(rejectUnknownKeys(JSONObject{}, {}));
    EXPECT_NO_THROW(rejectUnknownKeys(doc.asObject(), {"zeta", "alpha", "known", "\xC3\xA9", "e\xCC\x81x", "Beta"}));
}

TEST(StrictReaderTests, TypedGettersReportTheReaderErrorsWithPaths) {
    const JSONValue doc = parseJSON(R"({"s":"x","n":null,"i":7,"d":1.5,"u":"not-a-uuid","e":"PREVIEW","o":[1]})");
    const JSONObjectReader r(doc, "root");
    struct Case {
        const char* name;
        std::function<void()> read;
        DecodingError::Case expected;
        const char* path;
    };
    // An absent key, a null, a wrong JSON type and a string of the right type with unusable
    // content are four different errors. The reader's name "root" starts each path; the last case
    // gives no name, so its path is empty.
    const std::vector<Case> cases = {
        {"Missing", [&] { r.requiredString("absent"); }, DecodingError::Case::keyNotFound, "root.absent"},
        {"NullRequired", [&] { r.requiredString("n"); }, DecodingError::Case::valueNotFound, "root.n"},
        {"WrongType", [&] { r.requiredString("i"); }, DecodingError::Case::typeMismatch, "root.i"},
        {"FractionIsNoInteger", [&] { r.requiredInt64("d"); }, DecodingError::Case::typeMismatch, "root.d"},
        {"BadUUID", [&] { r.requiredUUID("u"); }, DecodingError::Case::dataCorrupted, "root.u"},
        {"EnumIsCaseSensitive", [&] { r.requiredEnum<Mode>("e"); }, DecodingError::Case::dataCorrupted, "root.e"},
        {"ArrayWhereObjectExpected", [&] { r.requiredObject("o"); }, DecodingError::Case::typeMismatch, "root.o"},
        {"ArrayAsDocument", [&] { JSONObjectReader(parseJSON("[]")); }, DecodingError::Case::typeMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodingError e = decodingError(c.read);
        EXPECT_EQ(e.kind, c.expected);
        EXPECT_EQ(e.path, c.path);
    }
    // The optional getter treats null and absent alike, while the required one above tells them
    // apart.
    EXPECT_FALSE(r.optionalString("n"));
    EXPECT_FALSE(r.optionalString("absent"));
    EXPECT_EQ(r.requiredInt64("i"), 7);
}

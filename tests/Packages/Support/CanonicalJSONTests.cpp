/*
 * Checks the canonical JSON writer, the digest of its bytes and the limits of the reader.
 * Documents are parsed into values, encoded again and compared with the text and digest a Python
 * script gives for the same sources. Other tests feed in malformed, too deep or too large input
 * and expect a particular error kind, a DecodingError from the reader or an EncodingError from the
 * writer. Limits travel in a JSONReadLimits, and a test that sets none runs with the defaults.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/SHA256.h"
#include "tests/Packages/Support/NULByteDocuments.h"
#include "support/RequiredEnvironment.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace BatchRenameCore;

namespace {

using LQBatchRename::TestSupport::readFile;

// Documents whose canonical bytes and digests are checked against Python's json + hashlib.
const std::vector<std::string> kOracleDocuments = {
    R"({"b":1,"a":2})",
    R"({"z":{"y":{"x":[3,2,1],"b":null},"a":true},"m":false,"a":"first"})",
    R"({"path":"a/b/c","url":"https://example.invalid/x"})",
    "{\"ctl\":\"tab\\t nl\\n cr\\r bs\\b ff\\f nul\\u0000 us\\u001f del\\u007f q\\\" bsl\\\\\"}",
    R"({"名前":"文件-01.txt","emoji":"🙂 ok","é":"precomposed","ü":["ä","ö"]})",
    R"({"zh":"重庆","ja":"テスト","ko":"한국어","mixed":"A/é/中"})",
    R"([34.0,-0.0,1e3,1.5,0.1,-2.5e-5,1e-7,123456789012.5,1.5e300,5e-324,1.7976931348623157e308])",
    R"([9223372036854775807,-9223372036854775808,9223372036854775808,-9223372036854775809,18446744073709551616])",
    R"([0,-1,1,2147483648,-2147483649,1e15,1e16,1e17,0.0001,0.00001,1234567.125])",
    R"({"B":1,"a":2,"_":3,"1":4,"A":5,"aa":6,"a_b":7,"a-b":8})",
    R"({"items":[{"item_id":"1","eligibility":"eligible","x":{"d":4,"c":3}}],"schema_version":1})",
    R"("just a string")",
    R"(null)",
    R"([])",
    R"({})",
};

} // namespace

TEST(CanonicalJSONOracle, MatchesPythonBytesAndDigests) {
    const std::string python = LQ_SYSTEM_PYTHON;
    LQ_REQUIRE_SYSTEM_PYTHON("");

    // Each document goes in as a JSON string, so the script receives its exact source text.
    // Passing parsed values would hide a mistake our own reader had already made.
    JSONArray inputs;
    for (const std::string& document : kOracleDocuments) inputs.emplace_back(document);
    const LQBatchRename::TestSupport::TemporaryFolder temporary;
    const std::filesystem::path dir = temporary.path();
    {
        // The stream is a temporary, so the file is flushed and closed before the command below
        // reads it.
        std::ofstream(dir / "in.json", std::ios::binary) << encodeCanonicalJSON(JSONValue(inputs));
    }
    const std::string command = python + " " + LQ_TEST_FIXTURES + "/oracles/canonical_json_oracle.py < " +
                                (dir / "in.json").string() + " > " + (dir / "out.json").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // An output file that cannot be read becomes an empty text, which the reader refuses, so the
    // test fails instead of comparing nothing.
    const JSONValue expected = parseJSON(readFile(dir / "out.json").value_or(""));

    // Checked before indexing: the script has to answer once for each document, in the same order.
    ASSERT_EQ(expected.asArray().size(), kOracleDocuments.size());
    for (std::size_t i = 0; i < kOracleDocuments.size(); ++i) {
        SCOPED_TRACE(kOracleDocuments[i]);
        const std::string ours = encodeCanonicalJSON(parseJSON(kOracleDocuments[i]));
        // Each answer is a pair, first the canonical text and then its digest.
        EXPECT_EQ(ours, expected.asArray()[i].asArray()[0].asString());
        EXPECT_EQ(DigestV1::sha256(ours).rawValue(), expected.asArray()[i].asArray()[1].asString());
        // Reading the canonical bytes and writing them again gives the same bytes.
        EXPECT_EQ(encodeCanonicalJSON(parseJSON(ours)), ours);
    }
}

TEST(CanonicalJSONReading, ClassifiesNumbersAndValues) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // Numbers are classified by value, not spelling: 34.0 and 1e3 are whole and become integers,
    // and negative zero becomes plain 0. 9223372036854775808 is 2^63, one past the largest signed
    // 64-bit integer, so it becomes a double.
    const std::vector<Case> cases = {
        {"1", JSONValue(std::int64_t{1})},
        {"1.5", JSONValue(1.5)},
        {"34.0", JSONValue(std::int64_t{34})},
        {"1e3", JSONValue(std::int64_t{1000})},
        {"-0.0", JSONValue(std::int64_t{0})},
        {"9223372036854775808", JSONValue(9223372036854775808.0)},
        {"true", JSONValue(true)},
        {"\"1\"", JSONValue("1")},
        {"null", JSONValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseJSON(c.text), c.expected);
    }
    // The table above relies on this: if the two kinds compared equal, a number read as the wrong
    // kind would still pass.
    EXPECT_NE(JSONValue(std::int64_t{1}), JSONValue(1.0)) << "an integer never equals a number";
}

TEST(CanonicalJSONWriting, RefusesWhatHasNoCanonicalForm) {
    // Turns the outcome into a value: the kind of refusal, or nullopt when the value was written,
    // which matches none of the kinds expected below.
    auto encodeError = [](const JSONValue& v) -> std::optional<EncodingError::Case> {
        try {
            encodeCanonicalJSON(v);
        } catch (const EncodingError& e) {
            return e.kind;
        }
        return std::nullopt;
    };
    EXPECT_EQ(encodeError(JSONValue(std::numeric_limits<double>::infinity())), EncodingError::Case::nonFiniteNumber);
    // The bad number sits inside an array, so the check has to reach nested values.
    EXPECT_EQ(encodeError(JSONValue(JSONArray{JSONValue(std::nan(""))})), EncodingError::Case::nonFiniteNumber);
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    EXPECT_EQ(encodeError(JSONValue(std::string("\xC3\x28"))), EncodingError::Case::invalidUTF8);
    EXPECT_EQ(encodeError(JSONValue(JSONObject{{std::string("\xED\xA0\x80"), JSONValue(1)}})),
              EncodingError::Case::invalidUTF8); // an encoded surrogate as a member name
    // Wraps a null in 2,000 arrays, one per turn. Moving the value hands over the whole inner
    // tree, where a copy would duplicate it at each level.
    JSONValue deep;
    for (int i = 0; i < 2000; ++i) {
        JSONArray wrapper;
        wrapper.push_back(std::move(deep));
        deep = JSONValue(std::move(wrapper));
    }
    EXPECT_EQ(encodeError(deep), EncodingError::Case::tooDeep);
}

TEST(CanonicalJSONReading, RefusesHostileDocumentsWithTypedErrors) {
    struct Case {
        const char* name;
        std::string text;
        DecodingError::Case expected;
    };
    // Malformed text of any sort shares one kind, while nesting has its own. 1e400 is correct JSON
    // grammar but lies beyond the largest double, about 1.8e308, and counts as corrupt rather than
    // becoming infinity.
    const std::vector<Case> cases = {
        {"Empty", "", DecodingError::Case::dataCorrupted},
        {"Truncated", R"({"a":[1,2)", DecodingError::Case::dataCorrupted},
        {"TrailingGarbage", R"({"a":1} x)", DecodingError::Case::dataCorrupted},
        {"DuplicateMember", R"({"a":1,"a":2})", DecodingError::Case::dataCorrupted},
        {"InvalidUTF8", "\"\xC3\x28\"", DecodingError::Case::dataCorrupted},
        {"LoneSurrogateEscape", R"("\ud800")", DecodingError::Case::dataCorrupted},
        {"NumberOutOfRange", "[1e400]", DecodingError::Case::dataCorrupted},
        {"NaNLiteral", "[NaN]", DecodingError::Case::dataCorrupted},
        {"Comment", "/* c */ 1", DecodingError::Case::dataCorrupted},
        {"DeepArrays", std::string(100000, '[') + std::string(100000, ']'), DecodingError::Case::tooDeep},
        {"DeepObjects", [] {
             // Builds 5,000 nested objects around a 1, with matching braces, so depth is the only
             // reason to refuse the text.
             std::string s;
             for (int i = 0; i < 5000; ++i) s += "{\"a\":";
             s += "1";
             s += std::string(5000, '}');
             return s;
         }(),
         DecodingError::Case::tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseJSON(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, c.expected);
        }
    }
}

TEST(CanonicalJSONReading, RefusesEveryRawNULByteAsCorruptData) {
    const std::string document = R"({"a":1,"name":"x.txt"})";
    // The text has to read as it stands; otherwise the refusals below could have a cause other
    // than the inserted byte.
    ASSERT_NO_THROW(parseJSON(document));
    std::vector<Testing::NULPlacement> placements = Testing::withNULBytes(document);
    // The zero byte is appended as a single character because a string built from a plain C
    // literal ends at the first zero.
    placements.push_back({"BetweenTokens", std::string(R"({"a":1,)") + '\0' + R"("name":"x.txt"})"});
    placements.push_back({"Alone", std::string(1, '\0')});
    // A reader that took the zero for the end of the text would accept this as the number 7.
    placements.push_back({"AfterAScalar", std::string("7") + '\0' + "8"});
    for (const Testing::NULPlacement& placement : placements) {
        SCOPED_TRACE(placement.name);
        try {
            parseJSON(placement.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, DecodingError::Case::dataCorrupted);
        }
    }
    // Written as an escape, U+0000 is text like any other.
    EXPECT_EQ(parseJSON(R"({"name":"a\u0000b"})").asObject().at("name"), JSONValue(std::string("a\0b", 3)));
}

// Documents whose values take many times their bytes: a reader holds at most a fixed multiple of
// its input, so the dense shapes are refused and text-heavy ones read.
struct JSONMemoryCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to, so a large text is
    // built only when its case runs.
    std::string (*document)();
    // True when the document should be read, false when it should be refused as too large.
    bool read;
};

// Joins copies of the piece with commas, none before the first: "[", "1", 3 and "]" give [1,1,1].
std::string jsonListOf(const std::string& head, const std::string& piece, int count, const std::string& tail) {
    std::string out = head;
    for (int i = 0; i < count; ++i) out += (i > 0 ? "," : "") + piece;
    return out + tail;
}

class CanonicalJSONMemory : public ::testing::TestWithParam<JSONMemoryCase> {};

TEST_P(CanonicalJSONMemory, HoldsAtMostAFixedMultipleOfItsInput) {
    JSONReadLimits limits;
    limits.minimumDecodedBytes = 0; // the multiple alone
    const std::string document = GetParam().document();
    try {
        parseJSON(document, limits);
        // Both outcomes are checked, so a dense document that is read fails just as a text-heavy
        // one that is refused does.
        EXPECT_TRUE(GetParam().read) << "read";
    } catch (const DecodingError& e) {
        EXPECT_FALSE(GetParam().read) << "refused";
        EXPECT_EQ(e.kind, DecodingError::Case::tooLarge);
    }
}

// 100,000 one-digit numbers are 200,001 bytes of text, about two per element, while a value that
// can hold a 64-bit integer needs at least eight. Long strings are nearly all text, so their
// values stay close to the input size.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalJSONMemory,
    ::testing::Values(
        JSONMemoryCase{"ArrayOfOneDigitNumbers", [] { return jsonListOf("[", "1", 100'000, "]"); }, false},
        JSONMemoryCase{"ArrayOfEmptyArrays", [] { return jsonListOf("[", "[]", 100'000, "]"); }, false},
        JSONMemoryCase{"ObjectOfShortMembers",
                   [] {
                       std::string out = "{";
                       // The counter keeps the names distinct; a repeated name would be refused as
                       // corrupt instead of too large.
                       for (int i = 0; i < 50'000; ++i) out += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":1";
                       return out + "}";
                   },
                   false},
        JSONMemoryCase{"NestedArraysOfNumbers", [] { return jsonListOf("[", "[1,2,3,4,5,6,7,8]", 10'000, "]"); }, false},
        JSONMemoryCase{"ArrayOfLongStrings",
                   [] { return jsonListOf("[", "\"" + std::string(1'000, 'x') + "\"", 1'000, "]"); }, true},
        JSONMemoryCase{"SettingsWithTextValues",
                   [] {
                       std::string out = "{";
                       for (int i = 0; i < 10'000; ++i) {
                           out += (i > 0 ? ",\"lqbatchrename.setting." : "\"lqbatchrename.setting.") + std::to_string(i) +
                                  "\":\"" + std::string(40, 'v') + "\"";
                       }
                       return out + "}";
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalJSONReading, ASmallDocumentReadsWhateverItsShape) {
    // Below the floor every shape reads: a short list of numbers takes many times its bytes.
    EXPECT_EQ(parseJSON("[1,2,3]").asArray().size(), 3u);
    // The same list is refused in the table above, where the floor is zero; here the default floor
    // lets it through.
    EXPECT_EQ(parseJSON(jsonListOf("[", "1", 100'000, "]")).asArray().size(), 100'000u);
    // A 10 MiB service answer of numbers passes the floor and is refused.
    try {
        parseJSON(jsonListOf("[", "1", 5 * 1024 * 1024, "]"));
        ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Case::tooLarge);
    }
}

TEST(CanonicalJSONReading, RefusesAnArrayLongerThanTheElementLimit) {
    JSONReadLimits limits;
    limits.maxArrayElements = 3;
    // The limit holds for each array by itself: six elements in all are fine when neither array
    // has more than three.
    EXPECT_EQ(parseJSON(R"({"items":["/a","/b","/c"],"more":[1,2,3]})", limits).asObject().size(), 2u);
    // Refused at the fourth element: what follows it (here broken text) is never read.
    for (const char* document : {R"({"items":["/a","/b","/c","/d"]})", R"({"items":[[],[],[],[],)", R"([1,2,3,4,{"x":)"}) {
        try {
            parseJSON(document, limits);
            ADD_FAILURE() << "read " << document;
        } catch (const DecodingError& e) {
            // The broken endings would count as corrupt data if they were reached, so this kind
            // shows that the element count stopped the reader first.
            EXPECT_EQ(e.kind, DecodingError::Case::tooLarge) << document;
            EXPECT_NE(e.detail.find("more than 3 elements"), std::string::npos) << e.detail;
        }
    }
}

TEST(CanonicalJSONReading, EnforcesSizeAndDepthLimits) {
    JSONReadLimits limits;
    // The document below is 24 bytes long, 8 over this limit.
    limits.maxBytes = 16;
    limits.maxDepth = 3;
    EXPECT_THROW(
        {
            try {
                parseJSON(R"({"a":"0123456789abcdef"})", limits);
            } catch (const DecodingError& e) {
                EXPECT_EQ(e.kind, DecodingError::Case::tooLarge);
                // Thrown again so that the surrounding EXPECT_THROW still sees it after the kind
                // has been checked.
                throw;
            }
        },
        DecodingError);
    // Three arrays are exactly the depth limit, and the number inside adds no level. Both texts
    // are under 16 bytes, so only depth can decide.
    EXPECT_NO_THROW(parseJSON("[[[1]]]", limits));
    EXPECT_THROW(parseJSON("[[[[1]]]]", limits), DecodingError);
}

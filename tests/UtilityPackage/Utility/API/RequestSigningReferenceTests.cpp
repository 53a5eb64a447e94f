#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/API/SigningService.h"

#include "Packages/Support/CanonicalJSON.h"
#include "UtilityPackage/Utility/API/SigningTestSupport.h"
#include "support/FakeClock.h"
#include "support/FileContents.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Utility {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

// The same queries, digests and signatures written with the standard library alone: sorting,
// urllib.parse.quote with the query's safe marks, hashlib's MD5 and json.dumps.
constexpr const char* kSigningOracle = R"(
import hashlib, json, sys
from urllib.parse import quote

SAFE = "-._~!$'()*,;:@/?"  # letters, digits and "_.-~" are always left alone by quote

def enc(text):
    return quote(text, safe=SAFE)

def query(params, encode):
    return "&".join((enc(k) + "=" + enc(v)) if encode else (k + "=" + v) for k, v in sorted(params.items()))

def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()

data = json.load(sys.stdin)
out = {"queries": [], "md5": [], "json": [], "payload": []}
for case in data["queries"]:
    merged = dict(case["own"])
    merged.update(case["common"])
    plain = query(merged, False)
    key = case["key"]
    digested = plain if not key else (plain + "&key=" + key if plain else "key=" + key)
    merged["sign"] = md5(digested).upper()
    out["queries"].append(query(merged, case["encode"]))
for text in data["md5"]:
    out["md5"].append(md5(text))
for case in data["json"]:
    text = json.dumps(case["value"], sort_keys=True, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/")
    out["json"].append([text, md5(text + case["key"]).upper()])
for case in data["payload"]:
    out["payload"].append(md5(case["data"] + case["key"]).upper())
json.dump(out, sys.stdout, ensure_ascii=True)
)";

struct QueryCase {
    const char* name;
    ParameterSet own;
    ParameterSet common;
    std::string key;
    bool encode = true;
};

JSONObject toJSON(const ParameterSet& set) {
    JSONObject object;
    for (const auto& [key, value] : set) object.emplace(key, value);
    return object;
}

JSONValue runOracle(const JSONObject& input) {
    const LQBatchRename::TestSupport::TemporaryFolder temporary;
    const std::filesystem::path dir = temporary.path();
    std::ofstream(dir / "oracle.py") << kSigningOracle;
    std::ofstream(dir / "in.json", std::ios::binary) << BatchRenameCore::encodeCanonicalJSON(JSONValue(input));
    const std::string command = std::string(LQ_SYSTEM_PYTHON) + " " + (dir / "oracle.py").string() + " < " +
                                (dir / "in.json").string() + " > " + (dir / "out.json").string();
    const int status = std::system(command.c_str());
    const std::string output = LQBatchRename::TestSupport::readFile(dir / "out.json").value_or("");
    EXPECT_EQ(status, 0) << "the reference script failed";
    return BatchRenameCore::parseJSON(output);
}

const SigningKeys kKeys = TestSupport::testSigningKeys();
const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87 \xE6\xB5\x8B\xE8\xAF\x95"; // 中文 测试
const std::string kEmoji = "\xF0\x9F\x98\x80";

std::vector<QueryCase> queryCases() {
    const ParameterSet common{{"m_id", "MID-1"}, {"nonce_str", "1772352000123qwertyuiop"}, {"package_name", "com.qm.lqbatchrename"},
                              {"version_information", "LQBatchRenameForMac_301_2.4.1"}};
    return {
        {"TwoEntriesSortedBeforeDigest", {{"b", "2"}, {"a", "1"}}, {}, kKeys.wcKey},
        {"CommonParametersJoinTheOwn", {{"u_id", "42"}, {"system", "linux"}}, common, kKeys.wcKey},
        {"CommonValueWinsOnASharedKey", {{"m_id", "own-machine"}, {"token", "t"}}, common, kKeys.wcKey},
        {"ReservedCharactersEscapedInTheSentText",
         {{"q", "a b&c=d+e"}, {"percent", "100%"}, {"hash", "#frag"}, {"marks", "-._~!$'()*,;:@/?"}},
         {},
         kKeys.wcKey},
        {"ChineseAndEmojiAsUTF8Escapes", {{"name", kChinese}, {"face", kEmoji}, {kChinese, "key too"}}, {}, kKeys.wssKey},
        {"UpperCaseKeysSortFirst", {{"b", "x"}, {"B", "y"}, {"_", "z"}, {"a", ""}}, {}, kKeys.wcKey},
        {"NoParametersSignsTheKeyAlone", {}, {}, kKeys.wcKey},
        {"EmptyKeySignsThePlainQuery", {{"a", "1"}, {"c", "3 4"}}, {}, ""},
        {"NoParametersAndNoKey", {}, {}, ""},
        {"UnencodedOutputKeepsRawText", {{"q", "a b&c"}, {"name", kChinese}}, common, kKeys.wcKey, false},
        {"ControlsAndQuotes", {{"text", "line\nbreak\t\"quoted\"\\"}}, {}, kKeys.wcKey},
    };
}

TEST(RequestSigningReference, QueriesDigestsAndSignaturesMatchPythonHashlibAndUrllib) {
    LQ_REQUIRE_SYSTEM_PYTHON("");

    // The update query is built through the fake clock and scripted draws, so its nonce is known.
    auto clock = std::make_shared<LQBatchRename::Fakes::FakeClock>();
    clock->set(LQBatchRename::Clock::TimePoint(std::chrono::milliseconds(1772352000123) + std::chrono::microseconds(999)));
    auto random = std::make_shared<TestSupport::ScriptedSigningRandomSource>();
    const HTTPRequestBuilder builder(TestSupport::testAppIdentity(), SigningService(kKeys, clock, random));
    struct UpdateCase {
        UtilityUpdateRequestContext context;
        ParameterSet sent; // what the query must carry besides the nonce and the signature
    };
    const std::vector<UpdateCase> updates{
        {{"linux", " \t\n", "MID-9", "com.qm.lqbatchrename", ""},
         {{"u_id", "0"}, {"system", "linux"}, {"m_id", "MID-9"}, {"package_name", "com.qm.lqbatchrename"},
          {"version_information", "2.4.1"}}},
        {{"linux 6.1", "\xE3\x80\x80 42\n", "MID-9", "pkg", " "},
         {{"u_id", "42"}, {"system", "linux 6.1"}, {"m_id", "MID-9"}, {"package_name", "pkg"}, {"version_information", " "}}},
    };

    std::vector<QueryCase> cases = queryCases();
    std::vector<std::string> built;
    for (const auto& c : cases) built.push_back(HTTPRequestBuilder::buildSignedQuery(c.own, c.common, c.key, c.encode));
    for (const auto& update : updates) {
        random->script({46, 47, 48, 49, 50, 51, 52, 53, 54, 55}); // "qwertyuiop"
        built.push_back(builder.buildClientUpdateSetQuery(update.context, true));
        ParameterSet common = update.sent;
        common["nonce_str"] = "1772352000123qwertyuiop";
        cases.push_back({"UpdateQuery", {}, common, kKeys.wcKey});
    }

    const std::vector<std::string> md5Texts{"", "a", "abc", "message digest", kChinese, kEmoji + "\n" + kKeys.wssKey};

    const std::vector<JSONObject> jsonValues{
        {{"url", "https://example.com/a/b"}, {"b", std::int64_t{2}}, {"a", std::int64_t{-1}}},
        {{"name", kChinese}, {"flag", true}, {"none", nullptr}, {"ratio", 0.25}},
        {{"nested", JSONObject{{"z", JSONArray{JSONValue("x/y"), JSONValue(std::int64_t{1})}}, {"a/b", "\t\"\\\x01"}}}},
        {},
    };

    const std::vector<std::pair<std::string, std::string>> payloads{
        {R"({"event":"open","path":"/home"})", kKeys.wcKey},
        {kChinese, kKeys.wcKey},
        {"", ""},
    };

    JSONArray queryInput;
    for (const auto& c : cases)
        queryInput.push_back(JSONObject{{"own", toJSON(c.own)}, {"common", toJSON(c.common)}, {"key", c.key}, {"encode", c.encode}});
    JSONArray md5Input(md5Texts.begin(), md5Texts.end());
    JSONArray jsonInput;
    for (const auto& value : jsonValues) jsonInput.push_back(JSONObject{{"value", value}, {"key", kKeys.wssKey}});
    JSONArray payloadInput;
    for (const auto& [data, key] : payloads) payloadInput.push_back(JSONObject{{"data", data}, {"key", key}});

    const JSONValue expected = runOracle(
        {{"queries", queryInput}, {"md5", md5Input}, {"json", jsonInput}, {"payload", payloadInput}});
    ASSERT_TRUE(expected.isObject());
    const auto& expectedQueries = expected.asObject().at("queries").asArray();
    ASSERT_EQ(expectedQueries.size(), built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(built[i], expectedQueries[i].asString());
    }

    const auto& expectedDigests = expected.asObject().at("md5").asArray();
    ASSERT_EQ(expectedDigests.size(), md5Texts.size());
    for (std::size_t i = 0; i < md5Texts.size(); ++i)
        EXPECT_EQ(SigningService::md5(md5Texts[i]), expectedDigests[i].asString()) << i;

    const SigningService signing(kKeys);
    const auto& expectedJSON = expected.asObject().at("json").asArray();
    ASSERT_EQ(expectedJSON.size(), jsonValues.size());
    for (std::size_t i = 0; i < jsonValues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HTTPRequestBuilder::buildJSONBody(jsonValues[i]), expectedJSON[i].asArray()[0].asString());
        EXPECT_EQ(signing.wssGenerateSign(jsonValues[i]), expectedJSON[i].asArray()[1].asString());
    }

    const auto& expectedPayloads = expected.asObject().at("payload").asArray();
    ASSERT_EQ(expectedPayloads.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const auto& [data, key] = payloads[i];
        const ParameterSet payload = HTTPRequestBuilder::buildBehaviorLogPayload(data, "mac", key);
        EXPECT_EQ(payload, (ParameterSet{{"data", data}, {"sign", expectedPayloads[i].asString()}, {"source_sys", "mac"}}))
            << i;
    }
}

} // namespace
} // namespace Utility

/*
 * Compares the canonical JSON text and SHA-256 digest of rename payloads with those computed by a
 * Python script. The payloads go to a temporary folder as one JSON array, the script answers a
 * text and digest pair for each, and the pairs are checked by position. Further tests hash a
 * payload of 5000 items, read a payload back from its own JSON, and expect an error for values
 * that JSON cannot hold.
 */
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"

#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineResult.h"
#include "support/RequiredEnvironment.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

// Builds each payload from its parts with the standard library alone and answers the canonical
// text and its SHA-256. Input: [{"operation", "rule", "items": [[id, identity, name], ...],
// "spec": {...} (left out when absent)}, ...].
constexpr const char* kPayloadOracle = R"(
import hashlib, json, sys
out = []
for case in json.load(sys.stdin):
    payload = {
        "operation": case["operation"],
        "ruleCompatibility": case["rule"],
        "items": [{"itemID": i, "sourceIdentity": s, "finalName": n} for i, s, n in case["items"]],
    }
    if "spec" in case:
        payload["operationSpec"] = case["spec"]
    text = json.dumps(payload, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    out.append([text, hashlib.sha256(text.encode("utf-8")).hexdigest()])
json.dump(out, sys.stdout, ensure_ascii=True)
)";

// A spec of nullopt leaves the operationSpec key out of the JSON, while an empty JSONObject writes
// it as {}, so the two give different digests.
RenameRequestSemanticPayloadV1 payload(std::vector<RenameRequestSemanticItemV1> items, std::optional<JSONObject> spec,
                                       std::string operation = "rename-file",
                                       std::string rule = std::string(BatchRenameCore::RuleDomainCompatibility::version)) {
    return {std::move(operation), std::move(rule), std::move(items), std::move(spec)};
}

TEST(RenameRequestPayloadDigest, MatchesPythonJSONAndHashlib) {
    const std::string python = LQ_SYSTEM_PYTHON;
    LQ_REQUIRE_SYSTEM_PYTHON("");

    const std::string identityA(64, 'a');
    const std::string identityB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // The numbers are ones where encoders tend to differ: Python writes 1.5e-7 as 1.5e-07 and
    // 1e300 as 1e+300, and -9007199254740993 is one past the range in which a double holds each
    // integer exactly. The two accented keys look alike but must stay separate and sort by code
    // point: the decomposed one starts with a plain e and falls just after "emoji", the composed
    // one comes last.
    const JSONObject spec{
        {"sequenceStep", std::int64_t{3}},
        {"fileProcessingMode", "copy-to-folder"},
        {"processingDestinationPath", "/home/\xE7\x94\xA8\xE6\x88\xB7/\xE7\x9B\xAE\xE6\xA0\x87 folder/"},
        {"conflictPolicy", "automatic-rename"},
        {"ratio", 0.1},
        {"tiny", 1.5e-7},
        {"huge", 1e300},
        {"negative", std::int64_t{-9'007'199'254'740'993}},
        {"nested", JSONObject{{"b", JSONArray{JSONValue(std::int64_t{1}), JSONValue("x\n\t\x01\"\\")}}, {"a", nullptr}}},
        {"flag", true},
        {"e\xCC\x81", "decomposed key"},
        {"\xC3\xA9", "composed key"},
        {"emoji", "\xF0\x9F\x98\x80"},
    };
    // Neighbours differ in one respect so that their digests can be compared: the second and third
    // swap two items, and the third and fourth differ in nullopt against {}. The fifth has no
    // items at all.
    const std::vector<RenameRequestSemanticPayloadV1> payloads{
        payload({{"item-1", identityA, "\xE6\x8A\xA5\xE5\x91\x8A-1.txt"}}, spec),
        payload({{"b", identityB, "z.txt"}, {"a", identityA, "y.txt"}}, std::nullopt),
        payload({{"a", identityA, "y.txt"}, {"b", identityB, "z.txt"}}, std::nullopt),
        payload({{"a", identityA, "y.txt"}, {"b", identityB, "z.txt"}}, JSONObject{}),
        payload({}, JSONObject{{"sequenceStep", std::int64_t{1}}}, "rename-folder"),
        payload({{"a", identityA, "y.txt"}}, std::nullopt, "rename-file", "another-rule-tag"),
    };

    JSONArray cases;
    for (const auto& p : payloads) {
        JSONArray items;
        // The order of the three values must match the script's unpacking, which takes ID,
        // identity and name by position.
        for (const auto& item : p.items) items.push_back(JSONArray{item.itemID, item.sourceIdentity, item.finalName});
        JSONObject entry{{"operation", p.operation}, {"rule", p.ruleCompatibility}, {"items", std::move(items)}};
        // The script tests whether the key is present, so writing null here would make it emit an
        // operationSpec that the payload does not have.
        if (p.operationSpec) entry.emplace("spec", *p.operationSpec);
        cases.push_back(std::move(entry));
    }
    const LQBatchRename::TestSupport::TemporaryFolder temporary;
    const std::filesystem::path dir = temporary.path();
    // Each stream is a temporary that is flushed and closed at the end of its statement, so both
    // files are complete before Python starts.
    std::ofstream(dir / "oracle.py") << kPayloadOracle;
    std::ofstream(dir / "in.json", std::ios::binary) << BatchRenameCore::encodeCanonicalJSON(JSONValue(cases));
    const std::string command = python + " " + (dir / "oracle.py").string() + " < " + (dir / "in.json").string() + " > " +
                                (dir / "out.json").string();
    const int status = std::system(command.c_str());
    const std::string output = LQBatchRename::TestSupport::readFile(dir / "out.json").value_or("");
    ASSERT_EQ(status, 0);

    const JSONValue expected = BatchRenameCore::parseJSON(output);
    // The loop below indexes the rows by payload number, so a short answer has to end the test
    // here.
    ASSERT_EQ(expected.asArray().size(), payloads.size());
    std::set<std::string> digests;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = expected.asArray()[i].asArray();
        // Checking the text as well as the digest shows whether a mismatch comes from the encoding
        // or from the hashing.
        EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(payloads[i].toJSON()), row[0].asString());
        EXPECT_EQ(FileRenameOperationPlannerV1::digest(payloads[i]).rawValue(), row[1].asString());
        digests.insert(row[1].asString());
    }
    // Item order, an absent against an empty spec and the rule tag all change the digest.
    EXPECT_EQ(digests.size(), payloads.size());
}

// A long list's payload, hashed as it is written, has the digest of its whole document.
TEST(RenameRequestPayloadDigest, ALongListHashesAsItsWholeDocumentDoes) {
    std::vector<RenameRequestSemanticItemV1> items;
    for (int n = 0; n < 5000; ++n) {
        // The identity repeats one letter from a to f, so it stays valid hexadecimal: n = 7 gives
        // 7 % 6 = 1 and 64 times b.
        items.push_back({"item-" + std::to_string(n), std::string(64, 'a' + static_cast<char>(n % 6)),
                         "报告 \"" + std::to_string(n) + "\"/n.txt"});
    }
    const auto long_ = payload(std::move(items), JSONObject{{"sequenceStep", std::int64_t{2}}});
    const std::string whole = BatchRenameCore::encodeCanonicalJSON(long_.toJSON());
    // Keeps the test meaningful if the items are shortened: the document must exceed 524,288
    // bytes, of which the identities alone supply 5000 * 64 = 320,000.
    ASSERT_GT(whole.size(), std::size_t{512} << 10);
    EXPECT_EQ(RenameRequestPayloadDigestV1::digest(long_), BatchRenameCore::DigestV1::sha256(whole));
}

TEST(RenameRequestPayloadDigest, ReadsBackWhatItWritesAndRefusesWhatJSONCannotCarry) {
    const auto original = payload({{"a", std::string(64, 'a'), "n/a"}}, JSONObject{{"k", "v"}});
    EXPECT_EQ(RenameRequestSemanticPayloadV1::fromJSON(original.toJSON()), original);
    JSONObject withNull = original.toJSON().asObject();
    // An explicit null reads back as an absent spec, the same as a missing key.
    withNull["operationSpec"] = nullptr;
    EXPECT_EQ(RenameRequestSemanticPayloadV1::fromJSON(withNull).operationSpec, std::nullopt);
    JSONObject missing = original.toJSON().asObject();
    missing.erase("ruleCompatibility");
    EXPECT_THROW(RenameRequestSemanticPayloadV1::fromJSON(missing), BatchRenameCore::DecodingError);

    // NaN has no JSON form, so the digest must throw instead of hashing some substitute text.
    EXPECT_THROW(FileRenameOperationPlannerV1::digest(payload({}, JSONObject{{"bad", std::nan("")}})),
                 BatchRenameCore::EncodingError);
    // The byte 0xFF never occurs in valid UTF-8, so this name cannot be encoded.
    EXPECT_THROW(FileRenameOperationPlannerV1::digest(payload({{"a", "b", "bad\xFF"}}, std::nullopt)),
                 BatchRenameCore::EncodingError);
}

} // namespace
} // namespace LQBatchRename

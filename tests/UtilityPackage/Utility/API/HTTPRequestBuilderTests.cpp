#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"

#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/API/SigningTestSupport.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace Utility {
namespace {

using BatchRenameCore::JSONObject;
using LQBatchRename::Clock;
using LQBatchRename::Fakes::FakeClock;
using TestSupport::ScriptedSigningRandomSource;

Clock::TimePoint atMilliseconds(std::int64_t milliseconds, std::int64_t extraMicroseconds = 0) {
    return Clock::TimePoint(std::chrono::milliseconds(milliseconds) + std::chrono::microseconds(extraMicroseconds));
}

// The query's entries in the order they are written.
std::vector<std::pair<std::string, std::string>> entries(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t amp = std::min(query.find('&', start), query.size());
        const std::string entry = query.substr(start, amp - start);
        const std::size_t eq = entry.find('=');
        out.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
        start = amp + 1;
    }
    return out;
}

TEST(SigningNonce, MillisecondsThenCharactersDrawnWithoutModuloBias) {
    FakeClock clock(atMilliseconds(1772352000123, 999)); // the sub-millisecond part is cut off
    // 2^64 mod 36 = 16: the draws 0..15 would favour the first sixteen characters, so they are
    // drawn again. 16 % 36 = 16 ("u"), 2^64-1 % 36 = 15 ("y"), 35 ("m"), 36 + 10 ("q").
    ScriptedSigningRandomSource random({15, 0, 16, std::numeric_limits<std::uint64_t>::max(), 35, 46});
    EXPECT_EQ(SigningService::randomBit(4, clock, random), "1772352000123uymq");
    EXPECT_EQ(random.drawn(), 6u);

    EXPECT_EQ(SigningService::randomBit(0, clock, random), "1772352000123");
    clock.set(atMilliseconds(999));
    EXPECT_EQ(SigningService::randomBit(0, clock, random), "999");
    clock.set(atMilliseconds(-5));
    EXPECT_EQ(SigningService::randomBit(0, clock, random), "0");
}

TEST(SigningNonce, SameMillisecondStillGivesDifferentNoncesFromTheSystemSource) {
    const FakeClock clock(atMilliseconds(1772352000123));
    std::set<std::string> nonces;
    for (int i = 0; i < 50; ++i) {
        const std::string nonce = SigningService::randomBit(10, clock, SystemSigningRandomSource::shared());
        ASSERT_EQ(nonce.size(), 23u);
        EXPECT_EQ(nonce.substr(0, 13), "1772352000123");
        EXPECT_EQ(nonce.find_first_not_of(SigningService::nonceAlphabet, 13), std::string::npos) << nonce;
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), 50u);

    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string nonce = SigningService::randomBit(10);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(nonce.size(), 23u);
    const std::int64_t stamp = std::stoll(nonce.substr(0, 13));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

class RequestBuilder : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(atMilliseconds(1772352000123));
    std::shared_ptr<ScriptedSigningRandomSource> random = std::make_shared<ScriptedSigningRandomSource>();
    HTTPRequestBuilder builder{TestSupport::testAppIdentity(), SigningService(TestSupport::testSigningKeys(), clock, random)};

    void scriptNonce() { random->script({0 + 36, 1 + 36, 2 + 36, 3 + 36, 4 + 36, 5 + 36, 6 + 36, 7 + 36, 8 + 36, 9 + 36}); }
};

TEST_F(RequestBuilder, CommonHeadersReplaceExistingValuesAndLeaveOthersAlone) {
    HTTPRequest request;
    request.headers = {{"accept", "text/html"}, {"X-Trace", "7"}, {"ACCEPT", "*/*"}, {"x-gid", "old"}};
    builder.applyCommonHeaders(request);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-Channel"), "301");
    EXPECT_EQ(request.header("X-GID"), "131");
    EXPECT_EQ(request.header("X-Trace"), "7");
    EXPECT_EQ(request.headers.size(), 4u) << "a header was set twice";
}

TEST_F(RequestBuilder, CommonParametersCarryAFreshNonceAndTheVersionOrTheMarketingVersion) {
    scriptNonce();
    EXPECT_EQ(builder.wcCommonParameters("MID", "pkg"),
              (ParameterSet{{"m_id", "MID"}, {"nonce_str", "17723520001230123456789"}, {"package_name", "pkg"},
                            {"version_information", "2.4.1"}}));
    scriptNonce();
    EXPECT_EQ(builder.wcCommonParameters("MID", "pkg", std::string("LQBatchRenameForMac_301_2.4.1")).at("version_information"),
              "LQBatchRenameForMac_301_2.4.1");
    EXPECT_EQ(random->drawn(), 20u);
}

TEST_F(RequestBuilder, UpdateQueryCarriesItsKeysInOrderAndNeverTheSigningKey) {
    scriptNonce();
    const std::string query =
        builder.buildClientUpdateSetQuery({"linux", "", "M 1", "com.qm.lqbatchrename", "LQ_301_2.4.1"}, true);
    const auto written = entries(query);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"m_id", "nonce_str", "package_name", "sign", "system", "u_id",
                                              "version_information"}));
    EXPECT_EQ(written[0].second, "M%201");
    EXPECT_EQ(written[1].second, "17723520001230123456789");
    EXPECT_EQ(written[3].second.size(), 32u);
    EXPECT_EQ(written[3].second.find_first_not_of("0123456789ABCDEF"), std::string::npos) << written[3].second;
    EXPECT_EQ(written[5].second, "0");
    EXPECT_EQ(query.find(TestSupport::testSigningKeys().wcKey), std::string::npos);
    EXPECT_EQ(query.find("key="), std::string::npos);

    scriptNonce();
    EXPECT_EQ(entries(builder.buildClientUpdateSetQuery({"linux", "", "M 1", "p", "LQ_301_2.4.1"}, false))[0].second, "M 1");
}

TEST(RequestQuery, EmptySetAndByteEscapes) {
    EXPECT_EQ(HTTPRequestBuilder::buildQuery({}, true), "");
    EXPECT_EQ(HTTPRequestBuilder::buildQuery({{"", ""}}, true), "=");
    // Bytes that are not UTF-8 are still escaped one by one, so the sent text stays a valid query.
    EXPECT_EQ(HTTPRequestBuilder::buildQuery({{"k", "\xFF\xFE"}, {"a", "%"}}, true), "a=%25&k=%FF%FE");
    // With no own, no common parameters and a key, the query is the signature alone.
    const std::string signedOnly = HTTPRequestBuilder::buildSignedQuery({}, {}, "k", true);
    EXPECT_EQ(signedOnly, "sign=" + SigningService::upperCaseMD5("key=k"));
}

TEST(RequestJSON, SlashesEscapedUnlessAskedAndUnwritableValuesRefused) {
    const JSONObject body{{"url", "https://h/x"}, {"n", std::int64_t{3}}, {"name", "\xE4\xB8\xAD"}};
    EXPECT_EQ(HTTPRequestBuilder::buildJSONBody(body), "{\"n\":3,\"name\":\"\xE4\xB8\xAD\",\"url\":\"https:\\/\\/h\\/x\"}");
    EXPECT_EQ(HTTPRequestBuilder::buildJSONBody(body, {.withoutEscapingSlashes = true}),
              "{\"n\":3,\"name\":\"\xE4\xB8\xAD\",\"url\":\"https://h/x\"}");

    const JSONObject notANumber{{"x", std::nan("")}};
    const JSONObject notUTF8{{"x", "\xC3"}};
    EXPECT_THROW(HTTPRequestBuilder::buildJSONBody(notANumber), BatchRenameCore::EncodingError);
    EXPECT_THROW(HTTPRequestBuilder::buildJSONBody(notUTF8), BatchRenameCore::EncodingError);
    // The signature of an unwritable set is empty rather than an error.
    const SigningService signing(TestSupport::testSigningKeys());
    EXPECT_EQ(signing.wssGenerateSign(notANumber), "");
    EXPECT_EQ(signing.wssGenerateSign(notUTF8), "");
    // The slash is digested with its backslash.
    EXPECT_EQ(signing.wssGenerateSign({{"p", "a/b"}}),
              SigningService::upperCaseMD5(std::string("{\"p\":\"a\\/b\"}") + TestSupport::testSigningKeys().wssKey));
}

} // namespace
} // namespace Utility

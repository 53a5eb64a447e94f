// The API client over a scripted transport: each call's answer shapes, success rules and errors,
// the requests it builds, its debug names and lines, and what those lines never show.

#include "UtilityPackage/Utility/API/APIClient.h"

#include "tests/UtilityPackage/Utility/API/APIClientTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Utility {
namespace {

using namespace APIClientTestSupport;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

std::shared_ptr<ScriptedHTTPTransport> answering(int status, std::string body) {
    auto transport = std::make_shared<ScriptedHTTPTransport>();
    transport->answer = [status, body](const HTTPRequest& request) {
        return HTTPResponse{status, request.url, {{"Content-Type", "application/json"}}, body};
    };
    return transport;
}

// ---- One table of calls: answer in, outcome and debug lines out -------------------------------

// Which debug lines a call writes after its request line (and the ad body line).
enum class Lines {
    answered,     // " Response", " Response Body"
    statusFailed, // " Response", " Response Body", " Error"
    sendFailed,   // " Error"
};

struct ClientCase {
    const char* name;
    Call call;
    int status;
    std::string body;
    std::string expected;
    Lines lines = Lines::answered;
    std::optional<HTTPTransportError::Case> transportFailure = std::nullopt;
    friend void PrintTo(const ClientCase& row, std::ostream* out) { *out << row.name; }
};

class APIClientCalls : public ::testing::TestWithParam<ClientCase> {};

TEST_P(APIClientCalls, ReturnsOrThrowsAndLogsAsTheAnswerSays) {
    const ClientCase& row = GetParam();
    auto transport = answering(row.status, row.body);
    if (row.transportFailure) transport->failure = HTTPTransportError(*row.transportFailure, "scripted");
    RecordingDebugLog log;
    const APIClient client(makeConfiguration(), transport, {}, log.sink());

    EXPECT_EQ(outcome(client, row.call), row.expected);

    ASSERT_EQ(transport->requests().size(), 1u) << "exactly one request, no retry";
    const std::string name = debugNameOf(row.call);
    std::vector<std::string> topics{name};
    if (row.call == Call::clientAd) topics.push_back(name + " Body");
    if (row.lines != Lines::sendFailed) {
        topics.push_back(name + " Response");
        topics.push_back(name + " Response Body");
    }
    if (row.lines != Lines::answered) topics.push_back(name + " Error");
    EXPECT_THAT(log.topics(), ElementsAreArray(topics)) << log.joined();
}

const ClientCase kClientCases[] = {
    // Launch information: the envelope's success rule and payload.
    {"DoLoadInfoReturnsTheDataPayload", Call::doLoadInfo, 200,
     R"({"errno":"1000","message":"ok","data":{"Version":"1.2","OlVersion":"2.0"}})", "version=1.2 olVersion=2.0"},
    {"DoLoadInfoPrefersResOverData", Call::doLoadInfo, 200,
     R"({"errno":"7","result_code":"1000","data":{"Version":"d"},"res":{"Version":"r"}})",
     "version=r olVersion=(none)"},
    {"DoLoadInfoSuccessWithoutPayloadIsABusinessError", Call::doLoadInfo, 200, R"({"errno":"1000","data":null})",
     "APIError.businessError:Unknown API error"},
    {"DoLoadInfoRefusalCarriesTheServiceMessage", Call::doLoadInfo, 200,
     R"({"errno":"1001","message":"设备受限","data":{"Version":"1"}})", "APIError.businessError:设备受限"},
    {"DoLoadInfoRefusalKeepsAnEmptyMessage", Call::doLoadInfo, 200, R"({"errno":"1000 ","message":"","res":{}})",
     "APIError.businessError:"},
    {"DoLoadInfoNumericErrnoDoesNotDecode", Call::doLoadInfo, 200, R"({"errno":1000,"data":{}})", "DecodingError"},
    {"DoLoadInfoPayloadMemberThatIsNotTextDoesNotDecode", Call::doLoadInfo, 200,
     R"({"errno":"1000","data":{"Version":3}})", "DecodingError"},
    {"DoLoadInfoStatus500IsAnHTTPError", Call::doLoadInfo, 500, R"({"errno":"1000","data":{}})",
     "APIError.httpError:HTTP 500", Lines::statusFailed},
    // Device login: "code" read as text; a refusal is the empty text.
    {"DeviceUserIdNumberCode200", Call::deviceUserId, 200, R"({"code":200,"u_id":12345})", "u_id=12345"},
    {"DeviceUserIdTextCode200Point0", Call::deviceUserId, 200, R"({"code":"200.0","u_id":"abc"})", "u_id=abc"},
    {"DeviceUserIdNumberCode200Point0", Call::deviceUserId, 200, R"({"code":200.0,"u_id":"abc"})", "u_id=abc"},
    {"DeviceUserIdAcceptedWithoutUid", Call::deviceUserId, 200, R"({"code":"200","msg":"ok"})", "u_id="},
    {"DeviceUserIdOtherCodeIgnoresUid", Call::deviceUserId, 200, R"({"code":"201","u_id":"x"})", "u_id="},
    {"DeviceUserIdCodeWithABlankIsARefusal", Call::deviceUserId, 200, R"({"code":"200 ","u_id":"x"})", "u_id="},
    {"DeviceUserIdWithoutCodeIgnoresUid", Call::deviceUserId, 200, R"({"u_id":"x"})", "u_id="},
    {"DeviceUserIdEmpty204IsADecodingError", Call::deviceUserId, 204, "", "DecodingError"},
    {"DeviceUserIdArrayBodyIsADecodingError", Call::deviceUserId, 200, R"([{"code":200}])", "DecodingError"},
    {"DeviceUserIdStatus404IsAnHTTPError", Call::deviceUserId, 404, "not found", "APIError.httpError:HTTP 404",
     Lines::statusFailed},
    {"DeviceUserIdRedirectIsAnHTTPError", Call::deviceUserId, 302, "", "APIError.httpError:HTTP 302",
     Lines::statusFailed},
    {"DeviceUserIdAnswerWithoutStatusIsHTTPMinusOne", Call::deviceUserId, 0, R"({"code":200})",
     "APIError.httpError:HTTP -1", Lines::statusFailed},
    {"DeviceUserIdTimeoutPassesUnchanged", Call::deviceUserId, 0, "", "HTTPTransportError.timedOut", Lines::sendFailed,
     HTTPTransportError::Case::timedOut},
    // User data: the whole body, no envelope test.
    {"UserDataIsTheWholeBody", Call::userData, 200, R"({"u_id":7,"u_name":"李雷","login_method":8,"errno":"1"})",
     "userId=7 userName=李雷 headPortrait=(none) loginMethod=8"},
    {"UserDataArrayBodyIsADecodingError", Call::userData, 200, "[]", "DecodingError"},
    // Ad strip: the list only under "200" or "200.0".
    {"ClientAdReturnsTheItems", Call::clientAd, 200, R"({"code":200,"msg":"ok","result":[{"name":"a"},{"name":"b"}]})",
     "items=[a,b]"},
    {"ClientAdTextCode200Point0", Call::clientAd, 200, R"({"code":"200.0","result":[{"name":"a"}]})", "items=[a]"},
    {"ClientAdAcceptedWithoutResult", Call::clientAd, 200, R"({"code":"200","msg":"none"})", "items=[]"},
    {"ClientAdNullResult", Call::clientAd, 200, R"({"code":200,"result":null})", "items=[]"},
    {"ClientAdOtherCodeIgnoresItems", Call::clientAd, 200, R"({"code":"500","result":[{"name":"a"}]})", "items=[]"},
    {"ClientAdResultObjectIsADecodingError", Call::clientAd, 200, R"({"code":200,"result":{"name":"a"}})",
     "DecodingError"},
    {"ClientAdItemThatIsNotAnObjectIsADecodingError", Call::clientAd, 200, R"({"code":200,"result":[1]})",
     "DecodingError"},
    {"ClientAdStatus500IsAnHTTPError", Call::clientAd, 500, "{}", "APIError.httpError:HTTP 500", Lines::statusFailed},
    // Behaviour log: any 2xx JSON object is delivered.
    {"PostLogAnyObjectIsDelivered", Call::postLog, 200, R"({"anything":[1,{"deep":null}]})", "delivered"},
    {"PostLog202EmptyObjectIsDelivered", Call::postLog, 202, "{}", "delivered"},
    {"PostLogArrayIsADecodingError", Call::postLog, 200, R"(["delivered"])", "DecodingError"},
    {"PostLogBareStringIsADecodingError", Call::postLog, 200, R"("ok")", "DecodingError"},
    {"PostLogStatus503IsAnHTTPError", Call::postLog, 503, "{}", "APIError.httpError:HTTP 503", Lines::statusFailed},
    {"PostLogConnectionLostPassesUnchanged", Call::postLog, 0, "", "HTTPTransportError.connectionLost",
     Lines::sendFailed, HTTPTransportError::Case::connectionLost},
    // Update information: the envelope comes back unjudged.
    {"UpdateSetEnvelopeIsReturnedUnjudged", Call::updateSet, 200,
     R"({"errno":"1001","message":"m","data":{"ProName":"P","ProOLVer":"2.0"}})", "success=0 product=P version=2.0"},
    {"UpdateSetStatus404IsAnHTTPError", Call::updateSet, 404, "{}", "APIError.httpError:HTTP 404",
     Lines::statusFailed},
};

INSTANTIATE_TEST_SUITE_P(Table, APIClientCalls, ::testing::ValuesIn(kClientCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The requests it builds -------------------------------------------------------------------

struct RequestCase {
    const char* name;
    Call call;
    std::string method;
    std::string address; // without the query
    std::vector<std::string> queryKeys;
    std::optional<std::string> contentType;
    std::vector<std::string> bodyKeys;
    friend void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.name; }
};

class APIClientRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(APIClientRequests, CarryMethodAddressHeadersTimeoutAndParameters) {
    const RequestCase& row = GetParam();
    auto transport = answering(200, R"({"errno":"1000","data":{},"code":"200"})");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());
    (void)outcome(client, row.call);

    ASSERT_EQ(transport->requests().size(), 1u);
    const HTTPRequest request = transport->requests().front();
    EXPECT_EQ(request.method, row.method);
    EXPECT_EQ(withoutQuery(request.url), row.address);
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-Channel"), kChannel);
    EXPECT_EQ(request.header("X-GID"), kGID);
    EXPECT_EQ(request.header("Content-Type"), row.contentType);

    std::vector<std::string> queryKeys;
    for (const auto& [key, value] : decodedEntries(queryOf(request.url))) queryKeys.push_back(key);
    EXPECT_EQ(queryKeys, row.queryKeys);
    std::vector<std::string> bodyKeys;
    if (row.contentType == "application/x-www-form-urlencoded; charset=utf-8")
        for (const auto& [key, value] : decodedEntries(request.body)) bodyKeys.push_back(key);
    else if (!request.body.empty()) {
        const BatchRenameCore::JSONValue body = BatchRenameCore::parseJSON(request.body);
        for (const auto& [key, value] : body.asObject()) bodyKeys.push_back(key);
    }
    EXPECT_EQ(bodyKeys, row.bodyKeys);
}

const RequestCase kRequestCases[] = {
    {"DoLoadInfo", Call::doLoadInfo, "GET", "https://api.example.test/v1/Index/UserLogin/DoloadInfo",
     {"install", "m_id", "nonce_str", "package_name", "sign", "version_information"}, std::nullopt, {}},
    {"DoMidLogin", Call::deviceUserId, "GET", "https://api.example.test/v1/Index/UserLogin/DoMidLogin",
     {"m_id", "nonce_str", "package_name", "sign", "version_information"}, std::nullopt, {}},
    {"GetUserData", Call::userData, "GET", "https://api.example.test/v1/Index/UserLogin/GetUserData",
     {"m_id", "nonce_str", "package_name", "sign", "token", "u_id", "version_information"}, std::nullopt, {}},
    {"ClientAd", Call::clientAd, "POST", "http://ads.example.test/Index/Ad/clientAd", {},
     "application/x-www-form-urlencoded; charset=utf-8",
     {"m_id", "nonce_str", "sign", "source", "version_information"}},
    {"ClientLogs", Call::postLog, "POST", "https://logs.example.test/logs/clientlogs", {}, "application/json",
     {"data", "sign", "source_sys"}},
    {"ClientUpdateSetMac", Call::updateSet, "GET", "https://api.example.test/v1/ClientUpdateSetMac",
     {"m_id", "nonce_str", "package_name", "sign", "system", "u_id", "version_information"}, std::nullopt, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, APIClientRequests, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

HTTPRequest onlyRequest(const ScriptedHTTPTransport& transport) {
    EXPECT_EQ(transport.requests().size(), 1u);
    return transport.requests().empty() ? HTTPRequest{} : transport.requests().front();
}

TEST(APIClientParameters, UserIdTokenAndVersionTravelAsTheCallerGaveThem) {
    auto transport = answering(200, "{}");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());

    CallInput input;
    input.uId = "";
    input.versionInfo = "";
    input.machineID = "机器 A&B=C+D/é";
    (void)outcome(client, Call::userData, input);
    auto query = decodedEntries(queryOf(onlyRequest(*transport).url));
    EXPECT_EQ(query["u_id"], "0") << "an empty user identifier is sent as 0";
    EXPECT_EQ(query["token"], input.token);
    EXPECT_EQ(query["m_id"], input.machineID);
    EXPECT_EQ(query["version_information"], kMarketingVersion) << "no version: the builder's default";
    EXPECT_THAT(queryOf(onlyRequest(*transport).url), HasSubstr("%20")) << "a space is %20, never +";
    EXPECT_THAT(queryOf(onlyRequest(*transport).url), Not(HasSubstr("+")));

    auto second = answering(200, "{}");
    const APIClient other(makeConfiguration(), second, {}, RecordingDebugLog().sink());
    input.uId = "u 1";
    input.versionInfo = " ";
    (void)outcome(other, Call::userData, input);
    query = decodedEntries(queryOf(onlyRequest(*second).url));
    EXPECT_EQ(query["u_id"], "u 1");
    EXPECT_EQ(query["version_information"], " ") << "a blank version is still a version";
}

TEST(APIClientParameters, TheAdFormSendsAnEmptyVersionAndTheSourceTag) {
    auto transport = answering(200, R"({"code":200})");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());
    CallInput input;
    input.versionInfo = "";
    (void)outcome(client, Call::clientAd, input);
    auto form = decodedEntries(onlyRequest(*transport).body);
    EXPECT_EQ(form["version_information"], "");
    EXPECT_EQ(form["source"], "WC");
    EXPECT_EQ(form["m_id"], input.machineID);
    EXPECT_EQ(form["nonce_str"].size(), 23u);
    EXPECT_EQ(form["sign"].size(), 32u);
}

TEST(APIClientParameters, TheLogPayloadIsSentAsCompactJSONUnsignedAgain) {
    auto transport = answering(200, "{}");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());
    CallInput input;
    input.logPayload = {{"source_sys", "mac"}, {"data", "{\"a\":\"x/y\"}"}, {"sign", "ABC"}};
    (void)outcome(client, Call::postLog, input);
    EXPECT_EQ(onlyRequest(*transport).body, R"({"data":"{\"a\":\"x\/y\"}","sign":"ABC","source_sys":"mac"})");
}

TEST(APIClientParameters, BaseAddressWithOrWithoutTrailingSlashGivesOneAddress) {
    for (const Call call : {Call::deviceUserId, Call::userData}) {
        std::vector<std::string> addresses;
        for (const char* base : {"https://api.example.test/v1", "https://api.example.test/v1/"}) {
            auto transport = answering(200, "{}");
            const APIClient client(makeConfiguration(base, "https://logs.example.test", "http://ads.example.test"),
                                   transport, {}, RecordingDebugLog().sink());
            (void)outcome(client, call);
            addresses.push_back(withoutQuery(onlyRequest(*transport).url));
        }
        EXPECT_EQ(addresses[0], addresses[1]);
        EXPECT_EQ(addresses[0], "https://api.example.test/v1/Index/UserLogin/" +
                                    std::string(call == Call::userData ? "GetUserData" : "DoMidLogin"));
    }
}

TEST(APIClientParameters, EveryQueryAndNonceIsFreshPerRequest) {
    auto transport = answering(200, R"({"code":200})");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());
    (void)outcome(client, Call::deviceUserId);
    (void)outcome(client, Call::deviceUserId);
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(decodedEntries(queryOf(requests[0].url))["nonce_str"], decodedEntries(queryOf(requests[1].url))["nonce_str"]);
}

// ---- Refusals before anything is sent -----------------------------------------------------------

struct AddressCase {
    const char* name;
    Call call;
    std::string baseURL;
    std::string logsURL;
    std::string wssURL;
    friend void PrintTo(const AddressCase& row, std::ostream* out) { *out << row.name; }
};

class APIClientAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(APIClientAddresses, AnAddressThatCannotBeFormedIsInvalidURLAndSendsNothing) {
    const AddressCase& row = GetParam();
    auto transport = answering(200, "{}");
    RecordingDebugLog log;
    const APIClient client(makeConfiguration(row.baseURL, row.logsURL, row.wssURL), transport, {}, log.sink());
    EXPECT_EQ(outcome(client, row.call), "APIError.invalidURL:Invalid URL");
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_TRUE(log.lines().empty()) << log.joined();
}

const std::string kGood = "https://ok.example.test";
const AddressCase kAddressCases[] = {
    {"DoLoadInfoBadBase", Call::doLoadInfo, "not a url", kGood, kGood},
    {"DoMidLoginBadBase", Call::deviceUserId, "/relative/only", kGood, kGood},
    {"GetUserDataBadBase", Call::userData, "", kGood, kGood},
    {"UpdateSetBadBase", Call::updateSet, "https://bad host", kGood, kGood},
    {"ClientAdBadAdHost", Call::clientAd, kGood, kGood, "ads.example.test"},
    {"ClientLogsBadLogHost", Call::postLog, kGood, "https://user@logs.example.test", kGood},
};

INSTANTIATE_TEST_SUITE_P(Table, APIClientAddresses, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(APIClientRefusals, ALogPayloadThatCannotBeWrittenThrowsTheWritersErrorAndSendsNothing) {
    auto transport = answering(200, "{}");
    RecordingDebugLog log;
    const APIClient client(makeConfiguration(), transport, {}, log.sink());
    CallInput input;
    input.logPayload = {{"data", std::string("\xff\xfe")}};
    EXPECT_EQ(outcome(client, Call::postLog, input), "EncodingError");
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_TRUE(log.lines().empty()) << log.joined();
}

// ---- Debug names and lines --------------------------------------------------------------------

TEST(APIClientDebugNames, FollowThePathEndingThenTheLastComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h.test/x/Index/UserLogin/DoloadInfo?sign=1", "DoLoadInfo"},
        {"https://h.test/Index/UserLogin/DoMidLogin", "DoMidLogin"},
        {"https://h.test/a/Index/UserLogin/GetUserData", "GetUserData"},
        {"https://h.test/logs/clientlogs", "ClientLogUploader"},
        {"https://h.test/v/ClientUpdateSetMac?a=b", "ClientUpdateSetMac"},
        {"http://h.test/Index/Ad/clientAd", "ClientAd"},
        {"https://h.test/Index/UserLogin/doloadinfo", "doloadinfo"},
        {"https://h.test/apple/userCenter/", "userCenter"},
        {"https://h.test/xClientUpdateSetMac", "xClientUpdateSetMac"},
        {"https://h.test", "APIClient"},
        {"", "APIClient"},
    };
    for (const auto& [url, name] : cases) {
        HTTPRequest request;
        request.url = url;
        EXPECT_EQ(APIClient::apiDebugName(request), name) << url;
    }
}

TEST(APIClientDebugLines, ShowMethodHostAndPathButNeverQueriesTokensSignaturesOrKeys) {
    auto transport = std::make_shared<ScriptedHTTPTransport>();
    transport->answer = [](const HTTPRequest& request) {
        // The answers echo secrets, as a careless service might.
        return HTTPResponse{200, request.url, {},
                            R"({"errno":"1000","code":"200","data":{},"u_id":"9","token":"tok-SECRET-0001",)"
                            R"("nested":[{"sign":"ECHOED-SIGN"}]})"};
    };
    RecordingDebugLog log;
    const APIClient client(makeConfiguration(), transport, {}, log.sink());
    CallInput input;
    input.logBody = true;
    for (const Call call : {Call::doLoadInfo, Call::deviceUserId, Call::userData, Call::clientAd, Call::postLog,
                            Call::updateSet})
        (void)outcome(client, call, input);
    client.logSkippedRequest(client.deviceUserIdRequest("machine-1", "pkg", "v"), "cached_device_user_id");

    std::vector<std::string> secrets{input.token, kKeys.wcKey, kKeys.wssKey, "ECHOED-SIGN"};
    for (const HTTPRequest& request : transport->requests()) {
        if (const std::string sign = decodedEntries(queryOf(request.url))["sign"]; !sign.empty()) secrets.push_back(sign);
        if (const std::string sign = decodedEntries(request.body)["sign"]; !sign.empty()) secrets.push_back(sign);
    }
    ASSERT_GE(secrets.size(), 9u) << "the signatures of the five signed requests";
    const std::vector<DebugLine> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    for (const DebugLine& line : lines) {
        for (const std::string& secret : secrets) EXPECT_THAT(line.message, Not(HasSubstr(secret))) << line.topic;
        EXPECT_THAT(line.message, Not(HasSubstr("?"))) << line.topic;
    }

    const auto find = [&](const std::string& topic) {
        for (const DebugLine& line : lines)
            if (line.topic == topic) return line.message;
        return std::string("(no line)");
    };
    EXPECT_EQ(find("GetUserData"), "GET https://api.example.test/v1/Index/UserLogin/GetUserData");
    EXPECT_EQ(find("GetUserData Response"), "200 https://api.example.test/v1/Index/UserLogin/GetUserData");
    EXPECT_THAT(find("GetUserData Response Body"), HasSubstr(R"("token":"<redacted>")"));
    EXPECT_EQ(find("ClientAd"), "POST http://ads.example.test/Index/Ad/clientAd");
    EXPECT_THAT(find("ClientAd Body"), HasSubstr("sign=<redacted>"));
    EXPECT_THAT(find("ClientAd Body"), HasSubstr("source=WC"));
    EXPECT_EQ(find("ClientLogUploader Body"), R"({"data":"{\"events\":[]}","sign":"<redacted>","source_sys":"mac"})");
    EXPECT_EQ(find("DoMidLogin Skipped"),
              "GET https://api.example.test/v1/Index/UserLogin/DoMidLogin reason=cached_device_user_id");
}

TEST(APIClientDebugLines, DescribeFailuresAndBodiesThatAreNotText) {
    RecordingDebugLog log;
    auto transport = answering(500, std::string("\xff\x00\x01", 3));
    const APIClient client(makeConfiguration(), transport, {}, log.sink());
    (void)outcome(client, Call::deviceUserId);
    EXPECT_THAT(log.lines(), ElementsAreArray(std::vector<DebugLine>{
                                 {"DoMidLogin", "GET https://api.example.test/v1/Index/UserLogin/DoMidLogin"},
                                 {"DoMidLogin Response", "500 https://api.example.test/v1/Index/UserLogin/DoMidLogin"},
                                 {"DoMidLogin Response Body", "<3 bytes>"},
                                 {"DoMidLogin Error", "HTTP 500"},
                             }));

    RecordingDebugLog timeoutLog;
    auto slow = answering(200, "{}");
    slow->failure = HTTPTransportError(HTTPTransportError::Case::timedOut, "curl: 28");
    const APIClient timingOut(makeConfiguration(), slow, {}, timeoutLog.sink());
    (void)outcome(timingOut, Call::doLoadInfo);
    ASSERT_EQ(timeoutLog.lines().size(), 2u);
    EXPECT_EQ(timeoutLog.lines()[1], (DebugLine{"DoLoadInfo Error", "The request timed out."}));

    // An answer without its own address is described by the request's; a request line for a
    // request with a body that is not text has no body line.
    RecordingDebugLog direct;
    const APIClient logging(makeConfiguration(), answering(200, "{}"), {}, direct.sink());
    HTTPRequest request;
    request.method = "";
    request.url = "http://ads.example.test/Index/Ad/clientAd";
    request.body = std::string("sign=\xff", 6);
    logging.logRequest(request);
    logging.logResponse("sign=abc&x=1", HTTPResponse{201, "", {}, ""}, request);
    EXPECT_THAT(direct.lines(), ElementsAreArray(std::vector<DebugLine>{
                                    {"ClientAd", "GET http://ads.example.test/Index/Ad/clientAd"},
                                    {"ClientAd Response", "201 http://ads.example.test/Index/Ad/clientAd"},
                                    {"ClientAd Response Body", "sign=<redacted>&x=1"},
                                }));
}

// ---- One client, many callers ------------------------------------------------------------------

TEST(APIClientConcurrency, OneClientServesCallsFromSeveralThreadsAtOnce) {
    auto transport = answering(200, R"({"code":200,"u_id":"d"})");
    const APIClient client(makeConfiguration(), transport, {}, RecordingDebugLog().sink());
    std::vector<std::string> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = outcome(client, Call::deviceUserId); });
    }
    for (const std::string& result : results) EXPECT_EQ(result, "u_id=d");
    EXPECT_EQ(transport->requests().size(), results.size());
}

} // namespace
} // namespace Utility

// The whole launch sequence against both forms of the client service: the embedded service, with
// which the application starts offline, and the HTTP client against a loopback stand-in for the
// vendor's service, whose refusals and broken answers must end the launch where the launch says
// and nowhere else.

#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"

#include "Packages/Support/DiagnosticLogFileSink.h"
#include "UtilityPackage/Utility/ClientService/APIClientService.h"
#include "UtilityPackage/Utility/ClientService/EmbeddedClientService.h"
#include "UtilityPackage/Utility/ClientService/LaunchSequenceSupport.h"
#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"
#include "UtilityPackage/Utility/Network/LoopbackHTTPServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

namespace Utility {
namespace {

using namespace LaunchSequenceSupport;
using APIClientTestSupport::decodedEntries;
using APIClientTestSupport::makeConfiguration;
using APIClientTestSupport::queryOf;
using BatchRenameCore::JSONValue;
using LQBatchRename::TestSupport::LoopbackConnection;
using LQBatchRename::TestSupport::LoopbackHTTPServer;
using LQBatchRename::TestSupport::LoopbackRequest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// This machine's device account at the embedded service (see EmbeddedClientServiceTests.cpp).
const std::string kEmbeddedDeviceUser = "998696766821216712";

// The behaviour logs in the log folder: the JSON of each "client-action-log" line.
std::vector<JSONValue> keptBehaviourLogs(const std::string& logFolder) {
    const std::string marker = " client-action-log: ";
    LQBatchRename::Infrastructure::DiagnosticLogFileSink::flushAll();
    std::vector<JSONValue> logs;
    const std::string text =
        LQBatchRename::TestSupport::readFile(logFolder + "/" + std::string(LQBatchRename::Infrastructure::DiagnosticLogFileSink::fileName))
            .value_or("");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(marker);
        if (at != std::string::npos) logs.push_back(BatchRenameCore::parseJSON(line.substr(at + marker.size())));
    }
    return logs;
}

std::string member(const JSONValue& object, const std::string& name) {
    const auto* members = object.ifObject();
    if (!members) return "(not an object)";
    const auto found = members->find(name);
    if (found == members->end()) return "(missing)";
    return found->second.isString() ? found->second.asString() : BatchRenameCore::encodeCanonicalJSON(found->second);
}

// A transport that must not be used: the embedded service works without a network.
class NoNetwork final : public HTTPTransport {
public:
    HTTPResponse send(const HTTPRequest&) override {
        ++sends;
        throw HTTPTransportError(HTTPTransportError::Case::cannotConnect, "no network in this test");
    }
    std::atomic<int> sends{0};
};

TEST(LaunchAgainstEmbeddedService, SucceedsOfflineRecordsTheDeviceUserAndKeepsTheSystemDataLog) {
    LaunchBench bench(makeConfiguration(std::string(kEmbeddedClientServiceBaseURL), "https://logs.example.test",
                                        "http://ads.example.test"));
    auto network = std::make_shared<NoNetwork>();
    auto service = makeUtilityClientService(bench.configuration(), network,
                                            std::make_shared<LQBatchRename::Infrastructure::DiagnosticLogFileSink>(bench.logFolder()));
    ASSERT_NE(dynamic_cast<EmbeddedClientService*>(service.get()), nullptr);

    ASSERT_EQ(bench.launch(service), true) << bench.launchLog().joined();
    EXPECT_EQ(network->sends.load(), 0);
    ASSERT_TRUE(bench.runtimeState().doLoadInfo());
    EXPECT_FALSE(bench.runtimeState().doLoadInfo()->isClientAdEnabled());
    EXPECT_TRUE(bench.runtimeState().clientAdInfo().empty());
    EXPECT_EQ(bench.runtimeState().userId(), kEmbeddedDeviceUser);
    EXPECT_TRUE(bench.runtimeState().isDeviceLoginUser());
    EXPECT_EQ(bench.storedConfig().fsi, "1");
    EXPECT_EQ(bench.storedConfig().userId, kEmbeddedDeviceUser);
    EXPECT_EQ(bench.storedConfig().packageName, kPackageName);

    std::vector<JSONValue> logs = keptBehaviourLogs(bench.logFolder());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(member(logs[0], "log_type"), "2");
    EXPECT_EQ(member(logs[0], "m_id"), kMachineID);
    EXPECT_EQ(member(logs[0], "uid"), kEmbeddedDeviceUser);
    EXPECT_EQ(member(logs[0], "session_id"), bench.runtimeState().sessionId());

    // The next start finds the user in config.json, skips the device login and is the same user.
    ASSERT_EQ(bench.launch(service), true) << bench.launchLog().joined();
    EXPECT_EQ(bench.runtimeState().userId(), kEmbeddedDeviceUser);
    EXPECT_TRUE(bench.runtimeState().isDeviceLoginUser());
    logs = keptBehaviourLogs(bench.logFolder());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(member(logs[1], "session_id"), bench.runtimeState().sessionId());
    EXPECT_EQ(network->sends.load(), 0);
    EXPECT_EQ(bench.defaultsUses(), 0);
}

// ---------------------------------------------------------------------------------------------
// The loopback stand-in for the vendor's service.

enum class Route { doLoadInfo, clientAd, deviceLogin, userData, clientLogs, other };

const char* routeName(Route route) {
    switch (route) {
    case Route::doLoadInfo: return "DoloadInfo";
    case Route::clientAd: return "clientAd";
    case Route::deviceLogin: return "DoMidLogin";
    case Route::userData: return "GetUserData";
    case Route::clientLogs: return "clientlogs";
    case Route::other: return "other";
    }
    return "?";
}

Route routeOf(const LoopbackRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path.ends_with("/Index/UserLogin/DoloadInfo")) return Route::doLoadInfo;
    if (path.ends_with("/Index/Ad/clientAd")) return Route::clientAd;
    if (path.ends_with("/Index/UserLogin/DoMidLogin")) return Route::deviceLogin;
    if (path.ends_with("/Index/UserLogin/GetUserData")) return Route::userData;
    if (path.ends_with("/logs/clientlogs")) return Route::clientLogs;
    return Route::other;
}

struct Answer {
    int status = 200;
    std::string body;
    bool drop = false; // close the connection without answering
};

// The service's answers on a good day.
std::map<Route, Answer> goodDay() {
    return {{Route::doLoadInfo, {200, R"({"errno":"1000","data":{"OlVersion":"3.2.1","Version":"3.2.1","LoadUrl":"ad:1;logpost:1"}})"}},
            {Route::clientAd, {200, R"({"code":"200","result":[{"id":7,"name":"spring","goods_name":"Pro"}]})"}},
            {Route::deviceLogin, {200, R"({"code":"200","u_id":"1001"})"}},
            {Route::userData, {200, R"({"u_id":1001,"u_name":"device","login_method":8})"}},
            {Route::clientLogs, {200, R"({"code":200})"}}};
}

class LoopbackService {
public:
    explicit LoopbackService(std::map<Route, Answer> answers)
        : m_answers(std::move(answers)), m_server([this](const LoopbackRequest& request, LoopbackConnection& connection) {
              const auto found = m_answers.find(routeOf(request));
              if (found == m_answers.end()) {
                  connection.respond(404, "{}");
                  return;
              }
              if (!found->second.drop) connection.respond(found->second.status, found->second.body);
          }) {}

    // The shell's configuration pointed at this service.
    UtilityConfiguration configuration(DistributionMode mode = DistributionMode::directDistribution,
                                       std::string channel = APIClientTestSupport::kChannel) const {
        return withEdition(makeConfiguration(m_server.url("/api"), m_server.url("/"), m_server.url("/ads")), mode,
                           std::move(channel));
    }
    std::vector<std::string> routes() const {
        std::vector<std::string> names;
        for (const LoopbackRequest& request : m_server.requests()) names.push_back(routeName(routeOf(request)));
        return names;
    }
    std::vector<LoopbackRequest> requests() const { return m_server.requests(); }

private:
    const std::map<Route, Answer> m_answers; // read by the server's threads only after construction
    LoopbackHTTPServer m_server;
};

std::shared_ptr<UtilityClientService> httpService(const UtilityConfiguration& configuration) {
    auto service = makeUtilityClientService(configuration, std::make_shared<CurlHTTPTransport>());
    if (!dynamic_cast<APIClientService*>(service.get())) throw std::runtime_error("not the HTTP form");
    return service;
}

std::string queryValue(const LoopbackRequest& request, const std::string& key) {
    const std::string query = queryOf(request.target);
    const auto entries = decodedEntries(query);
    const auto found = entries.find(key);
    return found == entries.end() ? "(missing)" : found->second;
}

// The body of the system-data log that reached the service.
JSONValue postedSystemDataLog(const LoopbackService& service) {
    for (const LoopbackRequest& request : service.requests())
        if (routeOf(request) == Route::clientLogs) return BatchRenameCore::parseJSON(member(BatchRenameCore::parseJSON(request.body), "data"));
    return {};
}

TEST(LaunchOverHTTP, SucceedsWithTheServicesAnswersAndCarriesTheOutcomeToTheNextStart) {
    LoopbackService loopback(goodDay());
    LaunchBench bench(loopback.configuration());
    const auto service = httpService(bench.configuration());

    ASSERT_EQ(bench.launch(service), true) << bench.launchLog().joined();
    EXPECT_THAT(loopback.routes(), ElementsAre("DoloadInfo", "clientAd", "DoMidLogin", "GetUserData", "clientlogs"));
    EXPECT_EQ(queryValue(loopback.requests()[0], "install"), "2"); // a first start
    EXPECT_EQ(queryValue(loopback.requests()[0], "m_id"), kMachineID);
    ASSERT_TRUE(bench.runtimeState().doLoadInfo());
    EXPECT_EQ(bench.runtimeState().doLoadInfo()->loadUrlRaw, "ad:1;logpost:1");
    ASSERT_EQ(bench.runtimeState().clientAdInfo().size(), 1u);
    EXPECT_EQ(bench.runtimeState().clientAdInfo()[0].name, "spring");
    EXPECT_EQ(bench.runtimeState().userId(), "1001");
    EXPECT_TRUE(bench.runtimeState().isDeviceLoginUser());
    EXPECT_EQ(bench.storedConfig().fsi, "1");
    EXPECT_EQ(bench.storedConfig().userId, "1001");
    const JSONValue log = postedSystemDataLog(loopback);
    EXPECT_EQ(member(log, "log_type"), "2");
    EXPECT_EQ(member(log, "m_id"), kMachineID);
    EXPECT_EQ(member(log, "uid"), "1001");

    // The next start reports the successful one (install 1) and keeps the stored user, so it does
    // not log the device in again.
    ASSERT_EQ(bench.launch(service), true) << bench.launchLog().joined();
    const std::vector<std::string> routes = loopback.routes();
    EXPECT_THAT(std::vector<std::string>(routes.begin() + 5, routes.end()),
                ElementsAre("DoloadInfo", "clientAd", "GetUserData", "clientlogs"));
    EXPECT_EQ(queryValue(loopback.requests()[5], "install"), "1");
    EXPECT_EQ(queryValue(loopback.requests()[7], "u_id"), "1001");
}

struct FailureCase {
    const char* name;
    Route route;
    Answer answer;
    bool launches;
    std::vector<std::string> routes; // what reached the service, in order
    std::string fsi;
    std::string debugLine; // a line the launch wrote
    friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class LaunchOverHTTPFaults : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LaunchOverHTTPFaults, EndsTheLaunchOnlyWhereTheLaunchSays) {
    std::map<Route, Answer> answers = goodDay();
    answers[GetParam().route] = GetParam().answer;
    LoopbackService loopback(std::move(answers));
    LaunchBench bench(loopback.configuration());
    // The last start got the product information: "fsi" is "1" until a request for it fails.
    StartupConfig lastStart;
    lastStart.fsi = "1";

    EXPECT_EQ(bench.launch(httpService(bench.configuration()), lastStart), GetParam().launches)
        << bench.launchLog().joined();
    EXPECT_THAT(loopback.routes(), ElementsAreArray(GetParam().routes));
    EXPECT_EQ(queryValue(loopback.requests()[0], "install"), "1");
    EXPECT_EQ(bench.storedConfig().fsi, GetParam().fsi);
    EXPECT_THAT(bench.launchLog().joined(), HasSubstr(GetParam().debugLine));
    if (GetParam().route == Route::doLoadInfo) {
        EXPECT_FALSE(bench.runtimeState().doLoadInfo());
        EXPECT_TRUE(bench.runtimeState().clientAdInfo().empty());
        EXPECT_EQ(bench.runtimeState().userId(), "");
    }
}

const std::vector<std::string> kOnlyProductRequest{"DoloadInfo"};
const std::vector<std::string> kUpToDeviceLogin{"DoloadInfo", "clientAd", "DoMidLogin"};
const std::vector<std::string> kUpToUserData{"DoloadInfo", "clientAd", "DoMidLogin", "GetUserData"};
const std::vector<std::string> kEveryRequest{"DoloadInfo", "clientAd", "DoMidLogin", "GetUserData", "clientlogs"};

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchOverHTTPFaults,
    ::testing::Values(
        // The product launch information: any failure ends the launch ("获取产品信息异常").
        FailureCase{"ProductInformationRefused", Route::doLoadInfo, {200, R"({"errno":"3001","message":"closed"})"},
                    false, kOnlyProductRequest, "2", "doLoadInfo failed: closed"},
        FailureCase{"ProductInformationWithoutPayload", Route::doLoadInfo, {200, R"({"errno":"1000"})"}, false,
                    kOnlyProductRequest, "2", "doLoadInfo failed: Unknown API error"},
        FailureCase{"ProductInformationServerError", Route::doLoadInfo, {500, "{}"}, false, kOnlyProductRequest, "2",
                    "doLoadInfo failed: HTTP 500"},
        FailureCase{"ProductInformationConnectionDropped", Route::doLoadInfo, {200, "", true}, false,
                    kOnlyProductRequest, "2", "doLoadInfo failed: "},
        FailureCase{"ProductInformationNotJSON", Route::doLoadInfo, {200, "<html>busy</html>"}, false,
                    kOnlyProductRequest, "2", "doLoadInfo failed: "},
        FailureCase{"ProductInformationOfWrongType", Route::doLoadInfo, {200, R"({"errno":"1000","data":{"Version":2}})"},
                    false, kOnlyProductRequest, "2", "doLoadInfo failed: "},
        // Undecodable answers after it: the ads and the log never stop the launch; the user does.
        FailureCase{"AdsNotJSON", Route::clientAd, {200, "<html>"}, true, kEveryRequest, "1", "clientAd failed: "},
        FailureCase{"LogAnswerNotAnObject", Route::clientLogs, {200, "[1]"}, true, kEveryRequest, "1",
                    "postSystemData failed: "},
        FailureCase{"DeviceLoginNotJSON", Route::deviceLogin, {200, "<html>"}, false, kUpToDeviceLogin, "1",
                    "device user initialization failed: "},
        FailureCase{"UserRecordNotAnObject", Route::userData, {200, "[]"}, false, kUpToUserData, "1",
                    "user data initialization failed: "},
        FailureCase{"UserRecordServerError", Route::userData, {502, "{}"}, false, kUpToUserData, "1",
                    "user data initialization failed: HTTP 502"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EditionCase {
    const char* name;
    DistributionMode mode;
    std::string channel;
    friend void PrintTo(const EditionCase& row, std::ostream* out) { *out << row.name; }
};

class LaunchOverHTTPWithoutUser : public ::testing::TestWithParam<EditionCase> {};

// Channel "300" of the direct edition and every store edition start without bringing in a user,
// and still send the system-data log.
TEST_P(LaunchOverHTTPWithoutUser, SkipsTheUserAndStillSendsTheSystemDataLog) {
    LoopbackService loopback(goodDay());
    LaunchBench bench(loopback.configuration(GetParam().mode, GetParam().channel));

    ASSERT_EQ(bench.launch(httpService(bench.configuration())), true) << bench.launchLog().joined();
    EXPECT_THAT(loopback.routes(), ElementsAre("DoloadInfo", "clientAd", "clientlogs"));
    EXPECT_EQ(bench.runtimeState().userId(), "");
    EXPECT_FALSE(bench.runtimeState().userData());
    EXPECT_EQ(bench.storedConfig().userId, "");
    EXPECT_EQ(bench.storedConfig().fsi, "1");
    EXPECT_EQ(member(postedSystemDataLog(loopback), "log_type"), "2");
    EXPECT_EQ(member(postedSystemDataLog(loopback), "uid"), "");
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchOverHTTPWithoutUser,
                         ::testing::Values(EditionCase{"DirectChannel300", DistributionMode::directDistribution, "300"},
                                           EditionCase{"AppStore", DistributionMode::appStore, "300"},
                                           EditionCase{"AppStoreOtherChannel", DistributionMode::appStore, "301"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Consent to sharing usage data decides whether the machine identifier and the package name leave
// the machine, whichever service is configured.

// Where the request carries `text`: its target, a header or its body (both values are plain
// letters, digits, "-" and "_", which no encoding changes).
bool carries(const LoopbackRequest& request, const std::string& text) {
    if (request.target.find(text) != std::string::npos || request.body.find(text) != std::string::npos) return true;
    for (const auto& [name, value] : request.headers)
        if (value.find(text) != std::string::npos) return true;
    return false;
}

struct ConsentCase {
    const char* name;
    bool consent;
    std::optional<std::string> storedUser;     // the user in config.json from an earlier start
    std::vector<std::string> routes;           // what reached the service, in order
    std::string userId;                        // the user the launch ends with
    friend void PrintTo(const ConsentCase& row, std::ostream* out) { *out << row.name; }
};

class LaunchOverHTTPConsent : public ::testing::TestWithParam<ConsentCase> {};

TEST_P(LaunchOverHTTPConsent, SendsTheMachineIdentifierAndPackageNameOnlyWithConsent) {
    const ConsentCase& row = GetParam();
    LoopbackService loopback(goodDay());
    LaunchBench bench(loopback.configuration());
    bench.setUsageDataConsent(row.consent);
    std::optional<StartupConfig> stored;
    if (row.storedUser) {
        stored.emplace();
        stored->userId = *row.storedUser;
    }

    ASSERT_EQ(bench.launch(httpService(bench.configuration()), stored), true) << bench.launchLog().joined();
    EXPECT_THAT(loopback.routes(), ElementsAreArray(row.routes));
    EXPECT_EQ(bench.runtimeState().userId(), row.userId);
    for (const LoopbackRequest& request : loopback.requests()) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(carries(request, kMachineID), row.consent);
        // The ads and the log have no package name field; the other requests carry it with consent.
        const bool hasPackageField = routeOf(request) != Route::clientAd && routeOf(request) != Route::clientLogs;
        EXPECT_EQ(carries(request, kPackageName), row.consent && hasPackageField);
    }
    // On this machine the launch still knows both.
    EXPECT_EQ(bench.storedConfig().packageName, kPackageName);
    EXPECT_EQ(bench.runtimeState().packageName(), kPackageName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchOverHTTPConsent,
    ::testing::Values(
        ConsentCase{"Given", true, std::nullopt, kEveryRequest, "1001"},
        // The device login names the machine: without consent it is not sent, and a first start
        // goes on without a user.
        ConsentCase{"NeverGivenFirstStart", false, std::nullopt, {"DoloadInfo", "clientAd"}, ""},
        // The device account an earlier, consented start stored (no sign-in token) is not asked for
        // either: its identifier names the machine too.
        ConsentCase{"NeverGivenWithAStoredDeviceUser", false, "1001", {"DoloadInfo", "clientAd"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility

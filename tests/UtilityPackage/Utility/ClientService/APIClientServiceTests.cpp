// The client service over HTTP: each call reaches the API client's request of the same name, the
// skipped device login is logged without being sent, and the update-set envelope comes back as
// the service wrote it.

#include "UtilityPackage/Utility/ClientService/APIClientService.h"

#include "UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "UtilityPackage/Utility/Models/APIError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace Utility {
namespace {

using namespace APIClientTestSupport;
using ::testing::HasSubstr;
using ::testing::Not;

// Puts the real service and API client on top of a scripted transport, so requests can be
// inspected and answers chosen per test. Member order matters: `transport` and `debugLog` are
// built before `service`, whose initialiser uses both.
struct Fixture {
    std::shared_ptr<ScriptedHTTPTransport> transport = std::make_shared<ScriptedHTTPTransport>();
    RecordingDebugLog debugLog;
    APIClientService service;

    explicit Fixture(UtilityConfiguration configuration = makeConfiguration())
        : service(std::make_shared<const APIClient>(configuration, transport, BatchRenameCore::JSONReadLimits{},
                                                    debugLog.sink())) {}
};

struct RouteCase {
    // Takes the interface, not the concrete service, so each row goes through the virtual call
    // that the application would make.
    const char* name;
    std::function<void(UtilityClientService&)> call;
    std::string method;
    std::string address;
    // GoogleTest finds this by its name and prints the row's name in place of its raw bytes.
    friend void PrintTo(const RouteCase& row, std::ostream* out) { *out << row.name; }
};

class APIClientServiceRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(APIClientServiceRoutes, EachCallSendsItsOwnRequest) {
    Fixture fixture;
    // One body answers every row. The device login row reads its "5" from `u_id`; the other rows
    // only need an answer that lets the call finish.
    fixture.transport->answer = [](const HTTPRequest& request) {
        return HTTPResponse{200, request.url, {}, R"({"code":"200","u_id":"5","res":{},"errno":"1000"})"};
    };
    GetParam().call(fixture.service);
    const auto requests = fixture.transport->requests();
    // Exactly one request, and the assertion stops the test before an empty list is indexed.
    ASSERT_EQ(requests.size(), 1u);
    // An empty method on a request counts as GET.
    EXPECT_EQ(requests[0].method.empty() ? "GET" : requests[0].method, GetParam().method);
    // The query is cut off because it carries parameters that are not the subject here; scheme,
    // host and path are still compared in full.
    EXPECT_EQ(withoutQuery(requests[0].url), GetParam().address);
}

// The rows use three different hosts: account and update calls go to the API host, advertising to
// the ads host, and behaviour logs to the logs host. A call sent to the wrong base address
// therefore fails even with the right path.
INSTANTIATE_TEST_SUITE_P(
    Table, APIClientServiceRoutes,
    ::testing::Values(
        RouteCase{"DoLoadInfo", [](UtilityClientService& s) { s.fetchDoLoadInfo(2, "m", "p", "v"); }, "GET",
                  "https://api.example.test/v1/Index/UserLogin/DoloadInfo"},
        RouteCase{"ClientAd", [](UtilityClientService& s) { s.fetchClientAd("m", "v"); }, "POST",
                  "http://ads.example.test/Index/Ad/clientAd"},
        RouteCase{"DeviceLogin", [](UtilityClientService& s) { EXPECT_EQ(s.fetchDeviceUserId("m", "p", "v"), "5"); },
                  "GET", "https://api.example.test/v1/Index/UserLogin/DoMidLogin"},
        RouteCase{"UserData", [](UtilityClientService& s) { s.fetchUserData("5", "t", "m", "p", "v"); }, "GET",
                  "https://api.example.test/v1/Index/UserLogin/GetUserData"},
        RouteCase{"UpdateSet",
                  [](UtilityClientService& s) { s.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", "5", "m", "p", "v"}); },
                  "GET", "https://api.example.test/v1/ClientUpdateSetMac"},
        RouteCase{"BehaviourLog",
                  [](UtilityClientService& s) { s.postClientLogPayload({{"data", "{}"}, {"sign", "S"}, {"source_sys", "1"}}, false); },
                  "POST", "https://logs.example.test/logs/clientlogs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(APIClientService, SkippedDeviceLoginIsLoggedAndNotSent) {
    Fixture fixture;
    fixture.service.logSkippedDeviceLogin("machine-1", "pkg", "v", "cached_device_user_id");
    // The address appears in the log line below although no request went out, so it is worked out
    // only to be logged.
    EXPECT_TRUE(fixture.transport->requests().empty());
    ASSERT_EQ(fixture.debugLog.lines().size(), 1u);
    EXPECT_EQ(fixture.debugLog.lines()[0].topic, "DoMidLogin Skipped");
    EXPECT_THAT(fixture.debugLog.lines()[0].message,
                HasSubstr("GET https://api.example.test/v1/Index/UserLogin/DoMidLogin reason=cached_device_user_id"));
    // The machine identifier was passed in but must not reach any debug line.
    EXPECT_THAT(fixture.debugLog.joined(), Not(HasSubstr("machine-1")));
}

TEST(APIClientService, SkippedDeviceLoginWithoutAnAddressThrowsInvalidURL) {
    // The first argument is the API base address. The login address cannot be built from it, and
    // that is reported even though the call would send nothing.
    Fixture fixture(makeConfiguration("not a url", "https://logs.example.test", "http://ads.example.test"));
    // A try block instead of `EXPECT_THROW`, because the description has to be checked too; `FAIL`
    // covers the case where nothing is thrown.
    try {
        fixture.service.logSkippedDeviceLogin("machine-1", "pkg", "v", "cached_config_user_id");
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorDescription(), "Invalid URL");
    }
    EXPECT_TRUE(fixture.transport->requests().empty());
}

TEST(APIClientService, UpdateSetEnvelopeComesBackAsWrittenRefusalsIncluded) {
    Fixture fixture;
    fixture.transport->answer = [](const HTTPRequest& request) {
        return HTTPResponse{200, request.url, {}, R"({"errno":"1000","data":{"ProOLVer":"3.3.0","isHighest":"0"}})"};
    };
    // The user id is a single space here; the check on `u_id` below expects such a blank to be
    // sent as "0", not as white space.
    const auto offered = fixture.service.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", " ", "m", "p", ""});
    EXPECT_TRUE(offered.isSuccess());
    // The payload is optional, so stop here before it is dereferenced.
    ASSERT_TRUE(offered.payload());
    EXPECT_EQ(offered.payload()->onlineVersion, "3.3.0");
    EXPECT_EQ(offered.payload()->isHighest, "0");
    EXPECT_EQ(decodedEntries(queryOf(fixture.transport->requests()[0].url)).at("u_id"), "0");

    fixture.transport->answer = [](const HTTPRequest& request) {
        return HTTPResponse{200, request.url, {}, R"({"errno":"2001","message":"busy"})"};
    };
    // The HTTP status is 200 and only `errno` reports the refusal, so no exception is thrown.
    // Callers must look at `isSuccess()` before they use the envelope.
    const auto refused = fixture.service.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", "5", "m", "p", ""});
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.errorMessage(), "busy");

    // A body that is not JSON fails in decoding even with status 200.
    fixture.transport->answer = [](const HTTPRequest& request) { return HTTPResponse{200, request.url, {}, "<html>"}; };
    EXPECT_THROW(fixture.service.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", "5", "m", "p", ""}),
                 BatchRenameCore::DecodingError);
    // Here the body is valid JSON but the status is 503, so the status decides and the error is an
    // `APIError`, not a decoding error.
    fixture.transport->answer = [](const HTTPRequest& request) { return HTTPResponse{503, request.url, {}, "{}"}; };
    EXPECT_THROW(fixture.service.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", "5", "m", "p", ""}), APIError);
}

} // namespace
} // namespace Utility

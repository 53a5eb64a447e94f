#include "UtilityPackage/Utility/API/URLBuilder.h"

#include "UtilityPackage/Utility/API/UtilityAPIPath.h"

#include <gtest/gtest.h>

#include <functional>

namespace Utility {
namespace {

// Four different hosts, so a URL joined to the wrong endpoint shows.
APIEndpoints endpoints(std::string baseURL = "https://api.example.com/api") {
    APIEndpoints value;
    value.environmentName = "prod";
    value.baseURL = std::move(baseURL);
    value.logsURL = "https://logs.example.com/v2/";
    value.wssURL = "http://ads.example.net:8080";
    value.trAdviceURL = "https://advice.example.org/tr";
    value.productURL = "https://www.example.com/product";
    value.supportURL = "https://www.example.com/help";
    return value;
}

struct OperationCase {
    const char* name;
    std::function<std::optional<std::string>(const URLBuilder&, std::string_view)> make;
    std::string withoutQuery;
};

class URLBuilderOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(URLBuilderOperation, JoinsItsPathToItsEndpointAndPassesTheQueryThrough) {
    const URLBuilder builder(endpoints());
    EXPECT_EQ(GetParam().make(builder, ""), GetParam().withoutQuery);
    EXPECT_EQ(GetParam().make(builder, "a=1&b=2"), GetParam().withoutQuery + "?a=1&b=2");
    // Already escaped text reaches the URL byte for byte: no second encoding, no decoding.
    EXPECT_EQ(GetParam().make(builder, "path=%2Fhome%2F%E4%B8%AD&q=a%20b%26c"),
              GetParam().withoutQuery + "?path=%2Fhome%2F%E4%B8%AD&q=a%20b%26c");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, URLBuilderOperation,
    ::testing::Values(
        OperationCase{"ClientUpdateSet", &URLBuilder::clientUpdateSetURL, "https://api.example.com/api/ClientUpdateSetMac"},
        OperationCase{"DoLoadInfo", &URLBuilder::doLoadInfoURL, "https://api.example.com/api/Index/UserLogin/DoloadInfo"},
        OperationCase{"ClientAd", &URLBuilder::clientAdURL, "http://ads.example.net:8080/Index/Ad/clientAd"},
        OperationCase{"Login", &URLBuilder::loginURL, "https://api.example.com/api/Index/UserLogin/DoMacMergeLogin"},
        OperationCase{"UserCenter", &URLBuilder::userCenterURL, "https://api.example.com/api/apple/userCenter"},
        OperationCase{"CustomerService", &URLBuilder::customerServiceURL,
                      "https://api.example.com/api/Index/UserLogin/CustomJumpV2"},
        OperationCase{"Feedback", &URLBuilder::feedbackURL, "https://advice.example.org/tr/QuestionAdvice/questionAdvice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(URLBuilder, ClientLogsJoinsBothPiecesToTheLogsEndpointWithoutAQuery) {
    EXPECT_EQ(URLBuilder(endpoints()).clientLogsURL(), "https://logs.example.com/v2/logs/clientlogs");
}

TEST(URLBuilder, EndpointWithOrWithoutTrailingSlashGivesTheSamePath) {
    for (const char* base : {"https://api.example.com/api", "https://api.example.com/api/"}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(URLBuilder(endpoints(base)).doLoadInfoURL(""), "https://api.example.com/api/Index/UserLogin/DoloadInfo");
    }
    for (const char* base : {"https://api.example.com", "https://api.example.com/"}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(URLBuilder(endpoints(base)).doLoadInfoURL("x=1"), "https://api.example.com/Index/UserLogin/DoloadInfo?x=1");
    }
}

TEST(URLBuilder, MakeURLDropsEmptyPiecesAndEscapesWhatAPathSegmentCannotHold) {
    EXPECT_EQ(URLBuilder::makeURL("https://h.example/a", "//b//c/", ""), "https://h.example/a/b/c");
    EXPECT_EQ(URLBuilder::makeURL("https://h.example", "a b/100%/x?y#z/\xE4\xB8\xAD", ""),
              "https://h.example/a%20b/100%25/x%3Fy%23z/%E4%B8%AD");
    EXPECT_EQ(URLBuilder::makeURL("https://h.example", "", ""), "https://h.example");
    // The service's own device-user path, as the client joins it.
    EXPECT_EQ(URLBuilder::makeURL("https://h.example/api", UtilityAPIPath::qmGetGetMidUser, "m_id=1"),
              "https://h.example/api/Index/UserLogin/DoMidLogin?m_id=1");
}

TEST(URLBuilder, RefusesQueriesThatAreNotPercentEncodedAndEndpointsThatAreNotURLs) {
    const URLBuilder builder(endpoints());
    for (const char* query : {"a=b c", "a=1#frag", "a=%", "a=%2", "a=%G0", "name=\xE4\xB8\xAD", "a=<b>", "a=\"b\"", "a=b|c"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(builder.loginURL(query), std::nullopt);
    }
    // Every character a query may carry literally is kept.
    EXPECT_EQ(builder.loginURL("k=-._~!$'()*,;:@/?+&x="),
              "https://api.example.com/api/Index/UserLogin/DoMacMergeLogin?k=-._~!$'()*,;:@/?+&x=");
    EXPECT_EQ(URLBuilder(endpoints("not a url")).doLoadInfoURL(""), std::nullopt);
    EXPECT_EQ(URLBuilder(endpoints("")).doLoadInfoURL("a=1"), std::nullopt);
}

} // namespace
} // namespace Utility

#include "UtilityPackage/Utility/Network/HTTPMessages.h"

#include <gtest/gtest.h>

namespace {

using Utility::HTTPHeaderFields;
using Utility::HTTPRequest;

TEST(HTTPHeaderFields, NamesCompareWithoutCaseAndSettingReplacesInPlace) {
    HTTPRequest request;
    request.headers = {{"Accept", "*/*"}, {"content-type", "text/plain"}, {"X-A", "1"}, {"CONTENT-TYPE", "x"}};
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_EQ(request.header("Content-Length"), std::nullopt);

    request.setHeader("Content-Type", "application/json");
    EXPECT_EQ(request.headers,
              (HTTPHeaderFields{{"Accept", "*/*"}, {"content-type", "application/json"}, {"X-A", "1"}}));

    request.setHeader("X-New", "");
    EXPECT_EQ(request.headers.back(), (std::pair<std::string, std::string>{"X-New", ""}));
    EXPECT_EQ(request.header("x-new"), "");
}

} // namespace

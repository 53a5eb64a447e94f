#include "UtilityPackage/Utility/Models/ClientAdResponse.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;
using BatchRenameCore::parseJSON;

// A stand-in ad item with one strict member, so that a bad item shows in the decoding.
struct AdItem {
    std::string title;
    static AdItem fromJSON(const JSONValue& json) {
        return {BatchRenameCore::JSONObjectReader(json).requiredString("title")};
    }
    friend bool operator==(const AdItem&, const AdItem&) = default;
};
using Response = Utility::BasicClientAdResponse<AdItem>;

Response clientAdResponseDecode(const std::string& body) {
    return Response::fromJSON(parseJSON(body));
}

TEST(ClientAdResponse, ReadsCodeAndMessageFlexiblyAndTheItemsInOrder) {
    const Response response = clientAdResponseDecode(R"({"code":200,"msg":true,"result":[{"title":"a"},{"title":"b"}],"x":1})");
    EXPECT_EQ(response.code, "200");
    EXPECT_EQ(response.msg, "1");
    EXPECT_EQ(response.result, (std::vector<AdItem>{{"a"}, {"b"}}));
}

TEST(ClientAdResponse, AbsentOrNullResultIsNoList) {
    const Response withoutResult = clientAdResponseDecode(R"({"code":"200","msg":"ok"})");
    EXPECT_EQ(withoutResult.code, "200");
    EXPECT_EQ(withoutResult.msg, "ok");
    EXPECT_EQ(withoutResult.result, std::nullopt);
    EXPECT_EQ(clientAdResponseDecode(R"({"code":"500","result":null})").result, std::nullopt);
    EXPECT_EQ(clientAdResponseDecode(R"({"result":[]})").result, std::vector<AdItem>{});
    // Members that give no text are absent, not failures.
    const Response odd = clientAdResponseDecode(R"({"code":{"v":1},"msg":[1]})");
    EXPECT_EQ(odd.code, std::nullopt);
    EXPECT_EQ(odd.msg, std::nullopt);
}

TEST(ClientAdResponse, RefusesBodiesAndListsThatDoNotDecode) {
    struct Case {
        const char* body;
        DecodingError expected;
    };
    for (const Case& c : {Case{R"([{"code":200}])", {DecodingError::Case::typeMismatch, ""}},
                          Case{R"("200")", {DecodingError::Case::typeMismatch, ""}},
                          Case{R"({"code":200,"result":{"title":"a"}})", {DecodingError::Case::typeMismatch, "result"}},
                          Case{R"({"code":200,"result":[{"title":"a"},{"name":"b"}]})", {DecodingError::Case::keyNotFound, "title"}}}) {
        try {
            clientAdResponseDecode(c.body);
            ADD_FAILURE() << c.body << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error, c.expected) << c.body << " at " << error.path;
        }
    }
}

TEST(ClientAdResponse, UsesTheGivenItemDecoder) {
    const auto titles = [](const JSONValue& item) { return AdItem{Utility::flexibleStringValue(item).value_or("?")}; };
    const Response response = Response::fromJSON(parseJSON(R"({"result":[7,"x",null]})"), titles);
    EXPECT_EQ(response.result, (std::vector<AdItem>{{"7"}, {"x"}, {"?"}}));
}

} // namespace
